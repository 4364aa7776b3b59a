// The account store is read off the window's thread: a keyring that does not
// answer (an unlock prompt nobody answers) holds neither the launcher state nor its
// first frame. Until the file is read the account panel offers no account and
// starts no login, and nothing launches; then the accounts land in the panel. The
// secret service is a bus that takes the connection and stays silent until the test
// hangs up.

#ifndef _WIN32

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "app/recording_ui.hpp"
#include "auth/account_store.hpp"
#include "shared/logs.hpp"
#include "support/silent_bus.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = launcher::app::launcher_app;
namespace is = launcher::version::instance_storage;
using launcher::app::auth_state::AccountStatus;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using namespace std::chrono_literals;

TEST(AccountStoreLoad, AKeyringThatDoesNotAnswerHoldsNoFrame) {
    test_support::SilentBusSession session;
    shared::logs::init_logging(session.dir / "launcher.log");
    launcher::config::runtime_config::Config config;
    config.data_dir = (session.dir / "data").string();
    config.selected_instance_name = "Pack";
    config.auth_profiles["Pack"] = {.auth_backend_id = "offline", .username = "Alex"};
    // Alex in plain; Steve sealed, whose opening asks the secret service for the key.
    const std::string marker(launcher::auth::account_store::PROTECTED_TOKEN_MARKER);
    test_support::write_file(
        session.dir / "data" / "auth_data.json",
        R"({"offline":{"Alex":{"access_token":"Alex","refresh_token":null,"user_info":{"uuid":"u-1","username":"Alex"}},)"
        R"("Steve":{"access_token":")" + marker +
            R"(AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","refresh_token":null,"user_info":{"uuid":"u-2","username":"Steve"}}}})");

    auto context = std::make_shared<launcher::app::gui_context::RecordingGuiContext>();
    auto app = la::LauncherApp::create(config, context, false, {});
    auto metadata = std::make_shared<launcher::version::complete_version_metadata::CompleteVersionMetadata>();
    metadata->instance_name = "Pack";
    metadata->version_chain.emplace_back();
    metadata->extra_metadata.emplace();
    metadata->extra_metadata->auth_backend = shared::version::extra_version_metadata::OfflineAuthBackend{};
    app->metadata_state.metadata["Pack"] = metadata;
    shared::version::version_manifest::VersionInfo info;
    info.id = "1.20.1";
    info.name = "Pack";
    app->instance_storage.local_instances.push_back({info, is::InstanceStatus::Outdated});

    RecordingUi ui;
    const auto frame = [&] {
        ui.begin_frame();
        la::show_top_bar(*app, ui, context);
        la::show_main_panel(*app, ui, context);
    };
    // The reading asks the keyring, which says nothing; the frame is drawn all the same.
    ASSERT_TRUE(session.bus.wait_for_client());
    frame();
    EXPECT_FALSE(app->auth_state.accounts.find_account("offline", "Alex")) << "the first frame waited for the file";
    // The choice as it stands, and nothing to do with it yet.
    ASSERT_TRUE(ui.find(ItemKind::Combo, "account"));
    EXPECT_EQ(ui.find(ItemKind::Combo, "account")->text, "Alex (Authorizing...)");
    EXPECT_FALSE(ui.find(ItemKind::Selectable, "Alex"));
    EXPECT_FALSE(ui.find(ItemKind::Button, "account_remove")->enabled);
    EXPECT_FALSE(ui.find(ItemKind::Button, "account_add")->enabled);
    EXPECT_FALSE(ui.find(ItemKind::Button, "Download and launch")->enabled);
    ui.click("refresh");
    frame();
    frame();
    EXPECT_FALSE(app->auth_state.login_task);
    EXPECT_EQ(app->config.auth_profiles.at("Pack").username, "Alex");

    // The keyring is gone: Steve stays sealed in the file, Alex lands and is refreshed.
    session.bus.close();
    for (int i = 0; i < 2000 && app->auth_state.account_status != AccountStatus::Ready; ++i) {
        frame();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(app->auth_state.account_status, AccountStatus::Ready);
    frame();
    EXPECT_EQ(ui.find(ItemKind::Combo, "account")->text, "Alex");
    EXPECT_TRUE(ui.find(ItemKind::Button, "account_remove")->enabled);
    EXPECT_TRUE(app->auth_state.accounts.find_account("offline", "Alex")->refreshed_this_run);
    EXPECT_TRUE(app->auth_state.accounts.unopened_accounts.at("offline").contains("Steve"));
    launcher::auth::account_store::wait_for_background_saves();
}

}  // namespace

#endif
