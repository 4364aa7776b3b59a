#include "platform/self_update.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::program_name;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}
#endif

class ExecutableReplacement : public ::testing::Test {
protected:
    ExecutableReplacement() {
        write_file(executable_, "old build");
        write_file(replacement_, "\x7f" "ELF new build");
#ifndef _WIN32
        ::chmod(executable_.c_str(), 0755);
        ::chmod(replacement_.c_str(), 0600);
#endif
    }

    TempDir dir_;
    fs::path executable_ = dir_ / "bin" / program_name("Almaroq Launcher");
    fs::path replacement_ = dir_ / "tmp" / "new_launcher";
    std::set<std::string> only_executable_ = {program_name("Almaroq Launcher").string()};
};

TEST_F(ExecutableReplacement, PutsTheNewProgramInPlaceWithAnExecutableMode) {
    ASSERT_FALSE(platform::replace_running_executable(replacement_, executable_));
    EXPECT_EQ(read_file(executable_), "\x7f" "ELF new build");
#ifndef _WIN32
    EXPECT_EQ(mode_of(executable_), 0755);
#endif
    // Nothing is left beside it, and the source stays for its owner to delete.
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"), only_executable_);
    EXPECT_TRUE(fs::exists(replacement_));
}

TEST_F(ExecutableReplacement, ReplacesTheImageOfARunningProgram) {
#ifdef _WIN32
    // A copy of the tests' child program under another name takes its steps from a file.
    fs::copy_file(test_support::test_child(), executable_, fs::copy_options::overwrite_existing);
    fs::path steps = executable_;
    steps += ".steps";
    write_file(steps, "sleep\n30000\n");
    const std::vector<std::string> args;
#else
    fs::copy_file("/bin/sleep", executable_, fs::copy_options::overwrite_existing);
    const std::vector<std::string> args = {"30"};
#endif
    auto child = platform::ChildProcess::start(
        {.program = executable_, .args = args, .output = platform::OutputMode::discard});
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_FALSE(platform::replace_running_executable(replacement_, executable_));
    EXPECT_EQ(read_file(executable_), "\x7f" "ELF new build");
    auto still = child->try_wait();
    ASSERT_TRUE(still);
    EXPECT_FALSE(*still) << "the running program goes on with its own image";
    child->kill();
    child->wait();
#ifdef _WIN32
    // The image renamed aside goes once nothing runs it any more.
    EXPECT_EQ(test_support::paths_below(dir_ / "bin").size(), 3u);
    platform::remove_stale_executables(executable_);
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"),
              (std::set<std::string>{program_name("Almaroq Launcher").string(), steps.filename().string()}));
#endif
}

