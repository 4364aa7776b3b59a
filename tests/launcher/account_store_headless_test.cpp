// The account store on a machine where no secret service answers: tokens are
// written as they are, owner-only, with one warning, and read back.

#ifndef _WIN32

#include "auth/account_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using launcher::auth::account_store::AccountStore;
using launcher::auth::account_store::AuthData;

TEST(AccountStoreWithoutProtection, WritesPlainTokensOwnerOnlyAndWarnsOnce) {
    const test_support::TempDir dir;
    // The session bus points at a path under the temporary directory, so the store's lookup of a
    // secret service cannot reach the user's real keyring.
    const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    // Passing nullopt leaves DISPLAY without a value while this guard lives, as on a headless
    // machine.
    const test_support::ScopedEnv display("DISPLAY", std::nullopt);
    shared::logs::init_logging(dir / "launcher.log");
    launcher::auth::account_store::Config config;
    config.data_dir = (dir / "data").string();

    AccountStore store;
    // Two records mean two saves; the warning check below depends on the second save not logging
    // it again.
    store.record_account("telegram_https://tg.example", AuthData{"tg-token", std::nullopt, {"u-1", "Steve"}}, config);
    store.record_account("offline", AuthData{"Alex", std::nullopt, {"u-2", "Alex"}}, config);

    const auto file = dir / "data" / "auth_data.json";
    const std::string text = test_support::read_file(file);
    // The token is found verbatim, not behind a protected-token marker.
    EXPECT_NE(text.find(R"("access_token":"tg-token")"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The 0777 mask drops the file-type bits; 0600 is read and write for the owner, nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    const std::string log = test_support::read_file(dir / "launcher.log");
    const std::string warning = "Account tokens are not protected on this machine";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    // When the first and last occurrence share an offset, the warning appears exactly once despite
    // both saves.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "one warning per run";

    // A fresh load from disk, not the store in memory, shows that the plain token reads back.
    const auto found = launcher::auth::account_store::load_account_store(config).find_account(
        "telegram_https://tg.example", "Steve");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->auth_data.access_token, "tg-token");
}

}  // namespace

#endif  // _WIN32
