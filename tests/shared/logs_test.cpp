#include "shared/logs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/error.hpp"
#include "shared/paths.hpp"
#include "support/console_screen.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace logs = shared::logs;
using test_support::ScopedEnv;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test points the log at its own file, with the filter variable as given.
class LogsTest : public ::testing::Test {
protected:
    void start(std::optional<std::string> filter = std::nullopt) {
        ScopedEnv rules("ALMAROQ_LOG", std::move(filter));
        logs::init_logging(file_);
    }
    std::string lines() const { return test_support::read_file(file_); }

    TempDir tmp_;
    fs::path file_ = tmp_ / "logs" / "launcher.log";
    ScopedEnv style_{"ALMAROQ_LOG_STYLE", "never"};
};

// Counts how often it is formatted, to show that refused records cost nothing.
struct Counted {
    std::atomic<int>* count;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    template <typename Ctx>
    auto format(const Counted& c, Ctx& ctx) const {
        return fmt::formatter<int>::format(++*c.count, ctx);
    }
};

namespace {

TEST_F(LogsTest, EachRecordIsOneLineWithTheLevelInCapitals) {
    start();
    logs::error("shared::files", "Failed to hash {}", "a.jar");
    logs::warn("shared::files", "Retrying {} of {}", 1, 3);
    logs::info("launcher::config::runtime_config", "Loaded config");
    EXPECT_EQ(lines(), "ERROR - Failed to hash a.jar\nWARN - Retrying 1 of 3\nINFO - Loaded config\n");
}

TEST_F(LogsTest, StandardErrorGetsTheSameLine) {
    start();
    ::testing::internal::CaptureStderr();
    logs::warn("shared::files", "Disk {}% full", 95);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "WARN - Disk 95% full\n");
    EXPECT_EQ(lines(), err);
}

TEST_F(LogsTest, EmbeddedLineBreaksAreKeptAndOneIsAdded) {
    start();
    logs::error("launcher::app", "Error syncing instance:\n{}", "connection reset\n  at step 2");
    logs::info("launcher::app", "{}", "");
    EXPECT_EQ(lines(), "ERROR - Error syncing instance:\nconnection reset\n  at step 2\nINFO - \n");
}

TEST_F(LogsTest, BracesInArgumentsAreNotFormattedAgain) {
    start();
    logs::info("t", "{}", "{} {0} {:x}");
    EXPECT_EQ(lines(), "INFO - {} {0} {:x}\n");
}

// Logs every level for a module ("m"), each but error and warn for its sub-module
// ("s"), and debug for a module whose name only starts alike and for another one.
void log_sample() {
    const char* module = "shared::adaptive_download";
    const char* sub = "shared::adaptive_download::worker";
    logs::error(module, "m e");
    logs::warn(module, "m w");
    logs::info(module, "m i");
    logs::debug(module, "m d");
    logs::trace(module, "m t");
    logs::info(sub, "s i");
    logs::debug(sub, "s d");
    logs::trace(sub, "s t");
    logs::debug("shared::adaptive_downloader", "sibling");
    logs::debug("launcher::app", "other");
}

