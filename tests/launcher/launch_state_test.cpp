/*
 * Tests the launch panel by driving a real LauncherApp through a RecordingUi: each test sets
 * state, clicks a button by its label, draws frames with show_launch_panel and then reads
 * launch_state.status, the recorded items and the window commands. The fixture gives the app a
 * temp data folder holding a fake game jar and its library jar, the test JDK, an offline account
 * present in both the session and stored maps, version metadata and an up-to-date instance, so a
 * single click on "Launch" can start the game. Running the game and opening a folder finish on
 * other threads. The helper loops therefore draw a frame every 5 ms until the state settles,
 * giving up after 6000 tries. A click is set before the frame that acts on it.
 */
#include "app/launch_state.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "app/recording_ui.hpp"
#include "shared/logs.hpp"
#include "support/account_store_read.hpp"
#include "support/fake_game.hpp"
#include "support/jdk.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace gc = launcher::app::gui_context;
namespace ls = launcher::app::launch_state;
namespace vm = shared::version::version_metadata;
namespace is = launcher::version::instance_storage;
using launcher::app::auth_state::AccountStatus;
using launcher::app::java_state::JavaStatus;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using launcher::version::complete_version_metadata::CompleteVersionMetadata;
using namespace std::chrono_literals;

// INSTANCE keys the config maps, the metadata and the instances folder, and BACKEND is the auth
// backend id under which the account is stored.
constexpr const char* INSTANCE = "Pack";
constexpr const char* BACKEND = "offline";

// Wraps each text as a plain VariableArgument, keeping their order.
std::vector<vm::VariableArgument> plain(std::vector<std::string> texts) { return {texts.begin(), texts.end()}; }

// A launcher whose selected instance is up to date, has its Java and a fake game
// that does what "fake_game_mode" says, and whose offline account was refreshed.
class LaunchPanel : public testing::Test {
protected:
    // Builds a fresh app on each call. TheLaunchWaitsForAnInstanceAnAccountAndIdleTasks calls it
    // again for every case, which replaces app_ and ui_ over the same temp folder.
    void SetUp() override {
        ui_ = RecordingUi{};
        // Tests later search launcher.log for the WARN and ERROR lines that the panel writes.
        shared::logs::init_logging(dir_ / "launcher.log");
        launcher::app::services::Services services;
        // Records each requested folder and reports success, so tests can check which folder was
        // asked for without the system opening anything.
        services.open_folder = [this](const fs::path& folder) {
            opened_.push_back(folder);
            return true;
        };
        launcher::config::runtime_config::Config config;
        config.data_dir = data_.string();
        // Off here, so by default the window commands only restore the window. WithTheHideOption
        // turns it on in the app's own config.
        config.hide_launcher_after_launch = false;
        app_ = launcher::app::launcher_app::LauncherApp::create(std::move(config), context_, false, services);
        // The fixture stops if the account store never becomes ready, before the accounts are
        // filled in below.
        ASSERT_TRUE(test_support::wait_for_account_store(app_->auth_state));
        // Drops any manifest task started by create. TheLaunchWaitsFor shows that a running task
        // keeps the launch button disabled.
        app_->manifest_state.task.reset();
        // The running game is polled every 10 ms, so until_game_ends sees its exit after a few
        // frames.
        app_->launch_state.watch_interval = 10ms;

        const auto& jars = test_support::fake_game_jars();
        // The jars go where the metadata points: the client jar under versions/<id>/<id>.jar for
        // root id "fake", and the library in Maven layout for org.example:greeter:1.0.
        test_support::copy_over(jars.game, data_ / "versions/fake/fake.jar");
        test_support::copy_over(jars.library, data_ / "libraries/org/example/greeter/1.0/greeter-1.0.jar");
        fs::create_directories(instance_dir());
        // By default the fake game exits with code 0, the case that returns the panel to Idle.
        mode("exit 0");

        // A reference to the config the app holds and the panel reads on every frame, not the one
        // moved into create.
        auto& config_ = app_->config;
        config_.selected_instance_name = INSTANCE;
        config_.java_paths[INSTANCE] = test_support::test_jdk().java.string();
        config_.xmx[INSTANCE] = "128M";
        config_.auth_profiles[INSTANCE] = {.auth_backend_id = BACKEND, .username = "Steve"};
        launcher::auth::auth_provider::AuthData account;
        account.access_token = "Steve";
        account.user_info = {.uuid = "0123abcd-0000-1111-2222-333344445555", .username = "Steve"};
        // An account in session_accounts counts as refreshed, and clearing that map is how the
        // tests make the launch wait for the account.
        app_->auth_state.accounts.session_accounts[BACKEND]["Steve"] = account;
        app_->auth_state.accounts.stored_accounts[BACKEND]["Steve"] = account;
        app_->auth_state.account_status = AccountStatus::Ready;

        vm::VersionMetadata root;
        root.id = "fake";
        // An asset index is required: the launch tests show that a chain without one fails with
        // "Missing asset index".
        root.asset_index = shared::version::asset_metadata::AssetIndex{.id = "5"};
        root.main_class = std::string(test_support::FAKE_GAME_MAIN_CLASS);
        root.libraries.emplace_back();
        root.libraries.back().name = "org.example:greeter:1.0";
        root.arguments = vm::Arguments{.game = plain({"--username", "${auth_player_name}"}),
                                       .jvm = plain({"-cp", "${classpath}"})};
        auto metadata = std::make_shared<CompleteVersionMetadata>();
        metadata->instance_name = INSTANCE;
        // The chain has a single version, so the root also carries the main class and every
        // argument.
        metadata->version_chain = {std::move(root)};
        app_->metadata_state.metadata[INSTANCE] = metadata;
        shared::version::version_manifest::VersionInfo info;
        info.id = "fake";
        info.name = INSTANCE;
        // An UpToDate instance and an Installed Java make the button read "Launch" rather than
        // "Download and launch".
        app_->instance_storage.local_instances.push_back({info, is::InstanceStatus::UpToDate});
        app_->java_state.status = JavaStatus::Installed;
    }

