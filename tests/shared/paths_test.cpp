/*
 * Checks shared::paths in two ways. First, is_plain_name and check_plain_name decide whether a
 * text is exactly one path component that every platform can hold. Second, the checked helpers
 * join fixed folder names and plain ids onto a base, create the directories on the way and return
 * the path as a Result. Each fixture test works in a fresh TempDir. The failure tests pin what
 * callers see: a refused name is quoted with debug_quote and nothing is created, while a directory
 * that cannot be made, or a legacy modpacks folder that cannot be moved, gives a fixed message
 * with an io code.
 */
#include "shared/paths.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace paths = shared::paths;
namespace checked = shared::paths::checked;
using test_support::TempDir;
using test_support::write_file;

// Each TEST_F gets its own instance, so directories one test creates never appear in another;
// base() is the root of that temporary directory.
class PathsTest : public ::testing::Test {
protected:
    TempDir tmp_;
    const fs::path& base() const { return tmp_.path(); }
};

TEST(PlainName, RefusesEveryTextThatIsNotOneComponentOnEveryPlatform) {
    using namespace std::string_view_literals;
    // 256 bytes, one more than the 255-byte name AcceptsOrdinaryNames accepts, so the two tests
    // together pin the component length limit at 255.
    const std::string long_name(256, 'a');
    // The sv literals keep the embedded NULs: a plain "..\0" would convert to the two-character
    // ".." and the NUL cases would go untested.
    const std::vector<std::string_view> refused = {
        // not one component
        "", ".", "..", "a/b", "a\\b", "a:b", "/", "\\", ":", "../x", "C:", "x/",
        // the system stops reading a path at NUL: "..\0" would name the parent
        "..\0"sv, "a\0b"sv, "\0"sv,
        // other control characters and the characters Windows refuses
        "a\tb", "a\nb", "\x1f", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b",
        // Windows drops a trailing dot or space: "x." would share the folder "x"
        "x.", "x ", "...", "x. ",
        // devices Windows reserves, in any case and with any extension
        "CON", "con", "Prn", "AUX", "NUL", "nul.txt", "NUL.tar.gz", "nul .txt", "COM1", "com9", "LPT1", "lpt9.log",
        "CONIN$", "conout$", "COM\xc2\xb9", "LPT\xc2\xb3",
        // longer than a component may be
        long_name,
    };
    for (std::string_view text : refused) {
        EXPECT_FALSE(paths::is_plain_name(text)) << shared::debug_quote(text);
        // Inside the loop this local named checked hides the namespace alias of the same name.
        auto checked = paths::check_plain_name(text);
        // An assert rather than an expect: reading error() from a success is meaningless, so the
        // test stops here.
        ASSERT_FALSE(checked) << shared::debug_quote(text);
        // The message quotes the text with debug_quote, so control characters and NULs stay
        // visible in what the user sees.
        EXPECT_EQ(checked.error().message(), "Not a plain name: " + shared::debug_quote(text));
    }
}

TEST(PlainName, AcceptsOrdinaryNames) {
    const std::string longest(255, 'a');
    // Each name sits just beside a refused rule: a leading dot or space, inner dots, names that
    // only resemble reserved devices (CONSOLE, COM10, LPT0, com1x.txt), and a non-ASCII name.
    for (std::string_view text : {std::string_view("1.20.1"), std::string_view("fabric-loader-0.14.21-1.20.1"),
                                  std::string_view(".hidden"), std::string_view("a..b"), std::string_view("My pack"),
                                  std::string_view(" leading space"), std::string_view("CONSOLE"),
                                  std::string_view("COM10"), std::string_view("LPT0"), std::string_view("nul_pack"),
                                  std::string_view("com1x.txt"), std::string_view("a\x7f"),
                                  std::string_view("name with \xd0\xb1\xd1\x83\xd0\xba\xd0\xb2"),
                                  std::string_view(longest)}) {
        EXPECT_TRUE(paths::is_plain_name(text)) << text;
        EXPECT_TRUE(paths::check_plain_name(text)) << text;
    }
}

TEST_F(PathsTest, FixedDirectoriesAreJoinedAndCreated) {
    // The function pointer type fixes the helpers' signature: the base is taken by value and a
    // Result<fs::path> comes back. A helper whose shape changes no longer compiles here.
    struct Case {
        shared::Result<fs::path> (*helper)(fs::path);
        const char* name;
    };
    for (const Case& c : {Case{checked::java_dir, "java"}, Case{checked::logs_dir, "logs"},
                          Case{checked::libraries_dir, "libraries"}, Case{checked::versions_dir, "versions"},
                          Case{checked::versions_extra_dir, "versions_extra"}}) {
        // The helper returns the base joined with its fixed name and creates that directory.
        EXPECT_EQ(c.helper(base()), base() / c.name);
        EXPECT_TRUE(fs::is_directory(base() / c.name)) << c.name;
        // Asking again for an existing directory succeeds.
        EXPECT_EQ(c.helper(base()), base() / c.name);
    }
}

