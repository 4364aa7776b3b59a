#include "utils/startup.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/loopback_proxy.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::utils::startup::EarlyExit;
using launcher::utils::startup::RunRequest;

TEST(CommandLine, FlagHelpAndErrors) {
    struct Case {
        std::vector<std::string> args;
        std::optional<bool> launch;  // nothing: the process ends early
        int status;
        bool help_on_out;
        bool error_on_err;
    };
    const Case cases[] = {
        {{"launcher"}, false, 0, false, false},
        {{"launcher", "--launch"}, true, 0, false, false},
        {{"launcher", "-l"}, true, 0, false, false},
        {{"launcher", "--help"}, std::nullopt, 0, true, false},
        {{"launcher", "-h"}, std::nullopt, 0, true, false},
        {{"launcher", "--bogus"}, std::nullopt, 2, false, true},
        {{"launcher", "extra"}, std::nullopt, 2, false, true},
        {{"launcher", "--launch=true"}, std::nullopt, 2, false, true},
        {{"launcher", "--launch=yes"}, std::nullopt, 2, false, true},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        const auto result = launcher::utils::startup::parse_command_line(c.args, out, err);
        SCOPED_TRACE(c.args.back());
        if (c.launch) {
            ASSERT_TRUE(std::holds_alternative<RunRequest>(result));
            EXPECT_EQ(std::get<RunRequest>(result).launch, *c.launch);
        } else {
            ASSERT_TRUE(std::holds_alternative<EarlyExit>(result));
            EXPECT_EQ(std::get<EarlyExit>(result).status, c.status);
        }
        EXPECT_EQ(out.str().find("Launch the game in the last used configuration") != std::string::npos,
                  c.help_on_out);
        EXPECT_EQ(out.str().find("Generates instances described in an instance file") != std::string::npos,
                  c.help_on_out);
        EXPECT_EQ(!err.str().empty(), c.error_on_err);
    }
}

// Runs the built launcher with its data in a folder of the test's own and no
// display, so that a run which gets as far as the window stops there.
class Executable : public testing::Test {
protected:
    platform::ProcessOutput run(std::vector<std::string> args,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
        platform::ProcessOptions options;
        options.program = ALMAROQ_LAUNCHER_EXE;
        options.args = std::move(args);
        options.env = {{"XDG_DATA_HOME", (dir_ / "data").string()},
                       {"APPDATA", (dir_ / "data").string()},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""},
                       {"ALMAROQ_LOG", ""},
                       {"ALMAROQ_DEVELOPMENT_RUN", ""}};
        test_support::add_loopback_proxy(options.env);
        for (auto& e : env) {
            std::erase_if(options.env, [&](const auto& kept) { return kept.first == e.first; });
            options.env.push_back(std::move(e));
        }
        auto output = platform::run_process(options, platform::RunLimits{60s, {}});
        EXPECT_TRUE(output.has_value());
        return output ? *output : platform::ProcessOutput{};
    }
    fs::path app_dir() const { return dir_ / "data" / "almaroq_launcher"; }
    std::string log() const { return test_support::read_file(app_dir() / "logs" / "launcher.log"); }

    test_support::TempDir dir_;
};

TEST_F(Executable, HelpAndCommandLineErrorsEndBeforeAnyWindow) {
    auto help = run({"--help"});
    EXPECT_EQ(help.status.code, 0);
    EXPECT_NE(help.out.find("--launch"), std::string::npos);
    EXPECT_TRUE(fs::exists(app_dir() / "logs" / "launcher.log"));
    EXPECT_EQ(log(), "");  // nothing of the command line is logged

    auto bogus = run({"--bogus"});
    EXPECT_EQ(bogus.status.code, 2);
    EXPECT_TRUE(bogus.out.empty());
    EXPECT_NE(bogus.err.find("--bogus"), std::string::npos);

    EXPECT_EQ(run({"--launch=yes"}).status.code, 2);
}

