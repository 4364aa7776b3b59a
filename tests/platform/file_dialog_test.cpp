#include "platform/file_dialog.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

// The Linux chooser is a program found on PATH, which a script stands in for; the
// Windows dialog is modal and has nobody to close it in a test.
#ifndef _WIN32

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A file chooser on PATH that notes its arguments, one a line, and answers as told.
class FileChooser : public ::testing::Test {
protected:
    void install(const std::string& body) {
        const fs::path script = dir_ / "zenity";
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (dir_ / "args").string() + "'\n" + body);
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string args() const { return read_file(dir_ / "args"); }

    TempDir dir_;
    ScopedEnv path_{"PATH", dir_.path().string()};
};

TEST_F(FileChooser, GivesTheChosenFileAndOffersEveryFile) {
    install("printf '/opt/jdk 17/bin/java\\n'\n");
    const auto chosen = platform::choose_file({{"All Files", "*.*"}});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, fs::path("/opt/jdk 17/bin/java"));
    // One argument per filter, its pattern as Linux reads "every file".
    EXPECT_EQ(args(), "--file-selection\n--file-filter=All Files | *\n");
}

TEST_F(FileChooser, ClosingWithoutAFileGivesNothing) {
    install("exit 1\n");
    EXPECT_EQ(platform::choose_file({{"All Files", "*.*"}}), std::nullopt);
}

TEST_F(FileChooser, NoChooserInstalledGivesNothing) {
    EXPECT_EQ(platform::choose_file({{"All Files", "*.*"}}), std::nullopt);
}

}  // namespace

#endif  // _WIN32
