// Offline accounts: the nickname's UUID and the provider's steps, which need no
// server.

#include "auth/offline.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>

#include "auth/auth_flow.hpp"
#include "shared/progress.hpp"

namespace {

using launcher::auth::auth_flow::AuthFlowState;
using launcher::auth::auth_provider::HasProfile;
using launcher::auth::auth_provider::HasTokens;
using launcher::auth::auth_provider::NeedsLogin;
using launcher::auth::offline::offline_uuid;
using launcher::auth::offline::OfflineAuthProvider;

TEST(OfflineUuid, IsTheNameBasedVersion3UuidInTheDnsNameSpace) {
    // Reference values of RFC 4122 version 3 UUIDs in the DNS name space (the first
    // is the example of Python's uuid documentation).
    const std::pair<std::string, std::string> cases[] = {
        {"python.org", "6fa459ea-ee8a-3ca4-894e-db77e160355e"},
        {"Steve", "e9df5bd1-28bb-31c6-8eb0-4ad41f47d874"},
        {"steve", "d275c2cc-2c32-3fa9-a58d-008536ffbd25"},
        {" Steve ", "b1b33240-9226-3ae6-903b-2a5fd4f121a4"},
        {"Игрок", "bdcebb3b-ff75-3129-9fd7-62f360b441fc"},
        {"", "c87ee674-4ddc-3efe-a74e-dfe25da5d7b3"},
    };
    for (const auto& [nickname, uuid] : cases) EXPECT_EQ(offline_uuid(nickname), uuid) << nickname;
}

TEST(OfflineProvider, TheTypedNicknameBecomesTheAccount) {
    OfflineAuthProvider provider;
    const auto flow = AuthFlowState::create(nullptr);
    std::thread panel([&flow] {
        // The panel answers once the login asks for text.
        for (int i = 0; i < 5000 && !flow->input_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        flow->send_input(" Steve ");
    });
    auto step = provider.authenticate(*flow, {});
    panel.join();
    ASSERT_TRUE(step);
    EXPECT_EQ(std::get<HasTokens>(*step), (HasTokens{" Steve ", std::nullopt}));

    auto profile = provider.fetch_profile(" Steve ", {});
    ASSERT_TRUE(profile);
    EXPECT_EQ(std::get<HasProfile>(*profile).user_info.uuid, "b1b33240-9226-3ae6-903b-2a5fd4f121a4");
    EXPECT_EQ(std::get<HasProfile>(*profile).user_info.username, " Steve ");

    auto refreshed = provider.refresh("anything", {});
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(std::holds_alternative<NeedsLogin>(*refreshed));
    EXPECT_EQ(provider.display_name(), "Offline");
    EXPECT_EQ(provider.authlib_injector_url(), std::nullopt);
}

TEST(OfflineProvider, ACancelledLoginStopsWaitingForTheNickname) {
    OfflineAuthProvider provider;
    const auto flow = AuthFlowState::create(nullptr);
    std::stop_source stop;
    std::thread canceller([&] {
        for (int i = 0; i < 5000 && !flow->input_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.request_stop();
    });
    auto step = provider.authenticate(*flow, stop.get_token());
    canceller.join();
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().io_code(), std::make_error_code(std::errc::operation_canceled));
}

}  // namespace
