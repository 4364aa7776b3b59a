/*
 * Tests `platform::GameProcess` with the tests' child program standing in for the game, running
 * the steps given as its arguments. `start` returns the process or the system's error code, and
 * `wait` gives the exit code or, when a stop is requested, `operation_canceled`. `try_wait` polls
 * the process, `kill` ends it together with what it started, and a killed game reports 1. Helpers
 * for each platform check by id whether a process still runs and end any that remain, so a failing
 * test leaves no sleeper behind.
 */
#include "platform/game_process.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "shared/paths.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::read_file;
using test_support::TempDir;

// The tests' child program as the game, running `steps`.
platform::GameCommand game(const TempDir& dir, std::vector<std::string> steps) {
    // Each test's own folder serves as both the working folder and the home of `game.log`, so
    // tests share no output.
    return platform::GameCommand{.program = test_support::test_child(),
                                 .args = std::move(steps),
                                 .working_dir = dir.path(),
                                 .log_file = dir / "game.log"};
}

#ifdef _WIN32
// Whether the process has ended (or no process has the id) within `ms` milliseconds.
bool ended_within(std::int64_t pid, DWORD ms) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return true;
    // Only `WAIT_OBJECT_0`, meaning the process has exited, counts as ended; a timeout or a failed
    // wait counts as still running.
    const bool ended = ::WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// A zero timeout turns the wait into an instant check.
bool running(std::int64_t pid) { return !ended_within(pid, 0); }

// Waits, bounded, until the process has ended: ending a whole job is not immediate.
bool ends(std::int64_t pid) { return ended_within(pid, 30000); }

