/*
 * Tests the helpers that find or create the launcher's data, assets and temporary directories.
 * Each checked helper returns a Result holding either the path or an error whose message begins
 * with a fixed prefix and ends with the system's error text. The fixture redirects the user's data
 * folder into a fresh temporary directory, so the application folder lands at a known path below
 * it. Directories are created as a side effect of asking for them, and a path that already exists
 * as a regular file is accepted as it is.
 */
#include "utils/app_dirs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace utils = launcher::utils;
using test_support::TempDir;

// The user's data folder points into a fresh temporary directory.
class AppDirsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so tmp_ must stay first: the two members below
    // build their paths from it.
    TempDir tmp_;
    // Held for the whole test, so every helper call in it sees the redirected data folder.
    test_support::ScopedDataHome data_home_{tmp_ / "data"};
    const fs::path app_ = tmp_ / "data" / "almaroq_launcher";
};

TEST(AppDirName, IsTheProductNameInLowerCaseWithUnderscores) {
    EXPECT_EQ(utils::app_dir_name(), "almaroq_launcher");
}

TEST_F(AppDirsTest, AppDataDirIsCreatedInTheUserDataFolder) {
    EXPECT_EQ(utils::checked::app_data_dir(), app_);
    EXPECT_TRUE(fs::is_directory(app_));
}

TEST_F(AppDirsTest, WithoutDataDirTheLauncherDataDirIsTheAppDataDir) {
    // Passing no data directory makes the data directory the application folder itself, and the
    // default assets folder is created inside it.
    EXPECT_EQ(utils::checked::launcher_data_dir(std::nullopt), utils::checked::app_data_dir().value());
    EXPECT_EQ(utils::checked::launcher_assets_dir(std::nullopt, std::nullopt), app_ / "assets");
    EXPECT_TRUE(fs::is_directory(app_ / "assets"));
}

TEST_F(AppDirsTest, DataDirIsTakenAsGivenAndCreated) {
    const fs::path data_dir = tmp_ / "elsewhere" / "deep" / "data";
    // A given data directory is returned unchanged and created with all its missing parents.
    EXPECT_EQ(utils::checked::launcher_data_dir(data_dir), data_dir);
    EXPECT_TRUE(fs::is_directory(data_dir));
    // The application data directory stays where it was.
    EXPECT_EQ(utils::checked::app_data_dir(), app_);
    // When no assets directory is given, the assets folder goes below whichever data directory is
    // in effect.
    EXPECT_EQ(utils::checked::launcher_assets_dir(std::nullopt, data_dir), data_dir / "assets");
    EXPECT_TRUE(fs::is_directory(data_dir / "assets"));
}

TEST_F(AppDirsTest, AnEmptyDataDirNamesTheCurrentDirectory) {
    // Taken as stored, like any other setting; it must not stop the launcher at start.
    EXPECT_EQ(utils::checked::launcher_data_dir(fs::path()), fs::path());
}

TEST_F(AppDirsTest, AssetsDirIsTakenAsGivenAndNotPlacedBelowTheDataDir) {
    const fs::path data_dir = tmp_ / "game";
    const fs::path assets_dir = tmp_ / "shared_assets";
    EXPECT_EQ(utils::checked::launcher_assets_dir(assets_dir, data_dir), assets_dir);
    EXPECT_TRUE(fs::is_directory(assets_dir));
    // An explicit assets directory wins, and nothing is created below the data directory.
    EXPECT_FALSE(fs::exists(data_dir / "assets"));
}

TEST_F(AppDirsTest, AFileOfTheNameCountsAsExisting) {
    test_support::write_file(tmp_ / "assets_file", "");
    EXPECT_EQ(utils::checked::launcher_assets_dir(tmp_ / "assets_file", std::nullopt), tmp_ / "assets_file");
    EXPECT_TRUE(fs::is_regular_file(tmp_ / "assets_file"));
}

// The rename below succeeds only if the temporary folder is on the same file system as the data
// folder, because std::filesystem::rename cannot move a directory across file systems.
TEST_F(AppDirsTest, LauncherTempDirIsInThePrivateTempFolder) {
    const fs::path temp = utils::checked::launcher_temp_dir().value();
    EXPECT_EQ(temp.filename(), "almaroq_launcher");
    EXPECT_TRUE(fs::is_directory(temp));
    // On the data folder's file system: an instance directory moves there in one rename.
    const fs::path instance = utils::checked::launcher_data_dir(std::nullopt).value() / "instances" / "pack";
    fs::create_directories(instance);
    fs::rename(instance, temp / "pack");
    EXPECT_TRUE(fs::is_directory(temp / "pack"));
}

// Eight threads create the same assets folder at once. Each must get the path back and no error,
// even when another thread made the folder first.
TEST_F(AppDirsTest, ConcurrentCallsAllSucceed) {
    std::vector<std::thread> threads;
    std::vector<shared::Result<fs::path>> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = utils::checked::launcher_assets_dir(std::nullopt, std::nullopt); });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, app_ / "assets");
}

// A regular file standing in the parent's place makes creation fail, and this test checks each
// helper's error prefix.
TEST_F(AppDirsTest, TheCheckedHelpersGiveBackWhatCannotBeMade) {
    test_support::write_file(tmp_ / "file", "");
    const auto data = utils::checked::launcher_data_dir(tmp_ / "file" / "data");
    ASSERT_FALSE(data);
    EXPECT_THAT(data.error().message(), testing::MatchesRegex("Failed to create launcher directory: .*os error.*"));
    const auto assets = utils::checked::launcher_assets_dir(tmp_ / "file" / "assets", std::nullopt);
    ASSERT_FALSE(assets);
    EXPECT_THAT(assets.error().message(), testing::MatchesRegex("Failed to create assets directory: .*os error.*"));
    {
        // Pointing the data folder at a regular file makes both the application and temporary
        // directories impossible to create while this scope lasts.
        test_support::ScopedDataHome unusable(tmp_ / "file");
        const auto app = utils::checked::app_data_dir();
        ASSERT_FALSE(app);
        EXPECT_THAT(app.error().message(), testing::MatchesRegex("Failed to create data directory: .*os error.*"));
        // No message of its own: the system's error alone.
        const auto temp = utils::checked::launcher_temp_dir();
        ASSERT_FALSE(temp);
        EXPECT_THAT(temp.error().message(), testing::MatchesRegex(".*os error.*"));
    }
    // After the override goes out of scope, creation works again.
    EXPECT_EQ(utils::checked::launcher_data_dir(tmp_ / "made"), tmp_ / "made");
    EXPECT_TRUE(fs::is_directory(tmp_ / "made"));
}

}  // namespace
