// A desktop without a session bus: sealing reports that no secret service is
// available without starting a bus of its own (GIO would run "dbus-launch
// --autolaunch", a fork of the whole process) and without loading libsecret.
// A file of its own: the answer and the library stay for the process.

#ifndef _WIN32

#include "platform/data_protection.hpp"

#include <dlfcn.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(DataProtectionWithoutSessionBus, StartsNoBusAndLoadsNoSecretLibrary) {
    const test_support::TempDir dir;
    // A dbus-launch that leaves a mark when it runs, first on the search path.
    const fs::path bin = dir / "bin";
    const fs::path mark = dir / "dbus-launch-ran";
    fs::create_directories(bin);
    test_support::write_file(bin / "dbus-launch", "#!/bin/sh\n: > '" + mark.string() + "'\nexit 1\n");
    fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
    const test_support::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // A runtime folder without a bus socket in it.
    const test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    const test_support::ScopedEnv display("DISPLAY", std::nullopt);

    auto sealed = platform::protect_for_user("token");
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, platform::DataProtectionFailure::Kind::unavailable);

    EXPECT_FALSE(fs::exists(mark)) << "a session bus was started to look for the secret service";
    EXPECT_EQ(::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr) << "libsecret was loaded";
}

}  // namespace

#endif  // _WIN32