void end_by_id(std::int64_t pid) {
    // `SYNCHRONIZE` is asked for along with terminate rights so that the wait after
    // `TerminateProcess` can block, up to 30 s, until the process has gone.
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, 30000);
        ::CloseHandle(process);
    }
}
#else
bool running(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

bool ends(std::int64_t pid) {
    // 3000 checks 10 ms apart bound the wait at about 30 s, matching the Windows helper; only
    // `ESRCH` counts as gone, so an `EPERM` error keeps it polling.
    for (int i = 0; i < 3000; ++i) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// After the kill, `waitpid` reaps the process so no zombie keeps its id alive; for a process that
// is not this one's child, the call simply fails.
void end_by_id(std::int64_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
}
#endif

// `kill` says whether the test kills the game before waiting, and `code` is the exit code both
// `wait` and `try_wait` must report.
struct ExitCase {
    std::vector<std::string> steps;
    bool kill;
    int code;
    bool shell = false;  // the steps are one script for /bin/sh
};

class GameExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(GameExitCode, ReportsHowTheGameEnded) {
    TempDir dir;
    auto command = game(dir, GetParam().steps);
    if (GetParam().shell) {
        // With `shell` set, the steps become the `-c` script for `/bin/sh` in place of the child
        // program.
        command.program = "/bin/sh";
        command.args.insert(command.args.begin(), "-c");
    }
    auto started = platform::GameProcess::start(command);
    ASSERT_TRUE(started) << started.error().message();
    // `kill` returns an error code, which is false on success.
    if (GetParam().kill) {
        EXPECT_FALSE(started->kill());
    }
    auto code = started->wait();
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(*code, GetParam().code);
    // Polling after `wait` must give the same code, so the result stays available once it is
    // known.
    auto polled = started->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_EQ(*polled, GetParam().code);
}

std::vector<ExitCase> exit_cases() {
    // The codes 0, 42 and 255 pass through unchanged, and a sleeper ended by `kill` reads as 1.
    std::vector<ExitCase> cases = {{{"exit", "0"}, false, 0}, {{"exit", "42"}, false, 42},
                                   {{"exit", "255"}, false, 255}, {{"sleep", "60000"}, true, 1}};
#ifndef _WIN32
    // Ended by a signal it was not sent by kill(): shown as a shell would show it.
    cases.push_back({{"kill -TERM $$"}, false, 143, true});
    // As a shell shows it, 128 plus the signal number: SIGTERM, 15, gives 143, and SIGKILL, 9,
    // gives 137.
    cases.push_back({{"kill -KILL $$"}, false, 137, true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, GameExitCode, ::testing::ValuesIn(exit_cases()));

// The old log is longer than the new output, so any bytes left over from the old contents would
// show that the file was not emptied.
TEST(GameProcess, WritesBothStreamsInOrderIntoTheEmptiedLogFromItsInstanceFolder) {
    TempDir dir;
    test_support::write_file(dir / "game.log", "the previous game's output, longer than the new one\n");
    auto started = platform::GameProcess::start(game(dir, {"out", "first\n", "err", "second\n", "cwd"}));
    ASSERT_TRUE(started) << started.error().message();
    auto code = started->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string log = read_file(dir / "game.log");
    ASSERT_TRUE(log.starts_with("first\nsecond\n")) << log;
    // "first\nsecond\n" is 13 bytes, so the rest of the log is what `cwd` printed, read as a UTF-8
    // path and compared with the game's folder.
    EXPECT_EQ(std::filesystem::u8path(log.substr(13)), dir.path());
}

#ifndef _WIN32
TEST(GameProcess, RunsInASessionOfItsOwn) {
    TempDir dir;
    // Fields 1, 5 and 6 of the stat line: process, group and session ids.
    auto started = platform::GameProcess::start(
        {.program = "/bin/sh",
         .args = {"-c", "read pid comm state ppid pgrp sid rest < /proc/$$/stat; echo \"$pid $pgrp $sid\""},
         .working_dir = dir.path(),
         .log_file = dir / "game.log"});
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_EQ(started->wait(), 0);

    std::istringstream log(read_file(dir / "game.log"));
    std::string pid, group, session;
    log >> pid >> group >> session;
    // A process that leads a session of its own has group and session ids equal to its process id,
    // and that session differs from the test runner's.
    EXPECT_EQ(pid, std::to_string(started->id()));
    EXPECT_EQ(group, pid);
    EXPECT_EQ(session, pid);
    EXPECT_NE(session, std::to_string(::getsid(0)));
}
#endif

// The handle is destroyed at the end of the block, and the game must still be running afterwards;
// `end_by_id` then ends it.
TEST(GameProcess, OutlivesItsHandle) {
    TempDir dir;
    std::int64_t pid = 0;
    {
        auto started = platform::GameProcess::start(game(dir, {"sleep", "60000"}));
        ASSERT_TRUE(started) << started.error().message();
        pid = started->id();
    }
    EXPECT_TRUE(running(pid));
    end_by_id(pid);
}

TEST(GameProcess, KillEndsWhatTheGameStarted) {
    TempDir dir;
    const auto pid_file = dir / "grandchild.pid";
    // The grandchild's id is written to `pid_file`, and `kill` must end that process too, not only
    // the direct child.
    auto started = platform::GameProcess::start(
        game(dir, {"spawn", shared::paths::utf8_text(pid_file), "2", "sleep", "60000", "sleep", "60000"}));
    ASSERT_TRUE(started) << started.error().message();
    // The id is read only after the file exists; reading earlier could find it missing or empty.
    ASSERT_TRUE(test_support::wait_for_file(pid_file));
    const std::int64_t grandchild = std::stoll(read_file(pid_file));
    EXPECT_TRUE(running(grandchild));
    EXPECT_FALSE(started->kill());
    EXPECT_EQ(started->wait(), 1);
    EXPECT_TRUE(ends(grandchild));
    // Ends the grandchild anyway if `ends` failed, so no 60-second sleeper outlives the test.
    if (running(grandchild)) end_by_id(grandchild);
}

TEST(GameProcess, WaitStopsWhenAskedAndTheGameRunsOn) {
    TempDir dir;
    auto started = platform::GameProcess::start(game(dir, {"sleep", "60000"}));
    ASSERT_TRUE(started);
    // A stop already requested makes `wait` return `operation_canceled` without ending the game,
    // which `try_wait` then shows as still running.
    std::stop_source stop;
    stop.request_stop();
    auto waited = started->wait(stop.get_token());
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), std::errc::operation_canceled);
    auto polled = started->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_FALSE(*polled);
    // A wait that was stopped leaves the handle usable: `kill` still works and `wait` then reports
    // 1.
    EXPECT_FALSE(started->kill());
    EXPECT_EQ(started->wait(), 1);
}

TEST(GameProcess, AProgramThatCannotStartIsTheSystemsError) {
    TempDir dir;
    auto command = game(dir, {"exit", "0"});
    // No file is ever created at this path inside the empty folder, so starting the program must
    // fail.
    command.program = dir.path() / test_support::program_name("no-java");
    auto started = platform::GameProcess::start(command);
    ASSERT_FALSE(started);
#ifdef _WIN32
    // The error is the system's own code: `ERROR_FILE_NOT_FOUND` on Windows and
    // `no_such_file_or_directory` on Linux.
    EXPECT_EQ(started.error(), std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
#else
    EXPECT_EQ(started.error(), std::errc::no_such_file_or_directory);
#endif
}

}  // namespace
