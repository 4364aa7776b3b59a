// The real launcher in a real window, under a private Xvfb display: what only pixels
// show (the window's size, that it drew something) and how the process ends.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/http_server.hpp"
#include "support/loopback_proxy.hpp"
#include "support/temp_dir.hpp"
#include "utils/window_icon.hpp"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the path of a program on the search path, or nothing; SetUp uses it to skip the tests when
// Xvfb, xdotool or import is absent.
std::optional<fs::path> tool(const char* name) { return platform::find_executable(name); }

std::string read(const fs::path& path) {
    std::error_code ec;
    // A file that does not exist yet reads as empty text, so the polling loops can ask for the
    // launcher's output before it has been written.
    if (!fs::exists(path, ec)) return {};
    return test_support::read_file(path);
}

// Polls `done` every 50 ms, at most `limit` long.
template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit = 30s) {
    // With the default 30 s limit, done is tried 600 times, 50 ms apart; the call after the loop
    // gives one last try at the limit itself, so 601 tries in all.
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

class Window : public testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the window tests run under Xvfb";
#else
        // The screenshot script needs Xvfb, xdotool and import, and the Ctrl+C test starts Xvfb
        // itself, so without them each test skips rather than fails.
        if (!tool("Xvfb") || !tool("xdotool") || !tool("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
#endif
    }

    // The data folder of one run, with the interface language set.
    fs::path data_home(const std::string& name, const char* lang) {
        // Each run gets its own folder under dir_, named by the case, so settings and logs of one
        // run never reach another.
        const fs::path home = dir_ / name;
        // With a null lang no config.json is written; the Ctrl+C test passes null.
        if (lang != nullptr) {
            test_support::write_file(home / "almaroq_launcher" / "config.json",
                                     std::string(R"({"java_paths": {}, "xmx": {}, "use_native_glfw": {}, "lang": ")") +
                                         lang + R"(", "hide_launcher_after_launch": true, "auth_profiles": {}})");
        }
        return home;
    }

    // Holds every data folder and the Ctrl+C test's launcher.out, and goes away with the fixture.
    test_support::TempDir dir_;
};

// Pixels of the screenshot: its size and how many colours it holds.
struct Picture {
    int width = 0;
    int height = 0;
    std::size_t colours = 0;
};

// A screenshot that cannot be read or decoded gives an all-zero Picture, which then fails the size
// checks.
Picture look_at(const fs::path& png) {
    const std::string bytes = read(png);
    auto image = launcher::utils::window_icon::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!image) return {};
    std::set<std::uint32_t> colours;
    // Steps 4 bytes at a time and packs only the first three into one 24-bit value, so the fourth
    // byte plays no part in the count: bytes 0x12, 0x34, 0x56, 0xff count as 0x123456. The bound i
    // + 3 < size leaves out a trailing partial group.
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
        colours.insert(std::uint32_t{image->pixels[i]} << 16 | std::uint32_t{image->pixels[i + 1]} << 8 |
                       image->pixels[i + 2]);
    }
    return {image->width, image->height, colours.size()};
}

