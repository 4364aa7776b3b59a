// The player's whole road, frame by frame with the recording Ui, against the
// demonstration mirror on a loopback port: the catalogue's one instance is picked,
// an offline account is added, the instance is synchronised, its Java is found, and
// the launch starts the fake game, hides the window, and brings it back with the
// game's exit code when it ends.

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/instance_sync_state.hpp"
#include "app/launch_state.hpp"
#include "app/metadata_state.hpp"
#include "support/app_fixture.hpp"
#include "support/demo_mirror.hpp"
#include "support/fake_game.hpp"
#include "support/jdk.hpp"

namespace {

namespace app = launcher::app;
namespace gc = launcher::app::gui_context;
namespace ls = launcher::app::launch_state;
using app::auth_state::AccountStatus;
using app::java_state::JavaStatus;
using app::recording_ui::ItemKind;
using launcher::version::instance_storage::InstanceStatus;
using ::testing::Contains;

class DemoRoad : public test_support::AppFixture {
protected:
    DemoRoad() {
        services_.endpoints = mirror_.endpoints();
        const std::string instance(test_support::DemoMirror::instance_name);
        // The machine's JDK is the instance's Java; a small heap keeps the game light.
        config_.java_paths[instance] = test_support::test_jdk().java.string();
        config_.xmx[instance] = "128M";
    }

    void panel() {
        app::launcher_app::show_top_bar(*app_, ui_, context_);
        app::launcher_app::show_main_panel(*app_, ui_, context_);
    }
    bool until(const std::function<bool()>& done, int max_frames = 2000) {
        return frames_until([this] { panel(); }, done, max_frames);
    }
    bool shows(ItemKind kind, std::string_view text) const { return find(kind, text) != nullptr; }
    InstanceStatus instance_status() const {
        for (const auto& local : app_->instance_storage.local_instances) {
            if (local.version_info.display_name() == test_support::DemoMirror::instance_name) return local.status;
        }
        return InstanceStatus::Missing;
    }

    test_support::DemoMirror mirror_{0, "exit 3"};
    // No secret service: tokens are kept as they are, at once.
    test_support::ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
};

TEST_F(DemoRoad, SignInSyncLaunchAndSeeTheExitLine) {
    start();
    app_->launch_state.watch_interval = std::chrono::milliseconds(10);

    // The lone catalogue instance is selected and its documents come in.
    ASSERT_TRUE(until([this] { return app_->metadata_state.status == app::metadata_state::MetadataStatus::Loaded; }));
    EXPECT_EQ(app_->config.selected_instance_name, "Demo");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Button, "Add offline account"); }));
    // Not synchronised and no account: nothing to launch with yet.
    ASSERT_TRUE(find(ItemKind::Button, "Download and launch"));
    EXPECT_FALSE(find(ItemKind::Button, "Download and launch")->enabled);

    ui_.click("Add offline account");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Window, "auth_nickname"); }));
    ui_.type("nickname", "Steve");
    ui_.click("Add account");
    ASSERT_TRUE(until([this] { return app_->auth_state.account_status == AccountStatus::Ready; }));
    EXPECT_EQ(app_->config.auth_profiles.at("Demo").username, "Steve");

    ui_.click("Sync instance");
    ASSERT_TRUE(until([this] {
        return !app_->instance_sync_state.task && instance_status() == InstanceStatus::UpToDate &&
               shows(ItemKind::Label, "Instance up-to-date");
    }));
    // The game's files, its library, the assets and the included mode file are in place.
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "versions/demo-1.0/demo-1.0.jar"));
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "libraries/org/example/greeter/1.0/greeter-1.0.jar"));
    EXPECT_EQ(test_support::read_file(data_dir() / "instances/Demo/fake_game_mode"), "exit 3\n");
    // Two objects, each in the folder of its digest's first two characters.
    EXPECT_EQ(test_support::paths_below(data_dir() / "assets/objects").size(), 4u);

    ASSERT_TRUE(until([this] { return app_->java_state.status == JavaStatus::Installed; }));
    EXPECT_EQ(app_->config.java_paths.at("Demo"), test_support::test_jdk().java.string());
    ASSERT_TRUE(until([this] {
        const auto* launch = find(ItemKind::Button, "Launch");
        return launch && launch->enabled;
    }));
    (void)context_->take_commands();

    ui_.click("Launch");
    ASSERT_TRUE(until([this] { return std::holds_alternative<ls::GameRunning>(app_->launch_state.status); }));
    ASSERT_TRUE(until(
        [this] {
            return !app_->launch_state.game_watch_task &&
                   !std::holds_alternative<ls::GameRunning>(app_->launch_state.status);
        },
        6000));
    const auto* exited = std::get_if<ls::ExitedWithCode>(&app_->launch_state.status);
    ASSERT_NE(exited, nullptr);
    EXPECT_EQ(exited->code, "3");
    frame([this] { panel(); });
    EXPECT_TRUE(shows(ItemKind::Label, "Process exited with code: 3"));
    EXPECT_TRUE(shows(ItemKind::Button, "Open logs folder"));
    // Hidden for the game, given back when it ended; not ended itself (the exit was not clean).
    EXPECT_EQ(context_->take_commands(),
              (std::vector<gc::WindowCommand>{gc::SetDecorations{false}, gc::SetInnerSize{0, 0},
                                              gc::SetDecorations{true}, gc::SetInnerSize{670, 450}}));

    // The game ran with the account's name and the library on its class path.
    const auto report = test_support::read_fake_game_report(data_dir() / "instances/Demo");
    ASSERT_TRUE(report);
    EXPECT_THAT(report->args, Contains("Steve"));
    EXPECT_EQ(report->greeting, test_support::FAKE_GAME_GREETING);
    // The library came from the library repository address, once.
    EXPECT_EQ(mirror_.server().count("/libraries/org/example/greeter/1.0/greeter-1.0.jar"), 1u);
}

}  // namespace
