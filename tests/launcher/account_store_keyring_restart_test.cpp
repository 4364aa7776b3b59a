// A keyring daemon restarted while the launcher runs: the save after the restart
// asks the service again and seals with the new daemon, and never writes a token
// in clear because the daemon that answered before is gone. A file of its own: the
// secret service's answers are kept for the process.

#ifndef _WIN32

#include "auth/account_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/logs.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using launcher::auth::account_store::AuthData;
using launcher::auth::account_store::StoreNotice;

TEST(AccountStoreKeyringRestart, TheSaveAfterARestartSealsWithTheNewKeyringNeverInClear) {
    test_support::PrivateSecretService service;
    ASSERT_TRUE(service.start()) << service.error();
    // A new keyring holds no key; locked, it refuses to store one.
    const std::string lock = "DBUS_SESSION_BUS_ADDRESS='" + service.bus_address() +
                             "' dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                             "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                             "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null";
    ASSERT_EQ(std::system(lock.c_str()), 0);

    const test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    launcher::auth::account_store::Config config;
    config.data_dir = (dir / "data").string();
    const auto file = dir / "data" / "auth_data.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string before =
        R"({"offline":{"Old":{"access_token":"Old","refresh_token":null,"user_info":{"uuid":"u","username":"Old"}}}})";
    test_support::write_file(file, before);
    const std::string backend = "telegram_https://tg.example";

    auto store = launcher::auth::account_store::load_account_store(config);
    store.record_account(backend, AuthData{"tg-token-locked", std::nullopt, {"u-1", "Steve"}}, config);
    ASSERT_EQ(test_support::read_file(file), before);
    const auto refused = store.save_state->notice();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, StoreNotice::Kind::not_saved);

    ASSERT_TRUE(service.restart_keyring()) << service.error();
    store.record_account(backend, AuthData{"tg-token-restarted", std::nullopt, {"u-1", "Steve"}}, config);
    const std::string text = test_support::read_file(file);
    EXPECT_EQ(text.find("tg-token-restarted"), std::string::npos) << text;
    EXPECT_NE(text.find(launcher::auth::account_store::PROTECTED_TOKEN_MARKER), std::string::npos) << text;
    const std::string log = test_support::read_file(dir / "launcher.log");
    EXPECT_EQ(log.find("Account tokens are not protected"), std::string::npos) << log;

    const auto steve = launcher::auth::account_store::load_account_store(config).find_account(backend, "Steve");
    ASSERT_TRUE(steve);
    EXPECT_EQ(steve->auth_data.access_token, "tg-token-restarted");
}

}  // namespace

#endif  // _WIN32