    fs::path instance_dir() const { return data_ / "instances" / INSTANCE; }
    // Writes the fake game's behaviour into the instance folder. It must be written before the
    // click that starts the game.
    void mode(std::string_view m) { test_support::write_fake_game_mode(instance_dir(), m); }

    // Each frame starts a new recording and then draws the panel, which acts on pending clicks and
    // takes the results of finished tasks.
    void frame() {
        ui_.begin_frame();
        ls::show_launch_panel(*app_, ui_, context_);
    }

    // Draws frames until the logs folder request has been answered and taken (bounded).
    bool until_folder_answered() {
        // Bounded at 6000 frames with 5 ms sleeps, which is about 30 s plus drawing time.
        for (int i = 0; i < 6000; ++i) {
            frame();
            // The task is emptied once a frame has taken its answer.
            if (!app_->launch_state.logs_folder.task) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Draws frames until the game has ended and its result was taken (bounded).
    void until_game_ends() {
        for (int i = 0; i < 6000; ++i) {
            frame();
            // Both conditions are needed: the watch task must be gone and the status must have
            // left GameRunning, meaning the exit result was taken.
            if (!app_->launch_state.game_watch_task &&
                !std::holds_alternative<ls::GameRunning>(app_->launch_state.status)) {
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        // FAIL returns only from this helper; the test is marked failed and its caller continues.
        FAIL() << "the game did not end";
    }

    // Finds the launch button by its Large style instead of its text, because the text changes
    // ("Launch", "Launch (Offline)", "Cancel launch", "Download and launch"). Returns null when no
    // such button was drawn in the last frame, as happens while the game runs.
    const launcher::app::recording_ui::Item* launch_button() const {
        for (const auto& item : ui_.items()) {
            if (item.kind == ItemKind::Button && item.style == launcher::app::ui::TextStyle::Large) return &item;
        }
        return nullptr;
    }

    test_support::TempDir dir_;
    // Members initialise in declaration order, so dir_ exists before data_ and data_home_ build on
    // it.
    fs::path data_ = dir_ / "data";
    // Points the data-home variable into the temp folder for the fixture's lifetime.
    test_support::ScopedEnv data_home_{test_support::data_home_variable, (dir_ / "home").string()};
    // Shared with the app, which records window commands into it; take_commands reads them back.
    std::shared_ptr<gc::RecordingGuiContext> context_ = std::make_shared<gc::RecordingGuiContext>();
    std::vector<fs::path> opened_;
    RecordingUi ui_;
    std::unique_ptr<launcher::app::launcher_app::LauncherApp> app_;
};

TEST_F(LaunchPanel, AGameThatExitsWithZeroGivesTheWindowBackAndLeavesTheScreenIdle) {
    ui_.click("Launch");
    // A single frame after the click is enough to start the game.
    frame();
    ASSERT_TRUE(std::holds_alternative<ls::GameRunning>(app_->launch_state.status));
    until_game_ends();
    EXPECT_TRUE(std::holds_alternative<ls::Idle>(app_->launch_state.status));
    // Without the hide option the window only gets its usual look back.
    EXPECT_EQ(context_->take_commands(),
              (std::vector<gc::WindowCommand>{gc::SetDecorations{true}, gc::SetInnerSize{670, 450}}));
    EXPECT_EQ(launch_button()->text, "Launch");
}

TEST_F(LaunchPanel, WithTheHideOptionTheWindowHidesAndTheLauncherEndsAfterExitZero) {
    // With hide on, the window loses its decorations and shrinks to 0×0 at launch, is restored
    // after the exit, and only then is the process told to exit with 0.
    app_->config.hide_launcher_after_launch = true;
    ui_.click("Launch");
    until_game_ends();
    EXPECT_EQ(context_->take_commands(),
              (std::vector<gc::WindowCommand>{gc::SetDecorations{false}, gc::SetInnerSize{0, 0},
                                              gc::SetDecorations{true}, gc::SetInnerSize{670, 450},
                                              gc::ExitProcess{0}}));
}

TEST_F(LaunchPanel, ANonZeroExitShowsItsCodeAndOpensTheLogsFolder) {
    // A non-zero exit with hide on checks that the window restores but the launcher stays open.
    mode("exit 3");
    app_->config.hide_launcher_after_launch = true;
    ui_.click("Launch");
    until_game_ends();
    const auto* status = std::get_if<ls::ExitedWithCode>(&app_->launch_state.status);
    ASSERT_NE(status, nullptr);
    // If this check fails, the game's launch log is printed to show why it exited.
    EXPECT_EQ(status->code, "3") << test_support::read_file(data_ / "logs" / "latest_minecraft_launch.log");
    // Not the end of the launcher: only a clean exit ends it.
    for (const auto& command : context_->take_commands()) EXPECT_FALSE(std::holds_alternative<gc::ExitProcess>(command));
    ui_.click("Open logs folder");
    // This frame shows the exit code and sends the open request to another thread.
    frame();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Process exited with code: 3"));
    // The system is asked off the window's thread; its answer is taken at a later frame.
    ASSERT_TRUE(until_folder_answered());
    EXPECT_EQ(opened_, std::vector<fs::path>{data_ / "logs"});
    EXPECT_TRUE(fs::exists(data_ / "logs" / "latest_minecraft_launch.log"));
    // A successful open shows no failure line.
    EXPECT_FALSE(ui_.find(ItemKind::Label, "Could not open " + (data_ / "logs").string()));
}

TEST_F(LaunchPanel, ALogsFolderThatCannotBeOpenedShowsWhichFolderItWas) {
    // Every open request fails.
    app_->services.open_folder = [](const fs::path&) { return false; };
    mode("exit 3");
    ui_.click("Launch");
    until_game_ends();
    ui_.click("Open logs folder");
    frame();
    ASSERT_TRUE(until_folder_answered());
    // The failure line is drawn in the frame after the one that took the answer.
    frame();
    const auto* line = ui_.find(ItemKind::Label, "Could not open " + (data_ / "logs").string());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(ui_.find(ItemKind::Button, "Open logs folder"));
    // The failure is also logged as a warning that names the folder.
    EXPECT_NE(test_support::read_file(dir_ / "launcher.log").find("WARN - Could not open the folder " + (data_ / "logs").string()),
              std::string::npos);
}

TEST_F(LaunchPanel, KillingTheGameShowsExitCodeOne) {
    // In "sleep" mode the game runs until it is killed.
    mode("sleep");
    ui_.click("Launch");
    frame();
    // The second frame draws the running state, and the launch button is not drawn while the game
    // runs.
    frame();
    ASSERT_TRUE(ui_.find(ItemKind::Label, "Running..."));
    EXPECT_FALSE(launch_button());
    ui_.click("Kill Minecraft");
    until_game_ends();
    const auto* status = std::get_if<ls::ExitedWithCode>(&app_->launch_state.status);
    ASSERT_NE(status, nullptr);
    // A killed game reads as exit code 1, as KilledGameReportsOne shows for launch_game itself.
    EXPECT_EQ(status->code, "1");
}

TEST_F(LaunchPanel, AFailedLaunchShowsTheErrorAndIsNotRetriedByItself) {
    // A Java path that does not exist makes the start itself fail.
    app_->config.java_paths[INSTANCE] = (dir_ / "no-java").string();
    // Queues the launch directly, as an automatic launch would, instead of through a click.
    app_->launch_state.launch_pending = true;
    app_->launch_state.pending_instance = INSTANCE;
    app_->launch_state.auto_launch = true;
    frame();
    EXPECT_TRUE(std::holds_alternative<ls::LaunchFailed>(app_->launch_state.status));
    // Both flags are cleared after the failure, so the following frames do not start the launch
    // again.
    EXPECT_FALSE(app_->launch_state.launch_pending);
    EXPECT_FALSE(app_->launch_state.auto_launch);
    frame();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Error launching"));
    EXPECT_TRUE(launch_button()->enabled);
    EXPECT_NE(test_support::read_file(dir_ / "launcher.log").find("Error launching Minecraft:\n"), std::string::npos);
}

// Folders that cannot be made are failures of that launch or that request; the
// window goes on and the button can be pressed again.
TEST_F(LaunchPanel, ALogsFolderThatIsAFileFailsTheLaunchAndTheWindowGoesOn) {
    // A file where the logs folder should be makes creating that folder fail during the launch.
    test_support::write_file(data_ / "logs", "a file, not a folder");
    ui_.click("Launch");
    frame();
    EXPECT_TRUE(std::holds_alternative<ls::LaunchFailed>(app_->launch_state.status));
    frame();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Error launching"));
    EXPECT_TRUE(launch_button()->enabled);
    EXPECT_NE(test_support::read_file(dir_ / "launcher.log")
                  .find("ERROR - Error launching Minecraft:\nFailed to create directory\n\nCaused by:\n    "),
              std::string::npos);

    // With the file gone, the same button starts the game normally.
    fs::remove(data_ / "logs");
    ui_.click("Launch");
    frame();
    EXPECT_TRUE(std::holds_alternative<ls::GameRunning>(app_->launch_state.status));
    until_game_ends();
}

// After the game ends, the data folder is changed. The open request builds the logs path from the
// config as it is then, not from the one used at launch.
TEST_F(LaunchPanel, ALogsFolderThatCannotBeMadeWhenOpenedShowsTheFailure) {
    mode("exit 3");
    ui_.click("Launch");
    until_game_ends();
    ASSERT_TRUE(std::holds_alternative<ls::ExitedWithCode>(app_->launch_state.status));
    // The data folder the settings now name lies below a file.
    test_support::write_file(dir_ / "file", "a file, not a folder");
    const fs::path unmakeable = dir_ / "file" / "data";
    app_->config.data_dir = unmakeable.string();
    ui_.click("Open logs folder");
    frame();
    frame();
    // open_folder is never reached, because the folder could not be made first.
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Could not open " + (unmakeable / "logs").string()));
    EXPECT_TRUE(ui_.find(ItemKind::Button, "Open logs folder"));
    EXPECT_NE(test_support::read_file(dir_ / "launcher.log").find("ERROR - Failed to open logs folder:\n"),
              std::string::npos);
}

TEST_F(LaunchPanel, AnAccountWithoutConnectionLaunchesOffline) {
    // No session account and an Offline status: the button still launches, marked offline.
    app_->auth_state.accounts.session_accounts.clear();
    app_->auth_state.account_status = AccountStatus::Offline;
    frame();
    ASSERT_TRUE(launch_button());
    EXPECT_EQ(launch_button()->text, "Launch (Offline)");
    EXPECT_TRUE(launch_button()->enabled);
}

// Each case rebuilds the app and spoils one condition. Neither a click nor auto_launch may then
// start anything: the button is disabled, the status stays Idle and auto_launch stays set for a
// later frame.
TEST_F(LaunchPanel, TheLaunchWaitsForAnInstanceAnAccountAndIdleTasks) {
    struct Case {
        const char* name;
        std::function<void(launcher::app::launcher_app::LauncherApp&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no metadata", [](auto& app) { app.metadata_state.metadata.clear(); }},
        {"account not refreshed", [](auto& app) { app.auth_state.accounts.session_accounts.clear(); }},
        {"no profile", [](auto& app) { app.config.auth_profiles.clear(); }},
        {"a task runs",
         [](auto& app) {
             // A manifest task that returns only when asked to stop, so it is still running during
             // the frame.
             app.manifest_state.task.emplace(
                 *app.runtime,
                 [](std::stop_token stop) -> launcher::app::manifest_state::ManifestFetchResult {
                     while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                     return {};
                 },
                 [] {}, [](shared::Error) { return launcher::app::manifest_state::ManifestFetchResult{}; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.spoil(*app_);
        app_->launch_state.auto_launch = true;
        ui_.click("Launch");
        frame();
        ASSERT_TRUE(launch_button());
        EXPECT_FALSE(launch_button()->enabled);
        EXPECT_TRUE(app_->launch_state.auto_launch);
        EXPECT_TRUE(std::holds_alternative<ls::Idle>(app_->launch_state.status));
    }
}

TEST_F(LaunchPanel, TheCommandLineLaunchFiresOnceInTheFirstEnabledFrame) {
    // At the first frame the account is not refreshed, so auto_launch waits. Once the session
    // account is copied in, the next frame launches and clears auto_launch.
    app_->auth_state.accounts.session_accounts.clear();
    app_->launch_state.auto_launch = true;
    frame();
    EXPECT_TRUE(app_->launch_state.auto_launch);
    app_->auth_state.accounts.session_accounts = app_->auth_state.accounts.stored_accounts;
    frame();
    EXPECT_FALSE(app_->launch_state.auto_launch);
    ASSERT_TRUE(std::holds_alternative<ls::GameRunning>(app_->launch_state.status));
    until_game_ends();
    // An exit with code 0 leaves the panel Idle.
    frame();
    EXPECT_TRUE(std::holds_alternative<ls::Idle>(app_->launch_state.status));
}

TEST_F(LaunchPanel, DownloadAndLaunchStartsWhatIsMissingAndCancelStopsIt) {
    // With Java missing and the instance Outdated, the button offers "Download and launch".
    // Clicking it starts the Java download and the instance sync together and marks the launch
    // pending.
    app_->java_state.status = JavaStatus::NotInstalled;
    // Nothing answers at the catalogue's address.
    app_->java_state.download_options.catalogue_url = "http://127.0.0.1:9";
    // back() is the only instance, added in SetUp.
    app_->instance_storage.local_instances.back().status = is::InstanceStatus::Outdated;
    frame();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Java 8 not installed"));
    ui_.click("Download and launch");
    frame();
    EXPECT_TRUE(app_->launch_state.launch_pending);
    EXPECT_TRUE(app_->java_state.download_task);
    EXPECT_TRUE(app_->instance_sync_state.task);
    // The frame after the click shows the progress both as a label in the panel and as a separate
    // window.
    frame();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Downloading Java..."));
    EXPECT_TRUE(ui_.find(ItemKind::Window, "Downloading Java..."));
    ASSERT_TRUE(launch_button());
    EXPECT_EQ(launch_button()->text, "Cancel launch");
    ui_.click("Cancel launch");
    // Cancelling clears launch_pending, and the following frame gives the button its earlier text
    // back.
    frame();
    EXPECT_FALSE(app_->launch_state.launch_pending);
    frame();
    EXPECT_EQ(launch_button()->text, "Download and launch");
}

}  // namespace
