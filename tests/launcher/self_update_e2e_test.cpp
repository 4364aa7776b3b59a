// The built launcher updates itself: a copy of it, run under a private X server
// against a loopback update server that names another build, replaces its own
// executable with the served one and restarts it with the same arguments.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "launcher/update.hpp"
#include "platform/process.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/update_server.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::HttpServer;
using test_support::read_file;
using test_support::Reply;

TEST(SelfUpdateEndToEnd, TheLauncherReplacesAndRestartsItself) {
#ifndef ALMAROQ_LAUNCHER_EXE
    GTEST_SKIP() << "this build has no launcher executable";
#else
    const auto xvfb_run = platform::find_executable("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is missing (scripts/install-deps)";

    test_support::TempDir dir;
    const fs::path executable = dir / "bin" / "Almaroq Launcher";
    fs::create_directories(executable.parent_path());
    fs::copy_file(ALMAROQ_LAUNCHER_EXE, executable);
    const fs::path data = dir / "data";

    // Any build but the one the copy is.
    const std::string served_build = launcher::launcher::update::BUILD_ID == test_support::other_build
                                         ? test_support::this_build
                                         : test_support::other_build;
    const std::string new_build = read_file(ALMAROQ_ARGS_RECORDER);
    HttpServer server(HttpServer::Scheme::https);
    server.on(test_support::version_path, Reply::ok(served_build));
    server.on(test_support::executable_path, Reply::ok(new_build));

    // A development run would skip the update.
    const test_support::ScopedEnv no_development_run("ALMAROQ_DEVELOPMENT_RUN", std::nullopt);
    platform::ProcessOptions options{
        .program = *xvfb_run,
        .args = {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", executable.string(), "--launch"},
        .env = {{"XDG_DATA_HOME", data.string()},
                {"HOME", (dir / "home").string()},
                {"ALMAROQ_TEST_UPDATE_URL", server.url("/launcher")},
                {"ALMAROQ_TEST_UPDATE_CA", server.ca_file().string()}},
    };
    const auto run = platform::run_process(options, {.timeout = std::chrono::minutes(2)});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->status.code, 0) << run->err;

    EXPECT_EQ(read_file(executable), new_build);
    struct stat st {};
    ASSERT_EQ(::stat(executable.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755);
    const fs::path args_file = executable.string() + ".args";
    ASSERT_TRUE(test_support::wait_for_file(args_file)) << run->err;
    EXPECT_EQ(read_file(args_file), "--launch\nALMAROQ_UPDATED_TO=" + served_build + "\n");
    EXPECT_FALSE(fs::exists(data / ".almaroq_tmp" / "almaroq_launcher" / "new_launcher"));
    EXPECT_EQ(server.count(test_support::version_path), 1U);
    EXPECT_EQ(server.count(test_support::executable_path), 1U);
#endif
}

}  // namespace
