// Paths made from the texts of documents (library names, asset index ids, download
// addresses) are decoded as UTF-8 on every platform. On Windows a path built from
// narrow text would read it in the ANSI code page: "Демо" would become eight Latin-1
// characters and name a file that is not there.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/paths.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/version_metadata.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
namespace am = shared::version::asset_metadata;
using shared::paths::utf8_path;

const platform::GamePlatform WINDOWS{.os_name = "windows", .arch = "x86_64"};

class NonAsciiPaths : public ::testing::Test {
protected:
    test_support::TempDir dir_;
    // A data folder as a player named in Cyrillic gets it, with a space.
    const fs::path data_ = dir_ / "Данные лаунчера";
    const fs::path libraries_ = data_ / "libraries";
};

TEST_F(NonAsciiPaths, LibraryFilesLandWhereTheirNamesSay) {
    vm::Library library{.name = "org.пример:демо:1.0"};
    library.downloads = vm::LibraryDownloads{
        .artifact = vm::Download{.sha1 = std::string(40, '1'), .url = "https://h/демо-1.0.jar"},
        .classifiers =
            std::map<std::string, vm::Download>{
                {"natives-окна",
                 vm::Download{.sha1 = std::string(40, '2'), .url = "https://h/n/демо-natives.jar"}}},
    };
    library.natives = std::map<std::string, std::string>{{"windows", "natives-окна"}};
    const fs::path main_file = libraries_ / utf8_path("org/пример/демо/1.0/демо-1.0.jar");
    const fs::path native_file = libraries_ / utf8_path("org/пример/демо/1.0/natives-окна/демо-natives.jar");

    auto path = vm::library_path(library, libraries_);
    ASSERT_TRUE(path) << path.error().message();
    ASSERT_TRUE(path->has_value());
    EXPECT_EQ(**path, main_file);

    auto entries = vm::library_download_entries(library, libraries_, WINDOWS);
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].path, main_file);
    EXPECT_EQ((*entries)[1].path, native_file);

    // Without downloads the file comes from the repository by its name.
    auto by_name =
        vm::library_download_entries(vm::Library{.name = "org.пример:демо:1.0"}, libraries_, WINDOWS);
    ASSERT_TRUE(by_name) << by_name.error().message();
    ASSERT_EQ(by_name->size(), 1u);
    EXPECT_EQ((*by_name)[0].path, main_file);

    // The file a download put there is the one the launch finds.
    test_support::write_file(main_file, "jar");
    EXPECT_TRUE(fs::is_regular_file(**path));
    EXPECT_EQ(shared::paths::utf8_text(**path), shared::paths::utf8_text(libraries_) +
                                                    shared::paths::utf8_text(fs::path("/").make_preferred()) +
                                                    "org/пример/демо/1.0/демо-1.0.jar");
}

TEST_F(NonAsciiPaths, AnAssetIndexIsReadFromTheFileOfItsId) {
    const fs::path assets = data_ / "assets";
    test_support::write_file(assets / "indexes" / utf8_path("Демо.json"), R"({"objects":{}})");
    auto index = am::read_assets_metadata(assets, "Демо");
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_TRUE(index->objects.empty());
}

TEST_F(NonAsciiPaths, AnInstanceFolderKeepsItsName) {
    const fs::path instance = shared::paths::checked::instance_dir(data_, "Демо пак").value();
    EXPECT_EQ(instance, data_ / "instances" / utf8_path("Демо пак"));
    EXPECT_TRUE(fs::is_directory(instance));
}

}  // namespace
