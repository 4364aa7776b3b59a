// Background saves of the account store: with a session bus that takes the
// connection and never answers (sealing then waits up to the secret-service limit),
// saving returns at once, and the saves are written in order once the bus gives up.
// The bus is not asked at all before a token is to be sealed or opened: a desktop
// whose keyring would prompt for a new password shows nothing at start.

#ifndef _WIN32

#include "auth/account_store.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/auth_state.hpp"
#include "shared/logs.hpp"
#include "support/account_store_read.hpp"
#include "support/silent_bus.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = launcher::auth::account_store;
using store::AccountStore;
using store::AuthData;

TEST(AccountStoreBackgroundSaves, ASaveReturnsWhileTheSecretServiceHangsAndLandsInOrderAfterwards) {
    test_support::SilentBusSession session;
    shared::logs::init_logging(session.dir / "launcher.log");
    store::Config config;
    config.data_dir = (session.dir / "data").string();
    const fs::path file = session.dir / "data" / "auth_data.json";

    // A start with a file of plain tokens, and a save that has no token to seal.
    test_support::write_file(
        file, R"({"offline":{"Old":{"access_token":"Old","refresh_token":null,"user_info":{"uuid":"u-0","username":"Old"}}}})");
    {
        launcher::app::background_task::Runtime runtime;
        auto state = launcher::app::auth_state::make_auth_state(nullptr, config, runtime);
        ASSERT_TRUE(test_support::wait_for_account_store(state));
    }
    AccountStore accounts = store::load_account_store(config);
    accounts.background_saves = true;
    accounts.remove_account("offline", "Old", config);
    store::wait_for_background_saves();
    EXPECT_FALSE(session.bus.has_client()) << "the secret service was asked with no token to seal or open";

    accounts.record_account("offline", AuthData{"Steve", std::nullopt, {"u-1", "Steve"}}, config);
    ASSERT_TRUE(session.bus.wait_for_client());
    accounts.record_account("offline", AuthData{"Alex", std::nullopt, {"u-2", "Alex"}}, config);
    accounts.remove_account("offline", "Steve", config);
    // Every call came back while the key lookup still waits on the session.bus.
    EXPECT_EQ(test_support::read_file(file), "{}");

    session.bus.close();
    store::wait_for_background_saves();
    // The last save is the one on disk: tokens as they are, without a service.
    const AccountStore loaded = store::load_account_store(config);
    ASSERT_TRUE(loaded.stored_accounts.contains("offline"));
    EXPECT_EQ(loaded.stored_accounts.at("offline").size(), 1U);
    EXPECT_EQ(loaded.stored_accounts.at("offline").at("Alex").access_token, "Alex");
}

}  // namespace

#endif
