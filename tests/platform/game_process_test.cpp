#include "platform/game_process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <stop_token>
#include <string>

#include "support/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::TempDir;

platform::GameCommand sh(const TempDir& dir, std::string script) {
    return platform::GameCommand{.program = "/bin/sh",
                                 .args = {"-c", std::move(script)},
                                 .working_dir = dir.path(),
                                 .log_file = dir / "game.log"};
}

struct ExitCase {
    const char* script;
    bool kill;
    int code;
};

class GameExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(GameExitCode, ReportsHowTheGameEnded) {
    TempDir dir;
    auto game = platform::GameProcess::start(sh(dir, GetParam().script));
    ASSERT_TRUE(game) << game.error().message();
    if (GetParam().kill) {
        EXPECT_FALSE(game->kill());
    }
    auto code = game->wait();
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(*code, GetParam().code);
    auto polled = game->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_EQ(*polled, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameExitCode,
                         ::testing::Values(ExitCase{"exit 0", false, 0}, ExitCase{"exit 42", false, 42},
                                           ExitCase{"kill -TERM $$", false, 143},
                                           ExitCase{"kill -KILL $$", false, 137},
                                           ExitCase{"exec sleep 60", true, 1}));

TEST(GameProcess, RunsInASessionOfItsOwnWithBothStreamsInTheEmptiedLog) {
    TempDir dir;
    test_support::write_file(dir / "game.log", "the previous game's output, longer than the new one\n");
    // Fields 1, 5 and 6 of the stat line: process, group and session ids.
    auto game = platform::GameProcess::start(sh(
        dir, "read pid comm state ppid pgrp sid rest < /proc/$$/stat; echo \"$pid $pgrp $sid\"; pwd >&2; echo end"));
    ASSERT_TRUE(game) << game.error().message();
    auto code = game->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);

    std::istringstream log(read_file(dir / "game.log"));
    std::string pid, group, session, cwd, end;
    log >> pid >> group >> session >> cwd >> end;
    EXPECT_EQ(pid, std::to_string(game->id()));
    EXPECT_EQ(group, pid);
    EXPECT_EQ(session, pid);
    EXPECT_NE(session, std::to_string(::getsid(0)));
    EXPECT_EQ(cwd, dir.path().string());
    EXPECT_EQ(end, "end");
}

TEST(GameProcess, WaitStopsWhenAskedAndTheGameRunsOn) {
    TempDir dir;
    auto game = platform::GameProcess::start(sh(dir, "exec sleep 60"));
    ASSERT_TRUE(game);
    std::stop_source stop;
    stop.request_stop();
    auto waited = game->wait(stop.get_token());
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), std::errc::operation_canceled);
    auto polled = game->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_FALSE(*polled);
    EXPECT_FALSE(game->kill());
    EXPECT_EQ(game->wait(), 1);
}

TEST(GameProcess, AProgramThatCannotStartIsTheSystemsError) {
    TempDir dir;
    auto command = sh(dir, "exit 0");
    command.program = dir / "no-java";
    auto game = platform::GameProcess::start(command);
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
