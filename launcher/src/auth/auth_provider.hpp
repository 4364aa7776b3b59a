#pragma once
// The one interface through which every account system is reached, the steps a
// login moves through, and the two account records with their JSON form.
//
// A provider holds no login state: what a login learns travels from operation to
// operation as AuthStep values, and a successful login ends in one AuthData. The
// three network operations block the calling thread (a worker's, never the
// window's) and observe the stop token at every wait; a stopped operation fails
// with shared::cancelled_error(). Providers are made afresh by
// auth_provider_for_backend wherever one is needed; nobody caches them.

#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <variant>

#include "shared/error.hpp"
#include "shared/json/codec.hpp"
#include "shared/version/auth_backend.hpp"

namespace launcher::auth::auth_flow {
class AuthFlowState;
}

namespace launcher::auth::auth_provider {

// A player profile.
struct UserInfo {
    // The player's UUID as the account system gives it.
    std::string uuid{};
    std::string username{};

    bool operator==(const UserInfo&) const = default;
};

// One account with its credentials. It has no output operator on purpose: the
// tokens must never reach a log line or a debug form.
struct AuthData {
    // The credential the game gets at launch.
    std::string access_token{};
    // Present only for account systems that issue one.
    std::optional<std::string> refresh_token{};
    UserInfo user_info{};

    bool operator==(const AuthData&) const = default;
};

// The steps of a login, in this order.
// A login by the player is needed.
struct NeedsLogin {
    bool operator==(const NeedsLogin&) const = default;
};
// The account system refused the access token; the refresh token is to be tried.
struct NeedsRefresh {
    bool operator==(const NeedsRefresh&) const = default;
};
// Credentials were obtained; the profile that belongs to them is still to be fetched.
struct HasTokens {
    std::string access_token{};
    std::optional<std::string> refresh_token{};

    bool operator==(const HasTokens&) const = default;
};
// The profile that belongs to the credentials of the last HasTokens.
struct HasProfile {
    UserInfo user_info{};

    bool operator==(const HasProfile&) const = default;
};

using AuthStep = std::variant<NeedsLogin, NeedsRefresh, HasTokens, HasProfile>;

// The case name of a step ("HasTokens"), never its tokens.
std::string_view step_name(const AuthStep& step) noexcept;
// Prints the case name only, so that test failures and logs never show a token.
std::ostream& operator<<(std::ostream& out, const AuthStep& step);

// An account system. Operations in this order: authenticate, refresh,
// fetch_profile, authlib_injector_url, display_name.
class AuthProvider {
public:
    virtual ~AuthProvider() = default;

    // Runs the account system's login. It may put a link into the exchange for the
    // account screen and wait for text the player types. Yields NeedsLogin or
    // HasTokens, or an error; never HasProfile.
    virtual shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) = 0;

    // Renews the credentials from a refresh token. Yields NeedsLogin or HasTokens,
    // or an error; never HasProfile.
    virtual shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) = 0;

    // Asks for the profile that belongs to the token. Yields HasProfile or an error.
    // A refused request (status 400 to 599) fails with the HTTP client's status
    // error, which keeps the status: the login loop reads 400 to 499 as an expired
    // token.
    virtual shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) = 0;

    // The server address game launch hands to the authlib-injector agent; none for
    // account systems that need no agent.
    virtual std::optional<std::string> authlib_injector_url() const = 0;

    // The account system's name as the account screen shows it (not translated).
    virtual std::string display_name() const = 0;
};

// The provider of an account backend; it holds copies of what it needs, the
// backend stays with the caller. Never fails.
std::unique_ptr<AuthProvider> auth_provider_for_backend(const shared::version::extra_version_metadata::AuthBackend& backend);

}  // namespace launcher::auth::auth_provider

// JSON form, as the account store keeps it: {"access_token":..,"refresh_token":..
// (null when absent),"user_info":{"uuid":..,"username":..}}.
template <>
struct shared::json::Record<launcher::auth::auth_provider::UserInfo> {
    using T = launcher::auth::auth_provider::UserInfo;
    static constexpr std::string_view name = "UserInfo";
    static constexpr auto fields = std::make_tuple(field("uuid", &T::uuid), field("username", &T::username));
};

template <>
struct shared::json::Record<launcher::auth::auth_provider::AuthData> {
    using T = launcher::auth::auth_provider::AuthData;
    static constexpr std::string_view name = "AuthData";
    static constexpr auto fields = std::make_tuple(field("access_token", &T::access_token),
                                                   field("refresh_token", &T::refresh_token),
                                                   field("user_info", &T::user_info));
};
