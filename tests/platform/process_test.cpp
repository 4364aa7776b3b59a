/*
 * Tests platform::run_process, platform::ChildProcess and platform::find_executable against real
 * child processes: /bin/sh scripts and system tools on POSIX, and on Windows a helper child
 * program driven by its arguments. run_process starts a child, gathers its standard output and
 * standard error apart, and yields either a status with both texts or an error code such as
 * timed_out or operation_canceled. ChildProcess::start returns a handle on which try_wait, wait
 * and kill are called in turn, also after the child has ended. Tests that change process-wide
 * state (PATH, the current directory, environment variables) put it back in TearDown or before
 * their first assertion that can end the test.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using platform::OutputMode;
using platform::ProcessOptions;
using test_support::TempDir;
using test_support::wait_for_file;

#ifndef _WIN32
// The whole script is one argument to "sh -c", so shell parsing happens only inside it.
ProcessOptions sh(std::string script) { return ProcessOptions{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

// Tests pass 0644 to get a file that exists but cannot be executed.
void write_executable(const std::filesystem::path& path, std::string_view content, mode_t mode = 0755) {
    test_support::write_file(path, content);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Waits, a bounded number of times, until no process has the id.
bool wait_until_gone(pid_t pid) {
    // At most 2000 rounds of 5 ms, about 10 s. Signal 0 only checks for the process: ESRCH means
    // the id is free, and any other failure keeps waiting.
    for (int i = 0; i < 2000; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// code is empty when the child was ended by a signal, and signal is 0 when it exited.
struct ExitCase {
    const char* script;
    std::optional<int> code;
    int signal;
};

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, ReportsHowTheChildEnded) {
    const ExitCase& c = GetParam();
    auto result = platform::run_process(sh(c.script));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status.code, c.code);
    EXPECT_EQ(result->status.signal, c.signal);
    // success() must follow the code alone, so a death by signal, with no code, is never success.
    EXPECT_EQ(result->status.success(), c.code == 0);
}

// "kill -TERM $$" makes the shell signal itself, giving SIGTERM and no exit code. 255 is the
// largest exit code a status can carry.
INSTANTIATE_TEST_SUITE_P(Cases, ExitStatusTest,
                         ::testing::Values(ExitCase{"exit 0", 0, 0}, ExitCase{"exit 1", 1, 0},
                                           ExitCase{"exit 77", 77, 0}, ExitCase{"exit 255", 255, 0},
                                           ExitCase{"kill -TERM $$", std::nullopt, SIGTERM}));

TEST(RunProcess, KeepsTheTwoStreamsApart) {
    // " more" is written after the standard error text yet joins "out", so each stream is kept
    // whole and in its own order.
    auto result = platform::run_process(sh("printf out; printf err >&2; printf ' more'"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, "out more");
    EXPECT_EQ(result->err, "err");
}

TEST(RunProcess, DrainsBothPipesWhileTheChildRuns) {
    // Far more than a pipe holds, first on standard error and then on standard
    // output: a runner that read one stream to its end first would never finish.
    auto result = platform::run_process(
        sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 5000000 /dev/zero | tr '\\0' o; "
           "head -c 70000 /dev/zero | tr '\\0' f >&2"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->status.success());
    // 5,000,000 'o' bytes on standard output.
    ASSERT_EQ(result->out.size(), 5000000U);
    // 3,000,000 'e' bytes, then 70,000 'f' bytes: 3,070,000 on standard error.
    ASSERT_EQ(result->err.size(), 3070000U);
    EXPECT_EQ(result->out.find_first_not_of('o'), std::string::npos);
    // The first byte that is not 'e' sits at 3,000,000, where the 'f' bytes begin, so the order
    // within the stream holds.
    EXPECT_EQ(result->err.find_first_not_of('e'), 3000000U);
    EXPECT_EQ(result->err.substr(3000000).find_first_not_of('f'), std::string::npos);
}

TEST(RunProcess, PassesArgumentsWithoutAnyShell) {
    // Each text reaches printf as its own argv entry. A shell would expand "$HOME" and "`id`", end
    // at "; exit 3" or glob "*".
    const std::vector<std::string> args = {"a b", "$HOME", "`id`", "$(id)", "; exit 3", "*", "'q'", "\"d\"",
                                           "back\\slash", "", "line\nbreak", "| cat"};
    // printf reuses "[%s]" for each extra argument, so an empty argument prints "[]" and the
    // newline comes through as it is.
    ProcessOptions options{.program = "/usr/bin/printf", .args = {"[%s]"}};
    options.args.insert(options.args.end(), args.begin(), args.end());
    auto result = platform::run_process(options);
    ASSERT_TRUE(result);
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    EXPECT_EQ(result->out, expected);
    EXPECT_TRUE(result->status.success());
}

TEST(RunProcess, RunsInTheGivenWorkingDirectory) {
    TempDir dir;
    // pwd -P prints the path with symlinks resolved, hence the comparison with canonical().
    auto options = sh("pwd -P");
    options.working_dir = dir.path();
    auto result = platform::run_process(options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

// "tools/where" exists only relative to the launcher's current directory, not to the child's
// working directory, so the test passes only when the program is found from the former while the
// child runs in the latter.
TEST(RunProcess, ARelativeProgramIsFoundFromTheLaunchersDirectory) {
    TempDir dir;
    write_executable(dir / "tools" / "where", "#!/bin/sh\n/bin/pwd -P\n");
    std::filesystem::create_directories(dir / "work");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ProcessOptions options{.program = "tools/where"};
    options.working_dir = dir / "work";
    auto result = platform::run_process(options);
    // Put back before the assertion, so a failure does not leave the whole test process in the
    // temporary folder.
    std::filesystem::current_path(saved);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->out, std::filesystem::canonical(dir / "work").string() + "\n");
}

TEST(RunProcess, SetsEnvironmentVariablesOnTopOfTheLaunchersOwn) {
    ::setenv("ALMAROQ_PROCESS_TEST_KEPT", "kept", 1);
    ::setenv("ALMAROQ_PROCESS_TEST_REPLACED", "old", 1);
    auto options = sh("printf '%s|%s|%s' \"$ALMAROQ_PROCESS_TEST_KEPT\" \"$ALMAROQ_PROCESS_TEST_REPLACED\" "
                      "\"$ALMAROQ_PROCESS_TEST_NEW\"");
    // KEPT is inherited untouched, REPLACED is overridden, NEW is added, and its space arrives
    // inside one value.
    options.env = {{"ALMAROQ_PROCESS_TEST_REPLACED", "new"}, {"ALMAROQ_PROCESS_TEST_NEW", "x y"}};
    auto result = platform::run_process(options);
    ::unsetenv("ALMAROQ_PROCESS_TEST_KEPT");
    ::unsetenv("ALMAROQ_PROCESS_TEST_REPLACED");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, "kept|new|x y");
}

TEST(RunProcess, KillsAChildThatOutlivesItsTimeLimit) {
    TempDir dir;
    const auto pid_file = dir / "pid";
    // The script's own child holds the pipes too: the whole group has to go. On a
    // busy machine the limit can end the script before it has named its child, so
    // a round without the name is tried again with a longer limit.
    auto options = sh("sleep 60 & echo $! > '" + pid_file.string() + "'; wait");
    // Limits grow over at most four rounds, 14.3 s in all.
    for (const auto limit : {300ms, 1000ms, 3000ms, 10000ms}) {
        auto result = platform::run_process(options, {.timeout = limit});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::errc::timed_out);
        if (!std::filesystem::exists(pid_file)) continue;
        const auto named = test_support::read_file(pid_file);
        // A missing file or a line without its newline means echo had not finished.
        if (named.empty() || named.back() != '\n') continue;
        // The backgrounded sleep must be gone too, showing that more than the shell itself was
        // killed.
        EXPECT_TRUE(wait_until_gone(std::stoi(named)));
        return;
    }
    FAIL() << "the script never named its child within 10 s";
}

TEST(RunProcess, StopTokenKillsTheChild) {
    TempDir dir;
    const auto started = dir / "started";
    const auto pid_file = dir / "pid";
    std::stop_source stop;
    // The stop comes only once the script has created "started", so it lands while the child runs.
    std::jthread stopper([&] {
        if (wait_for_file(started)) stop.request_stop();
    });
    auto result = platform::run_process(
        sh("echo $$ > '" + pid_file.string() + "'; touch '" + started.string() + "'; exec sleep 60"),
        {.stop = stop.get_token()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::operation_canceled);
    EXPECT_TRUE(wait_until_gone(std::stoi(test_support::read_file(pid_file))));
}

TEST(RunProcess, AStopRequestedBeforehandStartsNothingThatLasts) {
    std::stop_source stop;
    stop.request_stop();
    // The call must return as cancelled instead of running the 60 s sleep.
    auto result = platform::run_process(sh("exec sleep 60"), {.stop = stop.get_token()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::operation_canceled);
}

TEST(RunProcess, ReturnsTheOutputOfAChildThatEndsWithinItsLimit) {
    auto result = platform::run_process(sh("printf done >&2"), {.timeout = 60s});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->err, "done");
}

TEST(RunProcess, FailsToStartWhatCannotBeExecuted) {
    TempDir dir;
    write_executable(dir / "not_executable", "#!/bin/sh\nexit 0\n", 0644);
    // No "#!" line: only a shell would run it, and none is asked to.
    write_executable(dir / "no_interpreter", "exit 0\n");

    // A program that does not exist gives ENOENT, one without execute permission EACCES, and one
    // without a "#!" line ENOEXEC, since no shell is asked to run it.
    auto missing = platform::run_process({.program = dir / "missing"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    auto denied = platform::run_process({.program = dir / "not_executable"});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), std::errc::permission_denied);

    auto no_interpreter = platform::run_process({.program = dir / "no_interpreter"});
    ASSERT_FALSE(no_interpreter);
    EXPECT_EQ(no_interpreter.error(), std::errc::executable_format_error);

    auto bad_dir = sh("exit 0");
    bad_dir.working_dir = dir / "missing";
    // Only failure is required here, not a particular error code.
    EXPECT_FALSE(platform::run_process(bad_dir));
}

TEST(ChildProcess, WritesBothStreamsToOneFile) {
    TempDir dir;
    const auto log = dir / "out.log";
    // The old, longer content must be truncated; otherwise its tail would remain after "third\n".
    test_support::write_file(log, "old content that is longer than the new one\n");
    auto options = sh("echo first; echo second >&2; echo third");
    options.output = OutputMode::file;
    options.output_file = log;
    auto child = platform::ChildProcess::start(options);
    ASSERT_TRUE(child) << child.error().message();
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(test_support::read_file(log), "first\nsecond\nthird\n");
}

TEST(ChildProcess, PollsWaitsWithALimitAndKills) {
    auto options = sh("exec sleep 60");
    options.output = OutputMode::discard;
    auto child = platform::ChildProcess::start(options);
    ASSERT_TRUE(child);
    EXPECT_GT(child->id(), 0);

    // A value holding an empty status means the child is still running.
    auto polled = child->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_FALSE(*polled);

    // A limit of 50 ms against a 60 s sleep ends in timed_out, and the child keeps running.
    auto waited = child->wait({}, 50ms);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), std::errc::timed_out);

    // kill returns a falsy error code on success.
    EXPECT_FALSE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    // A child ended by SIGKILL has no exit code.
    EXPECT_FALSE(status->code);
    // A second kill of an ended child is no error, and the status stays.
    EXPECT_FALSE(child->kill());
    auto again = child->try_wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, status);
}

TEST(ChildProcess, WaitStopsWhenAsked) {
    auto options = sh("exec sleep 60");
    options.output = OutputMode::discard;
    auto child = platform::ChildProcess::start(options);
    ASSERT_TRUE(child);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    auto waited = child->wait(stop.get_token());
    ASSERT_FALSE(waited);
    // Cancelling the wait does not end the child, so it is killed and waited for here, leaving no
    // sleep behind.
    EXPECT_EQ(waited.error(), std::errc::operation_canceled);
    EXPECT_FALSE(child->kill());
    EXPECT_TRUE(child->wait());
}

TEST(ChildProcess, RefusesToCaptureWithoutAReader) {
    // sh() leaves the output mode at its default, which start refuses with invalid_argument, while
    // run_process accepts the same options.
    auto child = platform::ChildProcess::start(sh("exit 0"));
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), std::errc::invalid_argument);
}

// PATH becomes ":first::second:third", with empty entries. first holds a tool that cannot be
// executed and a directory named dir_tool, while second and third each hold an executable tool.
class FindExecutable : public ::testing::Test {
protected:
    void SetUp() override {
        // A null result means PATH is unset, which saved_ keeps apart from an empty PATH.
        if (const char* path = std::getenv("PATH")) saved_ = path;
        write_executable(first_ / "tool", "#!/bin/sh\n", 0644);  // not executable: passed over
        write_executable(second_ / "tool", "#!/bin/sh\n");
        write_executable(third_ / "tool", "#!/bin/sh\n");
        // A directory named like the program must not be returned.
        std::filesystem::create_directories(first_ / "dir_tool");
        ::setenv("PATH", (":" + first_.path().string() + "::" + second_.path().string() + ":" + third_.path().string())
                             .c_str(),
                 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

    // Empty when PATH was unset, so TearDown unsets it again instead of setting it empty.
    std::optional<std::string> saved_;
    TempDir first_, second_, third_;
};

TEST_F(FindExecutable, TakesTheFirstExecutableAlongPath) {
    // first's tool is skipped as not executable and second's comes before third's.
    EXPECT_EQ(platform::find_executable("tool"), second_ / "tool");
    EXPECT_EQ(platform::find_executable("dir_tool"), std::nullopt);
    EXPECT_EQ(platform::find_executable("absent"), std::nullopt);
}

TEST_F(FindExecutable, TakesANameWithADirectoryAsItIs) {
    // A name that has a directory part is checked as given, not searched along PATH.
    EXPECT_EQ(platform::find_executable(third_ / "tool"), third_ / "tool");
    EXPECT_EQ(platform::find_executable(first_ / "tool"), std::nullopt);
}

TEST_F(FindExecutable, FindsNothingWithoutPath) {
    ::unsetenv("PATH");
    // Without PATH there is nowhere to search, so nothing is found.
    EXPECT_EQ(platform::find_executable("tool"), std::nullopt);
}

#else

// The child program built beside the tests, found from the launcher's own folder as a
// relative program is.
ProcessOptions child(std::vector<std::string> steps) {
    // steps go to the child as its arguments, in pairs such as "out" and a text, or "exit" and a
    // code, as the tests use them.
    return ProcessOptions{.program = "almaroq_test_child.exe", .args = std::move(steps)};
}

TEST(RunProcess, ReportsTheExitCodeAndKeepsTheStreamsApart) {
    // On Windows the signal field stays 0 for every exit code.
    for (const int code : {0, 3, 255}) {
        auto result = platform::run_process(child({"out", "to out", "err", "to err", "exit", std::to_string(code)}));
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->status.code, code);
        EXPECT_EQ(result->status.signal, 0);
        EXPECT_EQ(result->out, "to out");
        EXPECT_EQ(result->err, "to err");
    }
}

TEST(RunProcess, PassesArgumentsUnchangedThroughTheCommandLine) {
    // Texts that Windows command-line quoting must keep whole: inner quotes, backslashes before a
    // quote, a trailing backslash, an empty argument and %PATH%, which must not be expanded.
    const std::vector<std::string> args = {"plain", "with space", "quote\"inside", "back\\slash", "trailing\\",
                                           "", "a\\\"b", "| more", "%PATH%"};
    std::vector<std::string> steps = {"args"};
    steps.insert(steps.end(), args.begin(), args.end());
    auto result = platform::run_process(child(steps));
    ASSERT_TRUE(result) << result.error().message();
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    EXPECT_EQ(result->out, expected);
}

// Texts that are not in any ANSI code page, and a space before a trailing backslash
// (the quote that closes the argument must not be taken for an escaped one), as the
// child reads them from its wide command line.
TEST(RunProcess, PassesNonAsciiArgumentsAndTrailingBackslashesAfterASpace) {
    const std::vector<std::string> args = {
        "space then trailing \\",
        "C:\\Program Files\\",
        "Демо",
        "日本語 テキスト",
        "Ελληνικά\\",
        "emoji \xF0\x9F\x8E\xAE",
        "ü \"ö\" ß",
        "two \\\\",
    };
    std::vector<std::string> steps = {"wide-args"};
    steps.insert(steps.end(), args.begin(), args.end());
    auto result = platform::run_process(child(steps));
    ASSERT_TRUE(result) << result.error().message();
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    EXPECT_EQ(result->out, expected);
}

TEST(RunProcess, RunsInTheGivenWorkingDirectoryWithTheGivenVariables) {
    TempDir dir;
    // The child prints its working directory, then "|", then the variable's value, so the output
    // is split at the first "|".
    auto options = child({"cwd", "out", "|", "env", "ALMAROQ_PROCESS_TEST_NEW"});
    options.working_dir = dir.path();
    options.env = {{"ALMAROQ_PROCESS_TEST_NEW", "x y"}};
    auto result = platform::run_process(options);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(std::filesystem::path(result->out.substr(0, result->out.find('|'))), dir.path());
    EXPECT_EQ(result->out.substr(result->out.find('|') + 1), "x y");
}

TEST(RunProcess, KillsAChildThatOutlivesItsTimeLimit) {
    // A 300 ms limit against a 60,000 ms sleep step.
    auto result = platform::run_process(child({"sleep", "60000"}), {.timeout = 300ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::timed_out);
}

TEST(RunProcess, StopTokenKillsTheChild) {
    TempDir dir;
    const auto started = dir / "started";
    std::stop_source stop;
    std::jthread stopper([&] {
        if (wait_for_file(started)) stop.request_stop();
    });
    // The touch step runs before the sleep, so the stop lands while the child sleeps.
    auto result = platform::run_process(child({"touch", started.string(), "sleep", "60000"}), {.stop = stop.get_token()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::operation_canceled);
}

TEST(RunProcess, FailsToStartWhatIsMissing) {
    TempDir dir;
    // Only failure is checked, as on POSIX the code is.
    auto missing = platform::run_process({.program = dir / "missing.exe"});
    ASSERT_FALSE(missing);
    auto bad_dir = child({"exit", "0"});
    bad_dir.working_dir = dir / "missing";
    EXPECT_FALSE(platform::run_process(bad_dir));
}

TEST(ChildProcess, WritesBothStreamsToOneFile) {
    TempDir dir;
    const auto log = dir / "out.log";
    test_support::write_file(log, "old content that is longer than the new one\n");
    auto options = child({"out", "first\n", "err", "second\n", "out", "third\n"});
    options.output = OutputMode::file;
    options.output_file = log;
    auto started = platform::ChildProcess::start(options);
    ASSERT_TRUE(started) << started.error().message();
    auto status = started->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(test_support::read_file(log), "first\nsecond\nthird\n");
}

TEST(ChildProcess, PollsWaitsWithALimitAndKills) {
    auto options = child({"sleep", "60000"});
    options.output = OutputMode::discard;
    auto started = platform::ChildProcess::start(options);
    ASSERT_TRUE(started);
    auto polled = started->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_FALSE(*polled);
    auto waited = started->wait({}, 50ms);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), std::errc::timed_out);
    EXPECT_FALSE(started->kill());
    auto status = started->wait();
    ASSERT_TRUE(status);
    // Windows reports no signal, so the killed child is only checked for not being a success.
    EXPECT_FALSE(status->success());
    // A second kill of an ended child is no error, and the status stays.
    EXPECT_FALSE(started->kill());
    auto again = started->try_wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, status);
}

TEST(ChildProcess, WaitStopsWhenAsked) {
    auto options = child({"sleep", "60000"});
    options.output = OutputMode::discard;
    auto started = platform::ChildProcess::start(options);
    ASSERT_TRUE(started);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    auto waited = started->wait(stop.get_token());
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), std::errc::operation_canceled);
    EXPECT_FALSE(started->kill());
    EXPECT_TRUE(started->wait());
}

#endif

}  // namespace

#ifndef _WIN32
TEST(RunProcess, TheChildInheritsNoDescriptorOfTheLauncher) {
    // Opened without close-on-exec on purpose, as some libraries open their files.
    // A high number, so that it cannot be mistaken for one the listing opens itself.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // F_DUPFD gives the lowest free descriptor from 57 up, without close-on-exec.
    const int fd = ::fcntl(opened, F_DUPFD, 57);
    ::close(opened);
    ASSERT_GE(fd, 57);
    // ls runs in the child, so it lists the child's own open descriptors.
    auto result = platform::run_process(sh("ls /proc/self/fd"));
    ::close(fd);
    ASSERT_TRUE(result) << result.error().message();
    std::vector<std::string> fds;
    std::istringstream lines(result->out);
    for (std::string line; std::getline(lines, line);) fds.push_back(line);
    // The launcher's descriptor number must not appear among the child's.
    EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(fd)), fds.end()) << result->out;
}
#endif
