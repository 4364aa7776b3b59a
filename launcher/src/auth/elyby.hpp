#pragma once
// Ely.by accounts: the browser login with its local callback server and code
// exchange, the account-information request and the provider that joins them.
//
// The login opens a listener of its own on 127.0.0.1, sends the player's browser
// to the Ely.by authorisation page with a redirect back to that listener and a
// fresh `state` value, and waits for the browser to come back. The callback trades
// the authorisation code for an access token at the token endpoint, answers the
// browser (a redirect to the success page, or a short plain-text error) and hands
// the result to the waiting login. Only a callback that carries the login's own
// `state` can end the login: anything else on the port (a browser's icon request,
// a connection closed or reset without a request, another program's request, a
// malformed, oversized or non-HTTP/1 one) is answered or dropped and the login
// goes on waiting. All connections are read at once, each with its own limit for
// its head, so idle ones (a browser's pre-connections) never hold up the callback.
//
// The client secret, codes and tokens are never logged or shown. Everything here
// blocks the calling thread and observes the stop token at every wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/auth_provider.hpp"
#include "auth/login_support.hpp"
#include "build_settings.hpp"
#include "shared/error.hpp"
#include "shared/http.hpp"
#include "shared/json/value.hpp"
#include "shared/version/auth_backend.hpp"

namespace launcher::auth::auth_flow {
class AuthFlowState;
}

namespace launcher::auth::elyby {

using auth_provider::AuthStep;
using auth_provider::UserInfo;
using shared::version::extra_version_metadata::ElyByAuthBackend;

// The Ely.by account server (authorisation page, token endpoint, success page and
// account information), an origin without a trailing "/".
inline const std::string_view& ELYBY_ACCOUNT_URL = build_settings::ELYBY_ACCOUNT_URL;
// The Ely.by service root handed to the authlib-injector agent, ending with "/".
inline const std::string_view& ELYBY_AUTHLIB_INJECTOR_URL = build_settings::ELYBY_AUTHLIB_INJECTOR_URL;
// The product name the success page greets the player with.
inline constexpr std::string_view PRODUCT_NAME = "Almaroq Launcher";
// How long the login waits for the browser to come back.
inline constexpr std::chrono::milliseconds LOGIN_WAIT{std::chrono::seconds(120)};
// How long an accepted connection may take to send its request head; each
// connection has its own.
inline constexpr std::chrono::milliseconds REQUEST_HEAD_LIMIT{std::chrono::seconds(10)};

struct ElyByAuthError {
    enum class Kind : std::uint8_t {
        InvalidCode,         // "Invalid code": the token endpoint refused the code
        InvalidTokenType,    // "Invalid token type": the token is not of type "Bearer"
        MissingAccessToken,  // "Missing access token": the reply has no token text
        RequestError,        // "Request error"; the login itself drops connections without a request
        AuthTimeout,         // "Timeout during authentication": no visit in time
        MissingQueryString,  // "Missing query string": the request target has no query
    };
    Kind kind;

    std::string message() const;
    std::string debug() const;  // the case name

    bool operator==(const ElyByAuthError&) const = default;
};

// What a handled callback reports to the waiting login: a token; no token (the
// token endpoint refused the code, so the login waits for another visit); or the
// failure of the exchange.
using ElyByCallbackOutcome = shared::Result<std::optional<std::string>>;

// Opens an address in the user's browser; its outcome is not looked at.
using BrowserOpener = std::function<void(const std::string& url)>;

// Where the Ely.by operations go and how long they wait; the defaults are the
// product's. Tests point the addresses at a loopback server, act as the browser
// and shorten the waits.
struct ElyByServices {
    std::string account_url{ELYBY_ACCOUNT_URL};
    std::string authlib_injector_url{ELYBY_AUTHLIB_INJECTOR_URL};
    std::chrono::milliseconds login_wait = LOGIN_WAIT;
    std::chrono::milliseconds request_head_limit = REQUEST_HEAD_LIMIT;
    // No byte for this long, or no complete reply within `request_limit`, ends the
    // account-information request, which no Cancel is shown for when a stored
    // account is checked. The code exchange behind the shown link has no limit: the
    // player can cancel it.
    std::chrono::milliseconds stall_limit = login_support::LOGIN_STALL_LIMIT;
    std::chrono::milliseconds request_limit = login_support::LOGIN_REQUEST_LIMIT;
    // The default opens the platform's default browser.
    BrowserOpener open_browser{};
    // Settings of the HTTP clients made for the token and account requests.
    shared::http::ClientOptions client{};
};

class ElyByAuthProvider final : public auth_provider::AuthProvider {
public:
    explicit ElyByAuthProvider(ElyByAuthBackend backend, ElyByServices services = {});