// The runs below go as far as the window, which only fails to open where there
// is no display to open it on.
#ifdef _WIN32
#define SKIP_WHERE_A_WINDOW_OPENS() GTEST_SKIP() << "a window would open"
#else
#define SKIP_WHERE_A_WINDOW_OPENS() (void)0
#endif

TEST_F(Executable, SettingsFileThatIsMissingBrokenOrUnreadable) {
    SKIP_WHERE_A_WINDOW_OPENS();
    // Missing: the defaults, nothing created; the run goes on to the window.
    auto missing = run({});
    EXPECT_NE(missing.status.code, 0);  // no display here
    EXPECT_EQ(missing.err.find("Failed to read config file"), std::string::npos);
    EXPECT_FALSE(fs::exists(app_dir() / "config.json"));
    EXPECT_NE(log().find("INFO - Running from the development build"), std::string::npos);

    // Broken: the defaults, the file left as it was.
    test_support::write_file(app_dir() / "config.json", "{\"lang\": ");
    auto broken = run({});
    EXPECT_EQ(broken.err.find("Failed to read config file"), std::string::npos);
    EXPECT_EQ(test_support::read_file(app_dir() / "config.json"), "{\"lang\": ");

    // Unreadable as text: start-up stops.
    fs::remove(app_dir() / "config.json");
    fs::create_directories(app_dir() / "config.json");
    auto unreadable = run({});
    // A plain failure status, not the end by a signal that an abort gives.
    EXPECT_EQ(unreadable.status, (platform::ExitStatus{1, 0}));
    const auto first = unreadable.err.find("Failed to read config file");
    ASSERT_NE(first, std::string::npos) << unreadable.err;
    EXPECT_EQ(unreadable.err.find("Failed to read config file", first + 1), std::string::npos) << unreadable.err;
    // Start-up failures stay out of the launcher's log.
    EXPECT_EQ(log().find("Failed to read config file"), std::string::npos) << log();
}

TEST_F(Executable, AWindowThatCannotOpenStopsLikeTheOtherStartUpStops) {
    SKIP_WHERE_A_WINDOW_OPENS();
    auto no_display = run({});
    EXPECT_EQ(no_display.status, (platform::ExitStatus{1, 0}));
    // The window system's words, once, on standard error only.
    std::string err = no_display.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    const std::string message = err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
    ASSERT_FALSE(message.empty()) << no_display.err;
    EXPECT_EQ(no_display.err.find(message), no_display.err.rfind(message)) << no_display.err;
    EXPECT_EQ(log().find(message), std::string::npos) << log();
    EXPECT_EQ(log().find("GLFW error"), std::string::npos) << log();
}

