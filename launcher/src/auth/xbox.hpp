#pragma once
// The trade of a Microsoft access token for a game-services access token: Xbox
// Live user authentication, XSTS authorisation for the game services, and the
// game services' login with the resulting Xbox identity.

#include <expected>
#include <stop_token>
#include <string>

#include "auth/auth_replies.hpp"
#include "auth/login_support.hpp"
#include "shared/http.hpp"

namespace launcher::auth::xbox {

// Where the three requests go. The defaults are the live services (build
// settings); tests point them at loopback.
struct XboxEndpoints {
    std::string user_authenticate_url;  // ".../user/authenticate"
    std::string xsts_authorize_url;     // ".../xsts/authorize"
    std::string minecraft_login_url;    // ".../authentication/login_with_xbox"
};

XboxEndpoints default_xbox_endpoints();

// The host of the Xbox Live user authentication service, sent as the site name and
// named inside the Microsoft login's scope.
inline constexpr std::string_view xbox_site_name = "user.auth.xboxlive.com";
inline constexpr std::string_view xbox_relying_party = "http://auth.xboxlive.com";
inline constexpr std::string_view minecraft_relying_party = "rp://api.minecraftservices.com/";

// The request bodies, compact, keys in code-point order at every level.
std::string user_authenticate_body(std::string_view microsoft_access_token);
std::string xsts_authorize_body(std::string_view user_token);
std::string minecraft_login_body(std::string_view user_hash, std::string_view xsts_token);

// Runs the three requests in order through `client`, each after the previous reply
// has been read; nothing is retried. The result is the game services' reply whole.
// No byte for `stall_limit`, or no complete reply within `request_limit`, ends a
// request as a timeout: the exchange runs without a Cancel shown.
std::expected<auth_replies::MinecraftAuthenticationResponse, auth_replies::XboxAuthError> xbox_minecraft_login(
    shared::http::Client& client, std::string microsoft_access_token, const XboxEndpoints& endpoints,
    std::stop_token stop = {}, std::chrono::milliseconds stall_limit = login_support::LOGIN_STALL_LIMIT,
    std::chrono::milliseconds request_limit = login_support::LOGIN_REQUEST_LIMIT);

}  // namespace launcher::auth::xbox
