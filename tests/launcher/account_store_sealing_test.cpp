// Sealing of the account store's tokens by the platform. On Linux, where the
// secret service answers but sealing fails (its key is damaged, its keyring is
// locked): a save is an error, logged without tokens, and the file on disk is left
// as it was; no token is ever written in clear there (a suite of its own: a key
// once read is kept for the process). On Windows, the user's data-protection
// service seals them.

#include "auth/account_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "shared/logs.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_file.hpp"

namespace {

using launcher::auth::account_store::AccountStore;
using launcher::auth::account_store::AuthData;
using launcher::auth::account_store::Config;

#ifdef _WIN32

TEST(AccountStoreSealing, TheDataProtectionServiceSealsAndWhatDoesNotOpenIsKept) {
    const test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    Config config;
    config.data_dir = (dir / "data").string();
    const auto file = dir / "data" / "auth_data.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string marker(launcher::auth::account_store::PROTECTED_TOKEN_MARKER);
    // Bytes that no data-protection service of this user sealed.
    const std::string foreign = R"("Foreign":{"access_token":")" + marker +
                                R"(AQAAANCMnd8BFdERjHoAwE/Cl+s=","refresh_token":null,"user_info":{"uuid":"u","username":"Foreign"}})";
    test_support::write_file(file, R"({"offline":{)" + foreign + "}}");

    AccountStore store = launcher::auth::account_store::load_account_store(config);
    EXPECT_FALSE(store.find_account("offline", "Foreign"));
    store.record_account("microsoft", AuthData{"mc-access", "ms-refresh", {"u-1", "Steve"}}, config);
    const std::string text = test_support::read_file(file);
    EXPECT_EQ(text.find("mc-access"), std::string::npos) << text;
    EXPECT_EQ(text.find("ms-refresh"), std::string::npos) << text;
    EXPECT_NE(text.find(foreign), std::string::npos) << text;

    const auto steve = launcher::auth::account_store::load_account_store(config).find_account("microsoft", "Steve");
    ASSERT_TRUE(steve);
    EXPECT_EQ(steve->auth_data.access_token, "mc-access");
    EXPECT_EQ(steve->auth_data.refresh_token, "ms-refresh");
}

// A file that another program holds without sharing (an antivirus, a backup tool)
// while the launcher starts is never replaced: while it is still held the save
// fails and leaves it as it is, and once it is let go the next save reads it again
// and keeps its accounts. One that the other program lets be renamed but not read
// is moved aside.
TEST(AccountStoreSealing, AFileHeldByAnotherProgramIsNeverReplaced) {
    using launcher::auth::account_store::StoreNotice;
    const test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    Config config;
    config.data_dir = (dir / "data").string();
    const auto file = dir / "data" / "auth_data.json";
    AccountStore two = launcher::auth::account_store::load_account_store(config);
    two.record_account("offline", AuthData{"Alex", std::nullopt, {"u-1", "Alex"}}, config);
    two.record_account("offline", AuthData{"Steve", std::nullopt, {"u-2", "Steve"}}, config);
    const std::string before = test_support::read_file(file);

    for (const bool let_go_before_save : {false, true}) {
        SCOPED_TRACE(let_go_before_save ? "let go before the save" : "held through the save");
        const int outcome = test_support::while_held(file, [&](const std::function<void()>& let_go) {
            AccountStore store = launcher::auth::account_store::load_account_store(config);
            if (!store.stored_accounts.empty() || !store.save_state->unread()) return 1;
            if (let_go_before_save) let_go();
            store.record_account("offline", AuthData{"Bob", std::nullopt, {"u-3", "Bob"}}, config);
            const auto notice = store.save_state->notice();
            if (let_go_before_save) return !notice && store.find_account("offline", "Alex") ? 0 : 2;
            return notice && notice->kind == StoreNotice::Kind::not_saved ? 0 : 3;
        });
        EXPECT_EQ(outcome, 0);
        if (!let_go_before_save) {
            EXPECT_EQ(test_support::read_file(file), before);
        }
    }
    std::filesystem::path aside = file;
    aside += ".bad";
    EXPECT_FALSE(std::filesystem::exists(aside));
    const AccountStore now = launcher::auth::account_store::load_account_store(config);
    for (const char* name : {"Alex", "Steve", "Bob"}) EXPECT_TRUE(now.find_account("offline", name)) << name;

    const std::string kept = test_support::read_file(file);
    const int outcome = test_support::while_unreadable(file, [&](const std::function<void()>&) {
        AccountStore store = launcher::auth::account_store::load_account_store(config);
        store.record_account("offline", AuthData{"Eve", std::nullopt, {"u-4", "Eve"}}, config);
        const auto notice = store.save_state->notice();
        return notice && notice->kind == StoreNotice::Kind::moved_aside ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(test_support::read_file(aside), kept);
    const AccountStore last = launcher::auth::account_store::load_account_store(config);
    EXPECT_TRUE(last.find_account("offline", "Eve"));
    EXPECT_FALSE(last.find_account("offline", "Alex"));
}

#else

TEST(AccountStoreSealingFails, ASaveIsAnErrorAndThePreviousFileStays) {
    test_support::PrivateSecretService service;
    ASSERT_TRUE(service.start()) << service.error();
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS='" + service.bus_address() + "' ";
    const std::string key = " xdg:schema org.almaroq.launcher.SealingKey purpose token-sealing-key";
    struct Case {
        const char* name;
        std::string command;  // makes the service refuse
    };
    const Case cases[] = {
        // A key that is no key: the service answers, the seal cannot be made.
        {"damaged key", "printf 'not-a-key' | " + bus + "secret-tool store --label=damaged" + key},
        // No key and a locked keyring: the service refuses to store a new one.
        {"locked keyring", bus + "secret-tool clear" + key + " && " + bus +
                               "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                               "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
                               ">/dev/null"},
    };
    const test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    Config config;
    config.data_dir = (dir / "data").string();
    const auto file = dir / "data" / "auth_data.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string before = R"({"offline":{"Old":{"access_token":"Old","refresh_token":null,"user_info":{"uuid":"u","username":"Old"}}}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(c.command.c_str()), 0);
        test_support::write_file(file, before);
        const std::size_t logged_before = test_support::read_file(dir / "launcher.log").size();

        AccountStore store = launcher::auth::account_store::load_account_store(config);
        store.record_account("telegram_https://tg.example", AuthData{"tg-secret-token", std::nullopt, {"u-1", "Steve"}},
                             config);
        EXPECT_TRUE(store.find_account("telegram_https://tg.example", "Steve")) << "kept in memory";
        EXPECT_EQ(test_support::read_file(file), before);
        const auto notice = store.save_state->notice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->kind, launcher::auth::account_store::StoreNotice::Kind::not_saved);

        const std::string log = test_support::read_file(dir / "launcher.log").substr(logged_before);
        EXPECT_NE(log.find("WARN - Failed to save accounts"), std::string::npos) << log;
        EXPECT_EQ(log.find("tg-secret-token"), std::string::npos) << log;
        EXPECT_EQ(log.find("Account tokens are not protected"), std::string::npos) << log;
    }
}

#endif  // _WIN32

}  // namespace