TEST_F(Executable, LogFilterAndStyle) {
    SKIP_WHERE_A_WINDOW_OPENS();
    struct Case {
        const char* filter;
        const char* style;
        bool info_logged;
    };
    const Case cases[] = {
        {"", "", true},
        {"warn", "", false},
        {"launcher::window=warn", "", true},
        {"launcher::update_app=error", "", false},
        {"", "always", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(app_dir());
        run({}, {{"ALMAROQ_LOG", c.filter}, {"ALMAROQ_LOG_STYLE", c.style}});
        const std::string text = log();
        SCOPED_TRACE(std::string(c.filter) + " " + c.style);
        EXPECT_EQ(text.find("INFO - Running from the development build") != std::string::npos, c.info_logged);
        EXPECT_EQ(text.find('\x1b'), std::string::npos);  // colour never reaches the file
    }
}

TEST_F(Executable, ALogDirectoryThatCannotBeMadeStopsStartUp) {
    test_support::write_file(app_dir() / "logs", "a file, not a folder");
    auto file_in_the_way = run({});
    EXPECT_EQ(file_in_the_way.status, (platform::ExitStatus{1, 0}));
    EXPECT_NE(file_in_the_way.err.find("Failed to create directory"), std::string::npos);

    fs::remove(app_dir() / "logs");
    fs::create_directories(app_dir() / "logs" / "launcher.log");
    auto log_is_a_folder = run({});
    EXPECT_NE(log_is_a_folder.status.code, 0);
    EXPECT_NE(log_is_a_folder.err.find("launcher.log"), std::string::npos);
}

// The product executable never lets the environment choose its update server: no
// name of the variables that the self-update test's own build reads is in it.
TEST(ProductExecutable, NamesNoVariableOfTheTestUpdateServer) {
    const std::vector<std::string> names = {"ALMAROQ_TEST_UPDATE_URL", "ALMAROQ_TEST_UPDATE_CA"};
    const std::string product = test_support::read_file(ALMAROQ_LAUNCHER_EXE);
    ASSERT_FALSE(product.empty());
    for (const std::string& name : names) EXPECT_EQ(product.find(name), std::string::npos) << name;
#ifdef ALMAROQ_UPDATE_SERVER_FROM_ENV_EXE
    // The same search finds them in the test's own build.
    const std::string test_build = test_support::read_file(ALMAROQ_UPDATE_SERVER_FROM_ENV_EXE);
    for (const std::string& name : names) EXPECT_NE(test_build.find(name), std::string::npos) << name;
#endif
}

// Certificates and OpenSSL's configuration come from nowhere but the system: the
// executable names no CA file or folder of a build machine, and no folder inside the
// build's dependency cache, which on Windows would be read below the root of the
// current drive ("C:\\etc\\ssl\\...", where any local user may create folders). The
// folders OpenSSL keeps compiled in lie in Program Files, which only administrators
// can write.
TEST(ProductExecutable, NamesNoCertificateOrConfigurationPathOfTheBuildMachine) {
    const std::string product = test_support::read_file(ALMAROQ_LAUNCHER_EXE);
    ASSERT_FALSE(product.empty());
    std::vector<std::string> needles = {
        "/etc/ssl", "/etc/pki", "/usr/local/ssl", "/usr/lib/ssl", "ca-certificates.crt", "ca-bundle.crt"};
#ifdef ALMAROQ_DEPENDENCY_PREFIX
    for (const char* below : {"/ssl", "/lib/ossl-modules", "/lib/engines"}) {
        needles.push_back(std::string(ALMAROQ_DEPENDENCY_PREFIX) + below);
    }
#endif
    for (const std::string& needle : needles) EXPECT_EQ(product.find(needle), std::string::npos) << needle;
    for (const std::string folder : {"ossl-modules", "engines-3"}) {
        for (auto at = product.find(folder); at != std::string::npos; at = product.find(folder, at + 1)) {
            const auto start = product.rfind('\0', at);
            const std::string text = product.substr(start + 1, at - start - 1 + folder.size());
            EXPECT_NE(text.find("C:/Program Files/"), std::string::npos) << text;
        }
    }
}

// File names compiled into the product (where a broken invariant was found, which a
// stop message shows; the libraries' own) are relative to their source folders: none
// names a folder of the build machine, neither the sources, the build folder, the
// dependency cache (its sources, its build folders, its prefix) nor an unpacked source.
TEST(ProductExecutable, NamesNoFolderOfTheBuildMachine) {
    const std::string product = test_support::read_file(ALMAROQ_LAUNCHER_EXE);
    ASSERT_FALSE(product.empty());
    std::string_view folders = ALMAROQ_BUILD_MACHINE_FOLDERS;
    while (!folders.empty()) {
        const std::string folder(folders.substr(0, folders.find('|')));
        folders.remove_prefix(std::min(folders.size(), folder.size() + 1));
        EXPECT_EQ(product.find(folder + "/"), std::string::npos) << folder;
    }
}

// The manifest: sharp at every monitor's scale, long paths, the Windows versions it
// was made for, and UTF-8 for whatever is still handed to the system as narrow text.
TEST(ProductExecutable, CarriesItsApplicationManifest) {
#ifndef _WIN32
    GTEST_SKIP() << "a Windows executable's resource";
#else
    const std::string product = test_support::read_file(ALMAROQ_LAUNCHER_EXE);
    for (const char* needle :
         {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
          "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
          "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
        EXPECT_NE(product.find(needle), std::string::npos) << needle;
    }
#endif
}

}  // namespace