TEST_F(Window, ScreenshotsOfBothModesInBothLanguages) {
    struct Case {
        const char* file;
        const char* lang;
        bool development_run;
        int width;
        int height;
    };
    // development_run picks the mode: without ALMAROQ_DEVELOPMENT_RUN the window must be 300×150,
    // with it 670×450, in either language.
    const Case cases[] = {
        {"updater.png", "English", false, 300, 150},
        {"updater_ru.png", "Russian", false, 300, 150},
        {"launcher.png", "English", true, 670, 450},
        {"launcher_ru.png", "Russian", true, 670, 450},
    };
    const fs::path out_dir = fs::path(ALMAROQ_BINARY_DIR) / "screenshots";
    fs::create_directories(out_dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        platform::ProcessOptions options;
        // The script gets the output file as its one argument and finds the launcher through
        // ALMAROQ_LAUNCHER_EXE.
        options.program = fs::path(ALMAROQ_SOURCE_DIR) / "scripts" / "screenshot";
        options.args = {(out_dir / c.file).string()};
        // No session bus: otherwise the key lookup would start one for the Xvfb display,
        // and its window lands over the launcher's in the picture.
        options.env = {{"ALMAROQ_LAUNCHER_EXE", ALMAROQ_LAUNCHER_EXE},
                       {"XDG_DATA_HOME", data_home(c.file, c.lang).string()},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
        test_support::add_loopback_proxy(options.env);
        if (c.development_run) options.env.emplace_back("ALMAROQ_DEVELOPMENT_RUN", "");
        // Removing the old picture first keeps a file left by an earlier run from passing as this
        // run's.
        fs::remove(out_dir / c.file);
        // Up to 120 s for the script to start the display, the launcher and take the picture.
        auto run = platform::run_process(options, platform::RunLimits{120s, {}});
        ASSERT_TRUE(run.has_value());
        ASSERT_EQ(run->status.code, 0) << run->err;
        const Picture picture = look_at(out_dir / c.file);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        // A window that drew something holds more than 8 distinct colours.
        EXPECT_GT(picture.colours, 8u) << "the window looks blank";
    }
}

#ifndef _WIN32
TEST_F(Window, CtrlCEndsTheLauncherWithStatusZero) {
    // A display of the test's own; the number is free when no lock file holds it.
    int display = 0;
    // Starting from 100 plus the process id modulo 400 spreads concurrent test processes over
    // different numbers: pid 12345 starts at 445. If every number up to 999 is locked, display
    // stays 0 and the assertion below stops the test.
    for (int n = 100 + static_cast<int>(::getpid() % 400); n < 1000; ++n) {
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            display = n;
            break;
        }
    }
    ASSERT_NE(display, 0);
    platform::ProcessOptions xvfb;
    xvfb.program = *tool("Xvfb");
    // A 1280×800 screen at 24-bit depth, reachable only through the local socket since TCP is
    // turned off.
    xvfb.args = {":" + std::to_string(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    xvfb.output = platform::OutputMode::discard;
    auto server = platform::ChildProcess::start(xvfb);
    ASSERT_TRUE(server.has_value());
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    // The socket file appearing is taken as Xvfb being ready for clients.
    ASSERT_TRUE(wait_until([&] { return fs::exists(socket); })) << "Xvfb did not start";

    const fs::path home = data_home("ctrl_c", nullptr);
    platform::ProcessOptions options;
    options.program = ALMAROQ_LAUNCHER_EXE;
    options.env = {{"DISPLAY", ":" + std::to_string(display)},
                   {"XDG_DATA_HOME", home.string()},
                   {"ALMAROQ_DEVELOPMENT_RUN", ""},
                   {"ALMAROQ_LOG", "launcher::window=debug"}};
    test_support::add_loopback_proxy(options.env);
    options.output = platform::OutputMode::file;
    options.output_file = dir_ / "launcher.out";
    auto launcher = platform::ChildProcess::start(options);
    ASSERT_TRUE(launcher.has_value());
    const bool drawn = wait_until([&] { return read(options.output_file).find("First frame drawn") != std::string::npos; });
    // The launcher is killed before the assertion, since a failed ASSERT returns from the test and
    // would leave it running.
    if (!drawn) launcher->kill();
    ASSERT_TRUE(drawn) << read(options.output_file);

    // SIGINT is what Ctrl+C sends; the launcher must answer it with exit status 0.
    ASSERT_EQ(::kill(static_cast<pid_t>(launcher->id()), SIGINT), 0);
    auto status = launcher->wait({}, 30s);
    // Same as above: a launcher that did not end within 30 s is killed before the assertion
    // returns.
    if (!status) launcher->kill();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    // The orderly exit leaves "INFO - Exiting..." in the log file under the data folder.
    EXPECT_NE(read(home / "almaroq_launcher" / "logs" / "launcher.log").find("INFO - Exiting...\n"), std::string::npos);
    // Xvfb is stopped only after every check; its wait result is not used.
    server->kill();
    (void)server->wait({}, 30s);
}
#endif

}  // namespace
