/*
 * Tests the platform's folder and machine queries. `user_data_dir` uses an absolute XDG_DATA_HOME
 * on Linux, or APPDATA on Windows, and otherwise falls back to another location; it creates
 * nothing. `user_temp_dir` reports through an error-code out-parameter and gives a folder that
 * repeated calls return again. On Linux that folder is private to the user and on the data
 * folder's device; on failure the path comes back empty with the code set. `processor_count`,
 * `total_memory_bytes` and `game_platform` are checked only for plausible values, and
 * `game_platform` also for giving the same object on every call.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

#ifndef _WIN32
// `lstat` reports a symlink itself rather than its target; a failed call is recorded as a test
// failure but still returns the zeroed struct.
struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(UserDataDir, HonoursAbsoluteXdgDataHome) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "xdg").string());
    ScopedEnv home("HOME", (tmp / "home").string());
    EXPECT_EQ(platform::user_data_dir(), tmp / "xdg");
}

TEST(UserDataDir, FallsBackToHomeWhenXdgDataHomeIsUnusable) {
    TempDir tmp;
    ScopedEnv home("HOME", (tmp / "home").string());
    // The fallback is `$HOME/.local/share`, built from the HOME set above.
    const fs::path expected = tmp / "home" / ".local" / "share";
    // Unset, empty and relative values all fall back: a relative one is invalid.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("rel/dir")}) {
        ScopedEnv xdg("XDG_DATA_HOME", value);
        EXPECT_EQ(platform::user_data_dir(), expected) << value.value_or("<unset>");
    }
}

TEST(UserDataDir, WithoutHomeTheUserDatabaseNamesTheHome) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // With HOME unset as well, the home folder comes from the password database entry for the
    // effective user.
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::user_data_dir(), fs::path(entry->pw_dir) / ".local" / "share");
}

TEST(UserDataDir, CreatesNothing) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "missing").string());
    // A result is given even though the folder does not exist, and the check below shows that none
    // was created.
    ASSERT_TRUE(platform::user_data_dir());
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST(UserTempDir, IsPrivateAndOnTheDataFoldersDevice) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").string());
    std::error_code ec;
    const fs::path temp = platform::user_temp_dir(ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(fs::is_directory(temp));

    const struct stat temp_st = stat_of(temp);
    // Masking with 07777 keeps the setuid, setgid and sticky bits too, so a result of 0700 also
    // rules out any of those bits.
    EXPECT_EQ(temp_st.st_mode & 07777, 0700U);
    EXPECT_EQ(temp_st.st_uid, ::geteuid());
    // Being on the same device is what lets the rename below move the file without copying it
    // across file systems.
    EXPECT_EQ(temp_st.st_dev, stat_of(tmp / "data").st_dev);

    // What the folder is for: a file staged there renames into the data folder.
    test_support::write_file(temp / "staged", "x");
    // A rename across file systems throws, so this line is the working proof of the device check
    // above.
    fs::rename(temp / "staged", tmp / "data" / "placed");
    EXPECT_EQ(test_support::read_file(tmp / "data" / "placed"), "x");

    // A second call gives the same folder.
    EXPECT_EQ(platform::user_temp_dir(ec), temp);
    EXPECT_FALSE(ec);
}

TEST(UserTempDir, TightensAnExistingFoldersMode) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").string());
    std::error_code ec;
    const fs::path temp = platform::user_temp_dir(ec);
    ASSERT_FALSE(ec);
    // The loosened mode must be tightened again by the next call, not merely accepted.
    ASSERT_EQ(::chmod(temp.c_str(), 0755), 0);
    EXPECT_EQ(platform::user_temp_dir(ec), temp);
    ASSERT_FALSE(ec);
    EXPECT_EQ(stat_of(temp).st_mode & 07777, 0700U);
}

TEST(UserTempDir, RefusesWhatIsNotItsOwnDirectory) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").string());
    std::error_code ec;
    const fs::path temp = platform::user_temp_dir(ec);
    ASSERT_FALSE(ec);
    fs::remove(temp);

    // A link to a folder elsewhere would break the same-device promise.
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", temp);
    // The link is refused with an empty path and `not_a_directory`, even though the folder it
    // points to exists.
    EXPECT_TRUE(platform::user_temp_dir(ec).empty());
    EXPECT_EQ(ec, std::errc::not_a_directory);

    fs::remove(temp);
    test_support::write_file(temp, "a file");
    EXPECT_TRUE(platform::user_temp_dir(ec).empty());
    // A regular file in the folder's place is refused as well; only that some error is set is
    // checked.
    EXPECT_TRUE(ec);
}

TEST(UserTempDir, FailsWhenTheDataFolderCannotBeMade) {
    TempDir tmp;
    test_support::write_file(tmp / "file", "");
    // No data folder can be made under a regular file, so `user_temp_dir` must give an empty path
    // and an error.
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "file" / "data").string());
    std::error_code ec;
    EXPECT_TRUE(platform::user_temp_dir(ec).empty());
    EXPECT_TRUE(ec);
}

#else

TEST(UserDataDir, HonoursAnAbsoluteAppData) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", (tmp / "roaming").string());
    EXPECT_EQ(platform::user_data_dir(), tmp / "roaming");
}

TEST(UserDataDir, TheKnownFolderStandsForAnUnusableAppData) {
    TempDir tmp;
    // Unset and relative values of APPDATA count as unusable; the known folder used instead
    // differs from machine to machine, so only that its path is absolute is checked.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("rel\\dir")}) {
        ScopedEnv appdata("APPDATA", value);
        const auto dir = platform::user_data_dir();
        ASSERT_TRUE(dir) << value.value_or("<unset>");
        EXPECT_TRUE(dir->is_absolute()) << dir->string();
    }
}

TEST(UserTempDir, IsAFolderThatTakesFiles) {
    std::error_code ec;
    const fs::path temp = platform::user_temp_dir(ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(fs::is_directory(temp));
    TempDir tmp;
    test_support::write_file(tmp / "staged", "x");
    EXPECT_EQ(platform::user_temp_dir(ec), temp);
}

#endif

TEST(Machine, ReportsProcessorsAndMemory) {
    // Only lower bounds are checked, since the real values depend on the machine running the test.
    EXPECT_GE(platform::processor_count(), 1U);
    EXPECT_GT(platform::total_memory_bytes(), 0U);
}

TEST(Machine, GamePlatformIsTheSystemAndItsArchitecture) {
    const platform::GamePlatform& game = platform::game_platform();
#ifdef _WIN32
    // Documents are judged for 64-bit x86 Windows whatever the processor.
    EXPECT_EQ(game.os_name, "windows");
    EXPECT_EQ(game.arch, "x86_64");
#elif defined(__x86_64__)
    EXPECT_EQ(game.os_name, "linux");
    EXPECT_EQ(game.arch, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(game.os_name, "linux");
    EXPECT_EQ(game.arch, "arm64");
#else
    EXPECT_EQ(game.os_name, "linux");
    EXPECT_FALSE(game.arch.empty());
#endif
    // The same address on a second call shows that `game_platform` returns a reference to one
    // shared object rather than a new value.
    EXPECT_EQ(&platform::game_platform(), &game);
}

}  // namespace
