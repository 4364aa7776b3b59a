// The built launcher updates itself: a copy of it, run under a private X server
// against a loopback update server that names another build, replaces its own
// executable with the served one and restarts it with the same arguments. The copy
// is the test's own build of the launcher, which takes the update server and its CA
// from the environment; the product executable reads neither.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/update.hpp"
#include "platform/process.hpp"
#include "support/http_server.hpp"
#include "support/loopback_proxy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/update_server.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::HttpServer;
using test_support::read_file;
using test_support::Reply;

#ifdef ALMAROQ_UPDATE_SERVER_FROM_ENV_EXE

// A copy of the built launcher in a folder of its own, the update server naming
// another build and serving the stand-in, and the environment that points the copy
// at both. When the tests run as root, everything the copy needs is open to an
// unprivileged user too.
class SelfUpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_run_ = platform::find_executable("xvfb-run");
        if (!xvfb_run_) GTEST_SKIP() << "xvfb-run is missing (scripts/install-deps)";
        ::chmod(dir_.path().c_str(), 0755);
        fs::create_directories(executable_.parent_path());
        fs::copy_file(ALMAROQ_UPDATE_SERVER_FROM_ENV_EXE, executable_);
        for (const fs::path& own : {data_, home_}) {
            fs::create_directories(own);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(own.c_str(), nobody, nobody), 0);
            }
        }
        fs::copy_file(server_.ca_file(), ca_file_);
        ::chmod(ca_file_.c_str(), 0644);
        server_.on(test_support::version_path, Reply::ok(served_build_));
        server_.on(test_support::executable_path, Reply::ok(new_build_));
    }

    platform::ProcessOptions options(std::vector<std::string> args) const {
        std::vector<std::pair<std::string, std::string>> env = {
            {"XDG_DATA_HOME", data_.string()},
            {"HOME", home_.string()},
            {"ALMAROQ_TEST_UPDATE_URL", server_.url("/launcher")},
            {"ALMAROQ_TEST_UPDATE_CA", ca_file_.string()}};
        test_support::add_loopback_proxy(env, "127.0.0.1,localhost");
        // A display number of this process's own, away from the low ones that other
        // tests' servers pick, so that parallel runs do not race for one.
        const std::string display = std::to_string(300 + ::getpid() % 600);
        std::vector<std::string> all = {"-n", display, "-s", "-screen 0 1024x768x24 -nolisten tcp"};
        all.insert(all.end(), args.begin(), args.end());
        return {.program = *xvfb_run_,
                .args = std::move(all),
                .env = std::move(env)};
    }

    platform::ProcessOutput run(const platform::ProcessOptions& how) const {
        const auto ran = platform::run_process(how, {.timeout = std::chrono::minutes(2)});
        EXPECT_TRUE(ran) << ran.error().message();
        return ran ? *ran : platform::ProcessOutput{};
    }

    std::string log() const {
        const fs::path file = data_ / "almaroq_launcher" / "logs" / "launcher.log";
        return fs::exists(file) ? read_file(file) : "";
    }

    static constexpr uid_t nobody = 65534;
    std::optional<fs::path> xvfb_run_;
    test_support::TempDir dir_;
    fs::path executable_ = dir_ / "bin" / "Almaroq Launcher";
    fs::path data_ = dir_ / "data";
    fs::path home_ = dir_ / "home";
    fs::path ca_file_ = dir_ / "ca.pem";
    fs::path new_launcher_ = data_ / ".almaroq_tmp" / "almaroq_launcher" / "new_launcher";
    // Any build but the one the copy is.
    std::string served_build_ = launcher::launcher::update::BUILD_ID == test_support::other_build
                                    ? test_support::this_build
                                    : test_support::other_build;
    std::string new_build_ = read_file(ALMAROQ_ARGS_RECORDER);
    HttpServer server_{HttpServer::Scheme::https};
    // A development run would skip the update.
    test_support::ScopedEnv no_development_run_{"ALMAROQ_DEVELOPMENT_RUN", std::nullopt};
};

TEST_F(SelfUpdateEndToEnd, TheLauncherReplacesAndRestartsItself) {
    const auto ran = run(options({executable_.string(), "--launch"}));
    EXPECT_EQ(ran.status.code, 0) << ran.err;

    EXPECT_EQ(read_file(executable_), new_build_);
    struct stat st {};
    ASSERT_EQ(::stat(executable_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755);
    const fs::path args_file = executable_.string() + ".args";
    ASSERT_TRUE(test_support::wait_for_file(args_file)) << ran.err;
    EXPECT_EQ(read_file(args_file), "--launch\nALMAROQ_UPDATED_TO=" + served_build_ + "\n");
    EXPECT_FALSE(fs::exists(new_launcher_));
    EXPECT_EQ(server_.count(test_support::version_path), 1U);
    EXPECT_EQ(server_.count(test_support::executable_path), 1U);
}

// Starts the launcher, waits until it has written "new_launcher", then clicks where
// the proceed button stands until the window has turned into the launcher (which
// only a failure state with that button allows), ends it and writes the window's
// last title to the file named third.
constexpr std::string_view click_through_script = R"sh(
exe=$1 new=$2 out=$3
"$exe" & pid=$!
i=0; while [ ! -e "$new" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
win=$(xdotool search --sync --name '^Almaroq Launcher Updater$' | head -n 1)
name=
i=0; while [ $i -lt 200 ]; do
  xdotool mousemove --window "$win" 150 37 click 1
  sleep 0.1
  name=$(xdotool getwindowname "$win")
  [ "$name" = "Almaroq Launcher" ] && break
  i=$((i+1))
done
kill $pid; wait $pid
printf '%s' "$name" > "$out"
)sh";

TEST_F(SelfUpdateEndToEnd, AFolderWithoutWriteAccessIsReadOnlyModeAndLeavesTheExecutable) {
    if (!platform::find_executable("xdotool")) GTEST_SKIP() << "xdotool is missing";
    const auto setpriv = platform::find_executable("setpriv");
    if (::geteuid() == 0 && !setpriv) GTEST_SKIP() << "setpriv is missing";
    const fs::path title = data_ / "title";
    platform::ProcessOptions how = options(
        {"sh", "-c", std::string(click_through_script), "sh", executable_.string(), new_launcher_.string(),
         title.string()});
    if (::geteuid() == 0) {
        // The folder stays root's; the launcher runs as a user who may not write there.
        how.args.insert(how.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                           xvfb_run_->string()});
        how.program = *setpriv;
    } else {
        ::chmod(executable_.parent_path().c_str(), 0555);
    }
    const auto ran = run(how);
    ::chmod(executable_.parent_path().c_str(), 0755);

    ASSERT_TRUE(fs::exists(title)) << ran.err;
    EXPECT_EQ(read_file(title), "Almaroq Launcher") << "the proceed button was offered";
    EXPECT_EQ(read_file(executable_), read_file(ALMAROQ_UPDATE_SERVER_FROM_ENV_EXE));
    EXPECT_TRUE(fs::exists(new_launcher_)) << "the download arrived and was written";
    EXPECT_FALSE(fs::exists(executable_.string() + ".args"));
    // A replacement that failed otherwise, or a failed download, would have logged.
    // The launcher screen that follows logs the failure of its catalogue fetch (this
    // build names no data server), which is not the updater's.
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("ERROR") && line != "ERROR - Error fetching version manifest:") ADD_FAILURE() << log();
    }
}

#else

TEST(SelfUpdateEndToEnd, NeedsTheLauncherExecutable) { GTEST_SKIP() << "this build has no launcher executable"; }

#endif

}  // namespace
