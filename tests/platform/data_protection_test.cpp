// Sealing with a key held by a real secret service: a private session bus with
// gnome-keyring on it, started by the test.

#ifndef _WIN32

#include "platform/data_protection.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/secret_service.hpp"

namespace {

class DataProtection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new test_support::PrivateSecretService();
        if (!service_->start()) FAIL() << service_->error();
    }
    // The service is left running: it ends with the process, after every
    // connection to its bus is gone.
    static test_support::PrivateSecretService* service_;
};

test_support::PrivateSecretService* DataProtection::service_ = nullptr;

TEST_F(DataProtection, SealedValuesOpenAgainAndHideTheirBytes) {
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>(i * 7));
    const std::string cases[] = {"", "EwBwA8l6BAAU.refresh-token", "Ключ доступа ✓", binary};
    for (const std::string& plain : cases) {
        auto sealed = platform::protect_for_user(plain);
        ASSERT_TRUE(sealed) << sealed.error().detail;
        if (!plain.empty()) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        auto again = platform::protect_for_user(plain);
        ASSERT_TRUE(again);
        EXPECT_NE(*sealed, *again) << "every seal uses a fresh nonce";

        auto opened = platform::unprotect_for_user(*sealed);
        ASSERT_TRUE(opened) << opened.error().detail;
        EXPECT_EQ(*opened, plain);
    }
}

TEST_F(DataProtection, ChangedOrForeignBytesDoNotOpen) {
    auto sealed = platform::protect_for_user("access-token");
    ASSERT_TRUE(sealed);
    std::string flipped = *sealed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    const std::string cases[] = {flipped, sealed->substr(0, sealed->size() - 1), "access-token", ""};
    for (const std::string& bad : cases) {
        auto opened = platform::unprotect_for_user(bad);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, platform::DataProtectionFailure::Kind::failed);
    }
}

TEST_F(DataProtection, TheKeyLivesInTheSecretService) {
    ASSERT_TRUE(platform::protect_for_user("x"));
    // secret-tool is a client of the same bus; it finds the key the launcher stored.
    const std::string command =
        "DBUS_SESSION_BUS_ADDRESS='" + service_->bus_address() + "' secret-tool lookup purpose token-sealing-key";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    EXPECT_EQ(out.size(), 64U);
    EXPECT_EQ(out.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace

#endif  // _WIN32