    // The browser login: yields HasTokens with the access token and no refresh token.
    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    // Ely.by accounts are never refreshed: NeedsLogin at once, the token dropped.
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    // fetch_elyby_user_info.
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // Always the service root.
    std::optional<std::string> authlib_injector_url() const override;
    // "Ely.by".
    std::string display_name() const override;

private:
    ElyByAuthBackend backend_;
    ElyByServices services_;
};

// The whole browser login (see the top of this file). Yields HasTokens with the
// token and no refresh token, or fails: with the system's error when the listener
// cannot be opened, with AuthTimeout when no usable visit comes within
// services.login_wait, with the callback's failure (a request whose query has no
// `code` or two of them, a malformed request, the exchange's error). A refused
// code starts a new wait. The listener is closed whenever it returns.
shared::Result<AuthStep> elyby_login(const ElyByAuthBackend& backend, auth_flow::AuthFlowState& flow,
                                     const ElyByServices& services, std::stop_token stop);

// The address of the authorisation page, with `client_id`, `redirect_uri` and
// `state` percent-encoded.
std::string elyby_authorization_url(std::string_view account_url, std::string_view client_id,
                                    std::string_view redirect_uri, std::string_view state);

// Name and value pairs of `application/x-www-form-urlencoded` text, in order:
// split at "&" (empty pieces skipped), each piece at its first "=" (none: an empty
// value), "+" read as a space, percent escapes decoded, invalid UTF-8 replaced by
// U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text);

// The form's text, as browsers write it: a space becomes "+", every byte but ASCII
// letters, digits, "*", "-", "." and "_" a percent escape; pairs joined by "&".
std::string write_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

// The callback's `code`: exactly one pair named `code` must be there; fails with
// "missing field `code`" or "duplicate field `code`". Other pairs are ignored.
shared::Result<std::string> callback_code(const std::vector<std::pair<std::string, std::string>>& query);

// Trades an authorisation code for an access token at the token endpoint. Fails
// with the HTTP client's error when no reply comes or its body is no JSON value,
// with InvalidCode when the endpoint refuses the code (a status other than 200 with
// `error` "invalid_request"), with InvalidTokenType when `token_type` is not
// exactly "Bearer", and with MissingAccessToken when `access_token` is no text.
shared::Result<std::string> exchange_elyby_code(std::string_view client_id, std::string_view client_secret,
                                                std::string_view redirect_uri, std::string_view code,
                                                const ElyByServices& services, std::stop_token stop);

// The member `access_token` of an object, whatever its type; null when the value is
// no object or has no such member.
const shared::json::Value* json_get_access_token(const shared::json::Value& value);

// The account-information request: yields HasProfile with the player's UserInfo.
// A status from 400 to 599 fails with the HTTP client's status error.
shared::Result<AuthStep> fetch_elyby_user_info(const std::string& access_token, const ElyByServices& services,
                                               std::stop_token stop);

// A reply body read as UserInfo: a JSON object with "uuid" and "username" texts,
// other keys skipped; a missing, repeated or non-text one is a decode error.
shared::Result<UserInfo> parse_user_info_response(const shared::http::Response& response);

}  // namespace launcher::auth::elyby