TEST_F(PathsTest, CreatesMissingParentsOfTheBase) {
    // Neither a nor b exists yet, so the helper must create the base's missing parents as well.
    const fs::path deep = base() / "a" / "b";
    EXPECT_EQ(checked::natives_dir(deep, "1.20.1"), deep / "natives" / "1.20.1");
    EXPECT_TRUE(fs::is_directory(deep / "natives" / "1.20.1"));
}

TEST_F(PathsTest, VersionJsonPathCreatesTheIdDirectoryOnly) {
    // version_json_path takes the versions directory itself, not the data base; versions_dir
    // supplies that directory.
    const fs::path versions = checked::versions_dir(base()).value();
    EXPECT_EQ(checked::version_json_path(versions, "1.20.1"), versions / "1.20.1" / "1.20.1.json");
    EXPECT_TRUE(fs::is_directory(versions / "1.20.1"));
    // Only the id directory is made; writing the JSON file is left to the caller.
    EXPECT_FALSE(fs::exists(versions / "1.20.1" / "1.20.1.json"));
    EXPECT_EQ(checked::version_json_relative_path("1.20.1"), fs::path("1.20.1") / "1.20.1.json");
    // The relative form only builds "<id>/<id>.json" and touches nothing on disk.
    EXPECT_FALSE(fs::exists(base() / "1.20.1"));
}

TEST_F(PathsTest, VersionJarPathTakesTheBase) {
    // Unlike version_json_path, this helper takes the data base and adds versions itself.
    EXPECT_EQ(checked::version_jar_path(base(), "1.20.1"), base() / "versions" / "1.20.1" / "1.20.1.jar");
    EXPECT_TRUE(fs::is_directory(base() / "versions" / "1.20.1"));
}

TEST_F(PathsTest, ExtraVersionJsonPathIsFlat) {
    const fs::path extra = base() / "versions_extra";
    // The JSON sits directly in versions_extra with no per-id directory, as the absent 1.20.1
    // folder shows.
    EXPECT_EQ(checked::extra_version_json_path(extra, "1.20.1"), extra / "1.20.1.json");
    EXPECT_TRUE(fs::is_directory(extra));
    EXPECT_FALSE(fs::exists(extra / "1.20.1"));
}

TEST_F(PathsTest, AuthlibInjectorLivesInLibraries) {
    // The libraries directory is created, but the jar's path is returned without making the file.
    EXPECT_EQ(checked::authlib_injector_path(base()), base() / "libraries" / "authlib-injector.jar");
    EXPECT_TRUE(fs::is_directory(base() / "libraries"));
}

