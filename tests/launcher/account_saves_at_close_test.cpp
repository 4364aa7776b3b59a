// The account saves of the launcher state at a normal close: a save still queued
// when the window closes is finished before the state is gone, not during the
// process's static destruction, where what a seal uses may already be gone. The
// secret service is a bus that takes the connection and stays silent, so the save
// waits in its seal until the test hangs up.

#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "auth/account_store.hpp"
#include "shared/logs.hpp"
#include "support/account_store_read.hpp"
#include "support/silent_bus.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = launcher::auth::account_store;
using namespace std::chrono_literals;

TEST(AccountSavesAtClose, ASaveStillQueuedIsFinishedBeforeTheLauncherStateIsGone) {
    test_support::SilentBusSession session;
    shared::logs::init_logging(session.dir / "launcher.log");
    launcher::config::runtime_config::Config config;
    config.data_dir = (session.dir / "data").string();
    const fs::path file = session.dir / "data" / "auth_data.json";
    auto app = launcher::app::launcher_app::LauncherApp::create(
        config, std::make_shared<launcher::app::gui_context::RecordingGuiContext>(), false, {});
    ASSERT_TRUE(test_support::wait_for_account_store(app->auth_state));
    const auto save_state = app->auth_state.accounts.save_state;
    app->auth_state.accounts.record_account("offline", store::AuthData{"Steve", std::nullopt, {"u-1", "Steve"}},
                                            app->config);
    ASSERT_TRUE(session.bus.wait_for_client());

    // The bus hangs up once the test has looked, or after 3 seconds, which lets a
    // close through that waits for the save.
    std::atomic<bool> looked{false};
    std::thread hang_up([&] {
        for (int i = 0; i < 150 && !looked; ++i) std::this_thread::sleep_for(20ms);
        session.bus.close();
    });
    app.reset();
    const bool written = fs::exists(file) && test_support::read_file(file).find("\"Steve\"") != std::string::npos;
    const auto notice = save_state->notice();
    const bool refused = notice && notice->kind == store::StoreNotice::Kind::not_saved;
    looked = true;
    hang_up.join();
    EXPECT_TRUE(written || refused) << "the save still waited when the launcher state was gone";
}

}  // namespace

#endif
