#include "platform/self_update.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

class ExecutableReplacement : public ::testing::Test {
protected:
    ExecutableReplacement() {
        write_file(executable_, "old build");
        ::chmod(executable_.c_str(), 0755);
        write_file(replacement_, "\x7f" "ELF new build");
        ::chmod(replacement_.c_str(), 0600);
    }

    TempDir dir_;
    fs::path executable_ = dir_ / "bin" / "Almaroq Launcher";
    fs::path replacement_ = dir_ / "tmp" / "new_launcher";
};

TEST_F(ExecutableReplacement, PutsTheNewProgramInPlaceWithAnExecutableMode) {
    ASSERT_FALSE(platform::replace_running_executable(replacement_, executable_));
    EXPECT_EQ(read_file(executable_), "\x7f" "ELF new build");
    EXPECT_EQ(mode_of(executable_), 0755);
    // Nothing is left beside it, and the source stays for its owner to delete.
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"), std::set<std::string>{"Almaroq Launcher"});
    EXPECT_TRUE(fs::exists(replacement_));
}

TEST_F(ExecutableReplacement, ReplacesTheImageOfARunningProgram) {
    fs::copy_file("/bin/sleep", executable_, fs::copy_options::overwrite_existing);
    auto child = platform::ChildProcess::start(
        {.program = executable_, .args = {"30"}, .output = platform::OutputMode::discard});
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_FALSE(platform::replace_running_executable(replacement_, executable_));
    EXPECT_EQ(read_file(executable_), "\x7f" "ELF new build");
    auto still = child->try_wait();
    ASSERT_TRUE(still);
    EXPECT_FALSE(*still) << "the running program goes on with its own image";
    child->kill();
    child->wait();
}

TEST_F(ExecutableReplacement, AMissingReplacementChangesNothing) {
    fs::remove(replacement_);
    const std::error_code ec = platform::replace_running_executable(replacement_, executable_);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file(executable_), "old build");
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"), std::set<std::string>{"Almaroq Launcher"});
}

// Runs `body` in a child process that can no longer write to folders it does not
// own: as an unprivileged user when the tests run as root, else in-process rules
// apply anyway. The child's exit code is body's result.
int as_unprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(ExecutableReplacement, AFolderWithoutWriteAccessIsAReadOnlyError) {
    // Everyone may look into the folders, nobody but their owner may write there.
    for (const fs::path& dir : {dir_.path(), dir_ / "tmp"}) ::chmod(dir.c_str(), 0755);
    ::chmod(replacement_.c_str(), 0644);
    ::chmod((dir_ / "bin").c_str(), geteuid() == 0 ? 0755 : 0555);
    const int result = as_unprivileged([&] {
        const std::error_code ec = platform::replace_running_executable(replacement_, executable_);
        if (!ec) return 1;
        return platform::is_read_only_error_code(ec) ? 0 : 2;
    });
    ::chmod((dir_ / "bin").c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(executable_), "old build");
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"), std::set<std::string>{"Almaroq Launcher"});
}

TEST(SelfUpdatePlatform, NamesTheRunningProgramAndItsArguments) {
    const auto executable = platform::current_executable_path();
    ASSERT_TRUE(executable);
    EXPECT_EQ(executable->filename(), "platform_self_update_test");
    const auto args = platform::process_arguments();
    ASSERT_TRUE(args);
    ASSERT_FALSE(args->empty());
    EXPECT_EQ(fs::path((*args)[0]).filename(), "platform_self_update_test");
}

TEST(SelfUpdatePlatform, StartsAProgramThatOutlivesTheCallWithEachArgumentWhole) {
    TempDir dir;
    const fs::path out = dir / "out";
    const std::vector<std::string> args = {"-c", "printf '%s|' \"$@\" \"$ALMAROQ_UPDATED_TO\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                                           out.string(), "--launch", "two words", "", "a\"quote"};
    ASSERT_FALSE(platform::start_detached("/bin/sh", args, {{"ALMAROQ_UPDATED_TO", "build"}}));
    ASSERT_TRUE(test_support::wait_for_file(out));
    EXPECT_EQ(read_file(out), "--launch|two words||a\"quote|build|");
}

TEST(SelfUpdatePlatform, AProgramThatCannotStartIsAnError) {
    TempDir dir;
    EXPECT_TRUE(platform::start_detached(dir / "missing", {}, {}));
}

}  // namespace