TEST_F(PathsTest, EnsureParentDirGivesThePathBack) {
    const fs::path file = base() / "x" / "y" / "auth_data.json";
    // The argument comes back unchanged once its parent exists, so the call can wrap a path
    // inline.
    EXPECT_EQ(checked::ensure_parent_dir(file), file);
    EXPECT_TRUE(fs::is_directory(base() / "x" / "y"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(PathsTest, InstanceDirWithNeitherDirectoryCreatesInstances) {
    // With neither instances nor modpacks present, instances is created fresh and no modpacks
    // appears.
    EXPECT_EQ(checked::instance_dir(base(), "pack"), base() / "instances" / "pack");
    EXPECT_TRUE(fs::is_directory(base() / "instances" / "pack"));
    EXPECT_FALSE(fs::exists(base() / "modpacks"));
}

TEST_F(PathsTest, InstanceDirMovesALegacyModpacksDirectory) {
    // Only modpacks exists, so the whole folder is renamed to instances with its contents intact,
    // and pack is then created inside it.
    write_file(base() / "modpacks" / "old" / "options.txt", "kept");
    EXPECT_EQ(checked::instance_dir(base(), "pack"), base() / "instances" / "pack");
    EXPECT_FALSE(fs::exists(base() / "modpacks"));
    EXPECT_EQ(test_support::read_file(base() / "instances" / "old" / "options.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(base() / "instances" / "pack"));
}

TEST_F(PathsTest, InstanceDirLeavesModpacksBesideInstances) {
    // Both folders exist, so nothing is moved or merged and each keeps its own contents.
    write_file(base() / "modpacks" / "old" / "options.txt", "legacy");
    write_file(base() / "instances" / "new" / "options.txt", "current");
    EXPECT_EQ(checked::instance_dir(base(), "pack"), base() / "instances" / "pack");
    EXPECT_EQ(test_support::read_file(base() / "modpacks" / "old" / "options.txt"), "legacy");
    EXPECT_FALSE(fs::exists(base() / "instances" / "old"));
    EXPECT_EQ(test_support::read_file(base() / "instances" / "new" / "options.txt"), "current");
}

TEST_F(PathsTest, ConcurrentCreationOfOneTreeSucceedsEverywhere) {
    // Sixteen threads race on one base that does not exist yet. Even-numbered ones ask for the jar
    // path and odd-numbered ones for the instance, so both trees share the a/b/c parents.
    const fs::path deep = base() / "a" / "b" / "c";
    std::vector<std::thread> threads;
    std::vector<fs::path> results(16);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each thread writes only its own slot of results, so the vector needs no lock; i is
        // captured by value.
        threads.emplace_back([&, i] {
            // Every call must succeed: a directory that another thread made a moment earlier has
            // to count as done, not as a failure.
            results[i] = (i % 2 == 0 ? checked::version_jar_path(deep, "1.20.1") : checked::instance_dir(deep, "pack")).value();
        });
    }
    // The threads are joined before results are read.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i % 2 == 0 ? deep / "versions" / "1.20.1" / "1.20.1.jar"
                                         : deep / "instances" / "pack");
    }
    EXPECT_TRUE(fs::is_directory(deep / "versions" / "1.20.1"));
    EXPECT_TRUE(fs::is_directory(deep / "instances" / "pack"));
}

TEST_F(PathsTest, AFileInTheWayIsPassedOn) {
    // Empty files take the names the helpers want for directories, so each creation fails.
    for (const char* name : {"java", "versions", "versions_extra", "instances"}) write_file(base() / name, "");
    // Seven calls, each of which must create a directory through one of those files.
    // versions/1.20.1 and the parent of versions/x.json both lie below the file named versions.
    const std::vector<shared::Result<fs::path>> results = {
        checked::java_dir(base()),
        checked::versions_dir(base()),
        checked::version_json_path(base() / "versions", "1.20.1"),
        checked::versions_extra_dir(base()),
        checked::extra_version_json_path(base() / "versions_extra", "x"),
        checked::ensure_parent_dir(base() / "versions" / "x.json"),
        checked::instance_dir(base(), "pack"),
    };
    for (const auto& result : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "Failed to create directory");
        // The io code must be set; detailed() is printed only if it is not.
        EXPECT_TRUE(result.error().io_code()) << result.error().detailed();
    }
}

// What a failed move of the legacy folder gives back.
void expect_failed_legacy_move(const shared::Result<fs::path>& result) {
    // An ASSERT here returns from this helper only, not from the test that called it.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to rename modpacks directory");
    EXPECT_TRUE(result.error().io_code()) << result.error().detailed();
}

TEST_F(PathsTest, ALinkNamedInstancesThatLeadsNowhereIsNeverReplaced) {
    // It does not exist as a folder, yet it is there: the move fails rather than
    // overwrite it.
    fs::create_directory(base() / "modpacks");
    ALMAROQ_ASSERT_LINK(base() / "nowhere", base() / "instances", false);
    // instance_dir tries to move modpacks onto the name instances and must fail rather than
    // replace the link.
    expect_failed_legacy_move(checked::instance_dir(base(), "pack"));
    // The failed move leaves modpacks where it was.
    EXPECT_TRUE(fs::is_directory(base() / "modpacks"));
}

#ifdef _WIN32
TEST_F(PathsTest, AFailedLegacyMoveIsPassedOn) {
    // Windows renames no folder that is open without delete sharing.
    fs::create_directory(base() / "modpacks");
    // The share flags leave out FILE_SHARE_DELETE, which is what blocks the rename.
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory at all.
    const HANDLE held = ::CreateFileW((base() / "modpacks").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Without the handle the move would succeed and the test would prove nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    expect_failed_legacy_move(checked::instance_dir(base(), "pack"));
    ::CloseHandle(held);
    // After the handle is closed, modpacks is still in place: the failed move left it where it
    // was.
    EXPECT_TRUE(fs::is_directory(base() / "modpacks"));
}
#endif

TEST_F(PathsTest, ANameThatIsNotPlainNeverBecomesAPath) {
    // Each result is paired with the name its message must quote.
    const std::vector<std::pair<shared::Result<fs::path>, std::string_view>> results = {
        {checked::version_json_path(base() / "versions", ".."), ".."},
        {checked::version_json_relative_path("a/b"), "a/b"},
        {checked::version_jar_path(base(), ""), ""},
        {checked::extra_version_json_path(base() / "versions_extra", "nul"), "nul"},
        {checked::instance_dir(base(), "../x"), "../x"},
        {checked::natives_dir(base(), "a\\b"), "a\\b"},
    };
    for (const auto& [result, name] : results) {
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), "Not a plain name: " + shared::debug_quote(name));
    }
    // The name is checked before any directory is made: not even versions, versions_extra or
    // instances appears in the base.
    EXPECT_TRUE(fs::is_empty(base()));
}

}  // namespace
