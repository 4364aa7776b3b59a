/*
 * Exercises the update screen against an HTTPS loopback update server. The screen checks the
 * version, shows an outcome label with a "Proceed to launcher" button where it fails, and
 * downloads a new build. It then replaces the executable and restarts it with the same arguments
 * in the frame after the one that shows "Launching...". The fixture writes a fake old executable
 * with mode 0755, a temp folder for the download and the replace target. Each test arranges server
 * routes, calls `start`, and steps frames with `frames_until` until the app's state shows an
 * outcome.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/gui_context.hpp"
#include "app/recording_ui.hpp"
#include "launcher/update.hpp"
#include "shared/logs.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_server.hpp"
#include "update_app/app.hpp"

namespace {

namespace fs = std::filesystem;
namespace update = launcher::launcher::update;
namespace gui = launcher::app::gui_context;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using launcher::update_app::app::UpdateApp;
using test_support::HttpServer;
using test_support::read_file;
using test_support::Reply;
using update::DownloadState;
using update::UpdateState;

using test_support::executable_path;
using test_support::other_build;
using test_support::this_build;
using test_support::version_path;

// Sets or clears the immutable flag of a folder: even root cannot create or
// rename files in it then. False when the file system has no such flag.
bool set_immutable(const fs::path& dir, bool on) {
    // The function reads the folder's inode flags, sets or clears only FS_IMMUTABLE_FL, and writes
    // them back. It answers false if the open, the read or the write fails.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

class UpdateScreen : public ::testing::Test {
protected:
    UpdateScreen() : server_(HttpServer::Scheme::https) {
        shared::logs::init_logging(log_);
        test_support::write_file(executable_, "the old build");
        ::chmod(executable_.c_str(), 0755);
        fs::create_directories(dir_ / "tmp");
        // The recorded arguments start with the program name "launcher", followed by "--launch",
        // which the restarted build must receive again.
        target_ = {.executable = executable_, .temp_dir = dir_ / "tmp", .args = {{"launcher", "--launch"}}};
    }
    ~UpdateScreen() override {
        app_.reset();  // stops the update tasks before the server goes
        shared::logs::init_logging(dir_ / "after.log");
    }

    update::UpdateSource source() const { return test_support::loopback_update_source(server_); }

    void start() {
        app_.emplace(launcher::update_app::app::make_update_app(shared::Language::English, context_, source(),
                                                                target_));
    }

    void frame() {
        ui_.begin_frame();
        launcher::update_app::app::show_update_screen(*app_, context_, ui_);
    }

    // Draws frames until `done` holds after one, a bounded number of times.
    void frames_until(const std::function<bool(const UpdateApp&)>& done) {
        // This allows at most 2000 frames with 5 ms between them, so a stuck screen fails after
        // roughly ten seconds or more instead of hanging.
        for (int i = 0; i < 2000; ++i) {
            frame();
            if (done(*app_)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the screen never got there";
    }

    std::vector<std::string> labels() const { return ui_.texts(ItemKind::Label); }
    std::vector<std::string> buttons() const { return ui_.texts(ItemKind::Button); }
    std::string log() const { return fs::exists(log_) ? read_file(log_) : ""; }

    // Until the download has come to an outcome.
    void until_downloaded() {
        // `NeedDownloading` is the state before any outcome, so this stops once the download
        // succeeded, failed or hit read-only mode.
        frames_until([](const UpdateApp& a) { return a.download_state.kind() != DownloadState::Kind::NeedDownloading; });
    }

    test_support::TempDir dir_;
    fs::path log_ = dir_ / "launcher.log";
    fs::path executable_ = dir_ / "bin" / "Almaroq Launcher";
    HttpServer server_;
    launcher::update_app::app::ReplaceTarget target_;
    std::shared_ptr<gui::RecordingGuiContext> context_ = std::make_shared<gui::RecordingGuiContext>();
    RecordingUi ui_;
    std::optional<UpdateApp> app_;
};

// An up-to-date answer clears `stay` in the very frame that receives it, and that frame draws
// nothing. The executable route is never requested.
TEST_F(UpdateScreen, ThisBuildLetsTheWindowGoOnInTheFrameThatHearsIt) {
    server_.on(version_path, Reply::ok(this_build));
    start();
    frames_until([&](const UpdateApp& a) {
        if (a.state == UpdateState::Checking) {
            EXPECT_EQ(labels(), std::vector<std::string>{"Checking for updates..."});
        }
        return a.state != UpdateState::Checking;
    });
    EXPECT_EQ(app_->state, UpdateState::UpToDate);
    EXPECT_FALSE(app_->stay);
    EXPECT_TRUE(ui_.items().empty());
    EXPECT_EQ(server_.count(executable_path), 0U);
}

struct FailureCase {
    const char* name;
    std::function<void(HttpServer&, update::UpdateSource&)> arrange;
    const char* label;
    bool logged;
};

TEST_F(UpdateScreen, AFailedCheckOffersTheLauncher) {
    const std::vector<FailureCase> cases = {
        {"404", [](HttpServer& s, update::UpdateSource&) { s.on(version_path, Reply::status_only(404)); },
         "Error checking for updates", true},
        {"no server",
         [](HttpServer&, update::UpdateSource& src) {
             // A port with nothing listening makes the check fail as a connection failure, which
             // the screen shows without logging.
             src.base_url = "https://127.0.0.1:" + std::to_string(test_support::refused_port()) + "/launcher";
         },
         "No connection to update server", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = source();
        c.arrange(server_, src);
        // The log is shared by both cases, so only its growth during this case counts.
        const auto before = log().size();
        app_.emplace(launcher::update_app::app::make_update_app(shared::Language::English, context_, src, target_));
        frames_until([](const UpdateApp& a) { return a.state != UpdateState::Checking; });
        EXPECT_EQ(labels(), std::vector<std::string>{c.label});
        EXPECT_EQ(buttons(), std::vector<std::string>{"Proceed to launcher"});
        EXPECT_TRUE(app_->stay);
        EXPECT_EQ(log().size() > before, c.logged);
        // A click takes effect in the next frame, which clears `stay` and leaves no queued action
        // behind.
        ui_.click("Proceed to launcher");
        frame();
        EXPECT_FALSE(app_->stay);
        EXPECT_EQ(ui_.pending_actions(), 0U);
    }
    EXPECT_EQ(server_.count(executable_path), 0U);
}

TEST_F(UpdateScreen, ANewBuildReplacesTheExecutableAndStartsItWithTheSameArguments) {
    // The downloaded build is the argument recorder. Once started it writes the arguments it got
    // to `<executable>.args`, which is read back below.
    const std::string new_build = read_file(ALMAROQ_ARGS_RECORDER);
    server_.on(version_path, Reply::ok(other_build));
    server_.on(executable_path, Reply::ok(new_build));
    // A stale download from an earlier attempt must not block the update and must be gone after
    // replacement.
    test_support::write_file(dir_ / "tmp" / "new_launcher", "left by an earlier attempt");
    start();
    until_downloaded();
    ASSERT_EQ(app_->download_state.kind(), DownloadState::Kind::Downloaded);
    EXPECT_EQ(labels(), std::vector<std::string>{"Launching..."});
    EXPECT_TRUE(buttons().empty());
    // Replacement waits for the following frame, which also sends ExitProcess{0}.
    EXPECT_EQ(read_file(executable_), "the old build") << "nothing is replaced in the frame that shows Launching...";

    frame();
    EXPECT_EQ(context_->take_commands(), std::vector<gui::WindowCommand>{gui::ExitProcess{0}});
    EXPECT_EQ(read_file(executable_), new_build);
    struct stat st {};
    ASSERT_EQ(::stat(executable_.c_str(), &st), 0);
    // The new executable keeps the 0755 permission bits of the one it replaced.
    EXPECT_EQ(st.st_mode & 07777, 0755);
    EXPECT_FALSE(fs::exists(dir_ / "tmp" / "new_launcher"));
    const fs::path args_file = executable_.string() + ".args";
    ASSERT_TRUE(test_support::wait_for_file(args_file));
    // The restarted build gets the original arguments plus a line naming the version it was
    // updated to.
    EXPECT_EQ(read_file(args_file), "--launch\nALMAROQ_UPDATED_TO=" + other_build + "\n");
    EXPECT_EQ(log(), "");

    // The frames until the process ends draw nothing and replace nothing again.
    frame();
    EXPECT_TRUE(ui_.items().empty());
    EXPECT_TRUE(context_->take_commands().empty());
}

TEST_F(UpdateScreen, AFolderWithoutWriteAccessIsReadOnlyModeAndChangesNothing) {
    server_.on(version_path, Reply::ok(other_build));
    server_.on(executable_path, Reply::ok(read_file(ALMAROQ_ARGS_RECORDER)));
    const fs::path bin = executable_.parent_path();
    // Root ignores permission bits, so for root the folder is made immutable instead. Everyone
    // else gets mode 0555.
    if (::geteuid() == 0) {
        if (!set_immutable(bin, true)) GTEST_SKIP() << "no immutable flag on this file system";
    } else {
        ::chmod(bin.c_str(), 0555);
    }
    start();
    until_downloaded();
    frame();
    // Write access is restored right after the frame, before any check runs, so the test folder is
    // writable again whatever the checks find.
    set_immutable(bin, false);
    ::chmod(bin.c_str(), 0755);
    EXPECT_EQ(app_->download_state.kind(), DownloadState::Kind::ReadOnly);
    EXPECT_EQ(labels(), std::vector<std::string>{"Error: read-only mode"});
    EXPECT_EQ(buttons(), std::vector<std::string>{"Proceed to launcher"});
    EXPECT_EQ(read_file(executable_), "the old build");
    // In read-only mode the download stays in the temp folder and nothing is logged.
    EXPECT_TRUE(fs::exists(dir_ / "tmp" / "new_launcher"));
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(context_->take_commands().empty());
}

TEST_F(UpdateScreen, AnotherReplacementFailureIsLoggedAndOffersTheLauncher) {
    server_.on(version_path, Reply::ok(other_build));
    server_.on(executable_path, Reply::ok(read_file(ALMAROQ_ARGS_RECORDER)));
    // An executable in a folder that does not exist makes replacement fail in a way other than
    // read-only. That ends as `DownloadFailed` with the downloaded bytes dropped and an error
    // logged.
    target_.executable = dir_ / "missing" / "Almaroq Launcher";
    start();
    until_downloaded();
    frame();
    EXPECT_EQ(app_->download_state.kind(), DownloadState::Kind::DownloadFailed);
    EXPECT_TRUE(app_->download_state.bytes().empty());
    EXPECT_EQ(labels(), std::vector<std::string>{"Error downloading update"});
    EXPECT_EQ(buttons(), std::vector<std::string>{"Proceed to launcher"});
    EXPECT_TRUE(log().starts_with("ERROR - Error replacing launcher:\n")) << log();
    EXPECT_TRUE(context_->take_commands().empty());
}

TEST_F(UpdateScreen, AFailedDownloadOffersTheLauncher) {
    server_.on(version_path, Reply::ok(other_build));
    // Here the version check succeeds but the download itself is refused, and the old executable
    // is left untouched.
    server_.on(executable_path, Reply::status_only(404));
    start();
    until_downloaded();
    EXPECT_EQ(app_->download_state.kind(), DownloadState::Kind::DownloadFailed);
    EXPECT_EQ(labels(), std::vector<std::string>{"Error downloading update"});
    EXPECT_EQ(buttons(), std::vector<std::string>{"Proceed to launcher"});
    EXPECT_EQ(read_file(executable_), "the old build");
}

}  // namespace