TEST_F(LogsTest, FilterRules) {
    struct Case {
        std::optional<std::string> filter;
        std::string expected;
    };
    const Case cases[] = {
        // Unset: info and above for every module.
        {std::nullopt, "ERROR - m e\nWARN - m w\nINFO - m i\nINFO - s i\n"},
        // A level alone replaces the default everywhere, in any letter case.
        {"debug",
         "ERROR - m e\nWARN - m w\nINFO - m i\nDEBUG - m d\nINFO - s i\nDEBUG - s d\nDEBUG - sibling\n"
         "DEBUG - other\n"},
        {"WARN", "ERROR - m e\nWARN - m w\n"},
        {"off", ""},
        // A module pair covers the module and its sub-modules, not a name that only starts alike.
        {"shared::adaptive_download=trace",
         "ERROR - m e\nWARN - m w\nINFO - m i\nDEBUG - m d\nTRACE - m t\nINFO - s i\nDEBUG - s d\nTRACE - s t\n"},
        // The most specific rule wins, whatever the order; a level alone still sets the rest.
        {"shared::adaptive_download::worker=trace, shared::adaptive_download=error,debug",
         "ERROR - m e\nINFO - s i\nDEBUG - s d\nTRACE - s t\nDEBUG - sibling\nDEBUG - other\n"},
        {"shared=debug",
         "ERROR - m e\nWARN - m w\nINFO - m i\nDEBUG - m d\nINFO - s i\nDEBUG - s d\nDEBUG - sibling\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A file for each case: removing the open one is only marked for later under Wine.
        file_ = tmp_ / "logs" / fmt::format("case-{}.log", ++n);
        start(c.filter);
        log_sample();
        EXPECT_EQ(lines(), c.expected) << c.filter.value_or("<unset>");
    }
}

TEST_F(LogsTest, ARuleThatCannotBeReadIsReportedAndLeftOut) {
    ::testing::internal::CaptureStderr();
    start("verbose,shared::files=trace,a=b=c,=debug,launcher=loud,,");
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (const char* bad : {"\"verbose\"", "\"a=b=c\"", "\"=debug\"", "\"launcher=loud\""}) {
        EXPECT_THAT(err, HasSubstr(bad));
    }
    EXPECT_THAT(err, Not(HasSubstr("shared::files=trace")));

    logs::trace("shared::files", "kept");
    logs::debug("launcher", "default");
    logs::info("launcher", "default");
    EXPECT_EQ(lines(), "TRACE - kept\nINFO - default\n");
}

TEST_F(LogsTest, RefusedRecordsAreNotFormatted) {
    start("shared::files=debug");
    std::atomic<int> count{0};
    logs::debug("launcher::app", "{}", Counted{&count});
    logs::trace("shared::files", "{}", Counted{&count});
    EXPECT_EQ(count.load(), 0);
    logs::debug("shared::files", "{}", Counted{&count});
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(lines(), "DEBUG - 1\n");
}

TEST_F(LogsTest, TwoRunsAppendToTheSameFile) {
    test_support::write_file(file_, "INFO - from an older run\n");
    start();
    logs::info("t", "first");
    start();
    logs::info("t", "second");
    EXPECT_EQ(lines(), "INFO - from an older run\nINFO - first\nINFO - second\n");
}

TEST_F(LogsTest, ConcurrentLinesStayWhole) {
    start();
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string padding(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) logs::info("t", "thread {} line {} {}", t, i, padding);
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream in(lines());
    std::map<int, int> next_line;  // per thread, lines keep their order
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1;
        int i = -1;
        char rest[400] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "INFO - thread %d line %d %399s", &t, &i, rest), 3) << line;
        ASSERT_EQ(rest, padding) << line;
        ASSERT_EQ(i, next_line[t]++) << line;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogsTest, StyleAlwaysColoursStandardErrorOnly) {
    ScopedEnv style("ALMAROQ_LOG_STYLE", "always");
    start();
    ::testing::internal::CaptureStderr();
    logs::error("t", "red");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("\x1b["));
    EXPECT_THAT(err, HasSubstr(" - red\n"));
    EXPECT_EQ(lines(), "ERROR - red\n");
}

// In automatic style only a stream that shows colour codes as colours gets them: a
// Windows console that refused virtual-terminal processing, a file or a pipe get none.
TEST(LogStyle, AutomaticColoursOnlyWhereTheStreamShowsColour) {
    using logs::Style;
    struct Case {
        Style style;
        bool shows_colour;
        bool coloured;
    };
    for (const Case& c : {Case{Style::automatic, true, true}, Case{Style::automatic, false, false},
                          Case{Style::always, false, true}, Case{Style::always, true, true},
                          Case{Style::never, true, false}, Case{Style::never, false, false}}) {
        EXPECT_EQ(logs::colours_level_names(c.style, c.shows_colour), c.coloured)
            << "style " << static_cast<int>(c.style) << ", shows colour " << c.shows_colour;
    }
}

#ifdef _WIN32
// Standard error on a console without virtual-terminal processing: automatic style
// turns it on, since it paints the level names there.
TEST_F(LogsTest, AConsoleIsMadeToShowTheColours) {
    const test_support::PlainConsole console(test_support::standard_error_console());
    if (!console.ready()) GTEST_SKIP() << "standard error is no console: run in a terminal";
    ScopedEnv style("ALMAROQ_LOG_STYLE", std::nullopt);
    start();
    EXPECT_TRUE(console.processing());
    logs::error("t", "red");
    EXPECT_EQ(lines(), "ERROR - red\n");
}
#endif

TEST_F(LogsTest, AFileThatCannotBeOpenedLeavesAWorkingLogger) {
    test_support::write_file(tmp_ / "blocker", "");
    ::testing::internal::CaptureStderr();
    logs::init_logging(tmp_ / "blocker" / "launcher.log");
    logs::info("t", "still logged");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Failed to open the log file"));
    EXPECT_THAT(err, HasSubstr("INFO - still logged\n"));
}

TEST_F(LogsTest, ABrokenInvariantReachesTheFile) {
    // Where a death test runs this body again in a new process (Windows), that process
    // writes to the first one's file.
    constexpr const char* file_variable = "ALMAROQ_TEST_DEATH_LOG";
    if (const char* first = std::getenv(file_variable)) file_ = fs::u8path(first);
    ScopedEnv shared_file(file_variable, shared::paths::utf8_text(file_));
    start();
    logs::info("t", "before");
    EXPECT_DEATH(shared::fatal("Invariant broken"), "Invariant broken");
    EXPECT_THAT(lines(), ::testing::StartsWith("INFO - before\n"));
    EXPECT_THAT(lines(), HasSubstr("\nERROR - Invariant broken at "));
}

TEST(LogsBeforeInit, GoToStandardErrorWithTheDefaultFilter) {
    // A fresh process, so that no logger is installed yet.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScopedEnv rules("ALMAROQ_LOG", "trace");
            logs::info("t", "before init");
            logs::debug("t", "hidden");
            std::fflush(stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::AllOf(HasSubstr("INFO - before init\n"), Not(HasSubstr("hidden"))));
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
