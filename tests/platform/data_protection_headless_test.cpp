// A machine where no secret service answers: sealing reports that it is not
// available, promptly, instead of failing in some other way or waiting.

#ifndef _WIN32

#include "platform/data_protection.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(DataProtectionWithoutSecretService, ReportsUnavailable) {
    const test_support::TempDir dir;
    const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    const test_support::ScopedEnv display("DISPLAY", std::nullopt);

    auto sealed = platform::protect_for_user("token");
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, platform::DataProtectionFailure::Kind::unavailable);

    // A value sealed elsewhere cannot be opened here either.
    auto opened = platform::unprotect_for_user(std::string(1, '\x01') + std::string(40, 'a'));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, platform::DataProtectionFailure::Kind::unavailable);
}

}  // namespace

#endif  // _WIN32
