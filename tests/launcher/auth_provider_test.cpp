/*
 * Tests how a stored account is read from and written to JSON, and how each auth backend choice
 * becomes a provider. The reading cases are table-driven: each text either yields the expected
 * AuthData or fails with a message whose start is fixed. The backend tests build providers through
 * auth_provider_for_backend and check each one's display name and injector URL. Networked
 * providers are pointed at a local test server to show that a refresh with no grant sends no
 * request.
 */
#include "auth/auth_provider.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/elyby.hpp"
#include "shared/json/json.hpp"
#include "support/http_server.hpp"

namespace {

namespace json = shared::json;
using launcher::auth::auth_provider::auth_provider_for_backend;
using launcher::auth::auth_provider::AuthData;
using launcher::auth::auth_provider::AuthStep;
using launcher::auth::auth_provider::NeedsLogin;
using launcher::auth::auth_provider::UserInfo;
using namespace shared::version::extra_version_metadata;

struct ReadCase {
    std::string name;
    std::string text;
    std::optional<AuthData> expected;  // none: unreadable
    // The reader's message may continue past this prefix; only the start is checked.
    std::string error{};               // the start of the reader's message
};

TEST(AuthDataJson, ReadsStoredAccountsAndRefusesIncompleteOnes) {
    const UserInfo steve{"069a79f4-44e9-4726-a5be-fca90e38aaf5", "Steve"};
    const std::vector<ReadCase> cases{
        {"no refresh token", R"({"access_token":"a","user_info":{"uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","username":"Steve"}})",
         AuthData{"a", std::nullopt, steve}},
        {"null refresh token",
         R"({"access_token":"a","refresh_token":null,"user_info":{"uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","username":"Steve"}})",
         AuthData{"a", std::nullopt, steve}},
        {"refresh token and unknown keys",
         R"({"expires":5,"user_info":{"username":"Steve","skin":{},"uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5"},"refresh_token":"r","access_token":"a"})",
         AuthData{"a", "r", steve}},
        {"no username", R"({"access_token":"a","user_info":{"uuid":"u"}})", std::nullopt, "missing field `username`"},
        {"uuid twice", R"({"access_token":"a","user_info":{"uuid":"u","uuid":"v","username":"Steve"}})", std::nullopt,
         "duplicate field `uuid`"},
        {"no access token", R"({"user_info":{"uuid":"u","username":"Steve"}})", std::nullopt,
         "missing field `access_token`"},
        {"no user info", R"({"access_token":"a"})", std::nullopt, "missing field `user_info`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unknown keys such as expires or skin are ignored, and key order does not matter. A
        // missing required field or a key given twice fails with a message naming that field.
        auto read = json::parse<AuthData>(c.text);
        if (c.expected) {
            ASSERT_TRUE(read.has_value()) << read.error().message();
            EXPECT_EQ(*read, *c.expected);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_TRUE(read.error().message().starts_with(c.error)) << read.error().message();
        }
    }
}

TEST(AuthDataJson, WritesOneLineInFieldOrderWithNullForNoRefreshToken) {
    // The input has spaces and reversed key order. The output has no spaces, uses a fixed field
    // order with uuid before username, and writes the absent refresh token as null rather than
    // leaving it out.
    auto read = json::parse<AuthData>(R"({ "user_info": {"username": "Steve", "uuid": "u"}, "access_token": "a" })");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(json::to_json(*read), R"({"access_token":"a","refresh_token":null,"user_info":{"uuid":"u","username":"Steve"}})");
}

struct BackendCase {
    AuthBackend backend;
    std::string display_name;
    // No value means the provider names no injector URL.
    std::optional<std::string> authlib_injector_url;
};

TEST(AuthProviderForBackend, BuildsEveryBackendsProvider) {
    // The Telegram provider takes its injector URL from the backend's base address, Ely.by uses
    // its fixed constant, and the Microsoft and offline providers have none.
    const std::vector<BackendCase> cases{
        {TelegramAuthBackend{"https://auth.example.test/base"}, "Telegram", "https://auth.example.test/base"},
        {ElyByAuthBackend{"launcher-id", "launcher-secret"}, "Ely.by",
         std::string(launcher::auth::elyby::ELYBY_AUTHLIB_INJECTOR_URL)},
        {MicrosoftAuthBackend{}, "Microsoft", std::nullopt},
        {OfflineAuthBackend{}, "Offline", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto provider = auth_provider_for_backend(c.backend);
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->display_name(), c.display_name);
        EXPECT_EQ(provider->authlib_injector_url(), c.authlib_injector_url) << c.display_name;
    }
    EXPECT_EQ(launcher::auth::elyby::ELYBY_AUTHLIB_INJECTOR_URL, "https://ely.by/");
}

TEST(AuthProviderForBackend, RefreshWithoutARefreshGrantAsksForALoginAndSendsNothing) {
    test_support::HttpServer server;
    launcher::auth::elyby::ElyByServices services;
    // Pointing the Ely.by account service at the local server means any request made during
    // refresh would be recorded there.
    services.account_url = server.base_url();
    const std::vector<std::unique_ptr<launcher::auth::auth_provider::AuthProvider>> providers = [&] {
        std::vector<std::unique_ptr<launcher::auth::auth_provider::AuthProvider>> list;
        // Built directly rather than through the factory so that its services can be redirected to
        // the local server.
        list.push_back(std::make_unique<launcher::auth::elyby::ElyByAuthProvider>(ElyByAuthBackend{"id", "secret"},
                                                                                 services));
        list.push_back(auth_provider_for_backend(TelegramAuthBackend{server.base_url()}));
        list.push_back(auth_provider_for_backend(OfflineAuthBackend{}));
        return list;
    }();
    for (const auto& provider : providers) {
        // Each of these providers answers a refresh with a NeedsLogin step instead of an error,
        // which is the step that makes the loop start a new login.
        auto step = provider->refresh("some-refresh-token", {});
        ASSERT_TRUE(step.has_value()) << provider->display_name();
        EXPECT_EQ(*step, AuthStep{NeedsLogin{}}) << provider->display_name();
    }
    // No provider contacted the local server, so the refresh token was not sent to it.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