TEST_F(ExecutableReplacement, AMissingReplacementChangesNothing) {
    fs::remove(replacement_);
    const std::error_code ec = platform::replace_running_executable(replacement_, executable_);
#ifdef _WIN32
    EXPECT_EQ(ec, std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
#else
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
#endif
    EXPECT_EQ(read_file(executable_), "old build");
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"), only_executable_);
}

#ifdef _WIN32
// Gives `dir` a protected access list from the security descriptor text `sddl`.
bool set_access(const fs::path& dir, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    const bool set = ::SetFileSecurityW(dir.c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    ::LocalFree(descriptor);
    return set;
}

TEST_F(ExecutableReplacement, AFolderWithoutWriteAccessIsAReadOnlyError) {
    // Everyone may look into the folder and run what is there, nobody may change it.
    const fs::path bin = dir_ / "bin";
    ASSERT_TRUE(set_access(bin, L"D:P(A;OICI;GRGX;;;WD)"));
    struct Restore {
        fs::path dir;
        ~Restore() { set_access(dir, L"D:P(A;OICI;GA;;;WD)"); }
    } restore{bin};
    HANDLE probe = ::CreateFileW((bin / "probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        // Wine keeps access lists but grants every access, and a folder's read-only
        // attribute guards nothing on any Windows.
        GTEST_SKIP() << "this system does not enforce a folder's access list, so no folder here refuses writing";
    }
    const std::error_code ec = platform::replace_running_executable(replacement_, executable_);
    ASSERT_TRUE(ec);
    EXPECT_TRUE(platform::is_read_only_error_code(ec)) << ec.message();
    EXPECT_EQ(read_file(executable_), "old build");
    EXPECT_EQ(test_support::paths_below(bin), only_executable_);
}
#else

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
    EXPECT_EQ(test_support::paths_below(dir_ / "bin"), only_executable_);
}
#endif

#ifndef _WIN32
// Once another process has put a new file where the running program's executable
// was, the system reports the old image's name with " (deleted)" on it.
TEST(SelfUpdatePlatform, AReplacedExecutableIsFoundUnderItsOwnName) {
    TempDir dir;
    const fs::path image = dir / "image";  // stands for the running image
    test_support::write_file(image, "running build");
    test_support::write_file(dir / "launcher", "build put there by another process");
    fs::create_directories(dir / "folder");
    test_support::write_file(dir / "marked (deleted)", "a program of that very name");
    fs::create_hard_link(dir / "marked (deleted)", dir / "marked-image");
    test_support::write_file(dir / "marked", "another file");

    struct Case {
        std::string reported;
        fs::path running;
        std::optional<fs::path> expected;  // none: refused
    };
    const std::vector<Case> cases = {
        {(dir / "launcher").string(), dir / "launcher", dir / "launcher"},
        {(dir / "launcher (deleted)").string(), image, dir / "launcher"},
        {(dir / "gone (deleted)").string(), image, std::nullopt},
        {(dir / "folder (deleted)").string(), image, std::nullopt},
        {(dir / "marked (deleted)").string(), dir / "marked-image", dir / "marked (deleted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        const auto resolved = platform::resolve_executable_path(c.reported, c.running);
        if (c.expected) {
            ASSERT_TRUE(resolved) << resolved.error().message();
            EXPECT_EQ(*resolved, *c.expected);
        } else {
            EXPECT_FALSE(resolved);
        }
    }
}
#endif

TEST(SelfUpdatePlatform, NamesTheRunningProgramAndItsArguments) {
    const auto executable = platform::current_executable_path();
    ASSERT_TRUE(executable);
    EXPECT_EQ(executable->filename(), program_name("platform_self_update_test"));
    const auto args = platform::process_arguments();
    ASSERT_TRUE(args);
    ASSERT_FALSE(args->empty());
    EXPECT_EQ(fs::u8path((*args)[0]).filename(), program_name("platform_self_update_test"));
}

TEST(SelfUpdatePlatform, StartsAProgramThatOutlivesTheCallWithEachArgumentWhole) {
    TempDir dir;
    // The recorder writes its arguments and the restart marker to "<its path>.args".
    const fs::path recorder = dir.path() / program_name("recorder");
    fs::copy_file(ALMAROQ_ARGS_RECORDER, recorder);
    fs::path out = recorder;
    out += ".args";
    const std::vector<std::string> args = {"--launch", "two words", "", "a\"quote", "back\\slash",
                                           "trailing\\", "a\\\"b", "%PATH%"};
    ASSERT_FALSE(platform::start_detached(recorder, args, {{"ALMAROQ_UPDATED_TO", "build"}}));
    ASSERT_TRUE(test_support::wait_for_file(out));
    std::string expected;
    for (const auto& arg : args) expected += arg + "\n";
    EXPECT_EQ(read_file(out), expected + "ALMAROQ_UPDATED_TO=build\n");
}

TEST(SelfUpdatePlatform, AProgramThatCannotStartIsAnError) {
    TempDir dir;
    EXPECT_TRUE(platform::start_detached(dir / "missing", {}, {}));
}

}  // namespace
