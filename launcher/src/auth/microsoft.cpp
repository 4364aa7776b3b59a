/*
 * Carries out the Microsoft account operations: the device-code login, the refresh-token grant and
 * the profile request. A login asks the device authorization endpoint for codes, builds the
 * verification link with the user code in its query, opens and publishes it, then polls the token
 * endpoint, stretching the interval on "slow_down" or on a poll that got no answer. The Microsoft
 * token then goes through game_services_token, the same exchange the refresh grant ends with.
 * Every OAuth answer passes through read_answer, which sorts failures into an OAuthFailure that
 * the polling loop reads to choose between waiting and giving up. Each step makes a fresh client
 * from `services.client`.
 */
#include "auth/microsoft.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include "auth/auth_flow.hpp"
#include "auth/auth_replies.hpp"
#include "auth/elyby.hpp"
#include "build_settings.hpp"
#include "shared/errors.hpp"
#include "shared/json/json.hpp"
#include "shared/progress.hpp"

namespace launcher::auth::microsoft {

namespace {

namespace http = shared::http;
using shared::Error;
using shared::Result;

// The device authorization reply (RFC 8628, section 3.2). The address may come
// under either of two names.
struct DeviceAuthorizationReply {
    std::string device_code;
    std::string user_code;
    // Both names are optional: the login fails when both or neither come, and otherwise links
    // whichever one was sent.
    std::optional<std::string> verification_uri;
    std::optional<std::string> verification_url;
    std::uint64_t expires_in = 0;
    // When absent, the login polls every DEFAULT_POLL_INTERVAL_SECONDS.
    std::optional<std::uint64_t> interval;
    std::optional<std::string> verification_uri_complete;
};

// The token reply (RFC 6749, section 5.1).
struct TokenReply {
    std::string access_token;
    std::string token_type;
    std::optional<std::uint64_t> expires_in;
    // Absent when the service sends none; HasTokens then carries no refresh token.
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
};

// The error reply (RFC 6749, section 5.2).
struct ErrorReply {
    std::string error;
    std::optional<std::string> error_description;
    std::optional<std::string> error_uri;
};

}  // namespace

}  // namespace launcher::auth::microsoft

template <>
struct shared::json::Record<launcher::auth::microsoft::DeviceAuthorizationReply> {
    using T = launcher::auth::microsoft::DeviceAuthorizationReply;
    static constexpr std::string_view name = "DeviceAuthorizationResponse";
    static constexpr auto fields =
        std::make_tuple(field("device_code", &T::device_code), field("user_code", &T::user_code),
                        field("verification_uri", &T::verification_uri), field("verification_url", &T::verification_url),
                        field("expires_in", &T::expires_in), field("interval", &T::interval),
                        field("verification_uri_complete", &T::verification_uri_complete));
};

template <>
struct shared::json::Record<launcher::auth::microsoft::TokenReply> {
    using T = launcher::auth::microsoft::TokenReply;
    static constexpr std::string_view name = "TokenResponse";
    static constexpr auto fields =
        std::make_tuple(field("access_token", &T::access_token), field("token_type", &T::token_type),
                        field("expires_in", &T::expires_in), field("refresh_token", &T::refresh_token),
                        field("scope", &T::scope));
};

template <>
struct shared::json::Record<launcher::auth::microsoft::ErrorReply> {
    using T = launcher::auth::microsoft::ErrorReply;
    static constexpr std::string_view name = "ErrorResponse";
    static constexpr auto fields = std::make_tuple(field("error", &T::error),
                                                   field("error_description", &T::error_description),
                                                   field("error_uri", &T::error_uri));
};

namespace launcher::auth::microsoft {

namespace {

// How an OAuth exchange ended when it yielded no usable reply.
struct OAuthFailure {
    // The service answered with an error reply.
    std::optional<ErrorReply> server;
    // Otherwise: the request got no answer, or the answer was unusable.
    std::optional<Error> other;
    // True only when the request itself failed and the caller had not cancelled; the polling loop
    // answers it by doubling the interval instead of giving up.
    bool no_answer = false;

    // Needs `server` or `other` set; every OAuthFailure built in this file sets exactly one. A
    // server reply becomes "Server returned error response: <error>", with ": <description>" added
    // when one came.
    Error to_error() && {
        if (server) {
            std::string text = "Server returned error response: " + server->error;
            if (server->error_description) text += ": " + *server->error_description;
            return Error(std::move(text));
        }
        return std::move(*other);
    }
};

template <typename T>
using OAuthResult = std::expected<T, OAuthFailure>;

// An answer that came but cannot be used, or a cancellation: neither a server error reply nor a
// missing answer, so polling ends on it.
OAuthFailure unusable(Error error) { return {std::nullopt, std::move(error), false}; }

// Compares only the first 16 characters, lower-casing the header's side, so "Application/JSON;
// charset=utf-8" passes and "text/json" or anything shorter fails.
bool is_json_content_type(std::string_view value) {
    constexpr std::string_view json = "application/json";
    if (value.size() < json.size()) return false;
    return std::equal(json.begin(), json.end(), value.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
}

// Reads an answer as the OAuth client does: status 200 is a success and must carry
// a JSON body of T; any other status is an error reply.
template <typename T>
OAuthResult<T> read_answer(const http::Response& response) {
    // Any status but 200 is read as an error reply, redirects included, since oauth_request
    // follows none.
    if (response.status != 200) {
        if (response.body.empty()) return std::unexpected(unusable(Error("Other error: Server returned empty error response")));
        auto reply = auth_replies::parse_secret_reply<ErrorReply>(response.body);
        if (!reply) return std::unexpected(unusable(Error(std::move(reply).error()).context("Failed to parse server response")));
        return std::unexpected(OAuthFailure{std::move(*reply), std::nullopt, false});
    }
    if (response.body.empty()) return std::unexpected(unusable(Error("Other error: Server returned empty response body")));
    // A reply without a Content-Type header is still parsed; only a header that names another type
    // is refused.
    if (auto type = response.header("Content-Type"); type && !is_json_content_type(*type)) {
        return std::unexpected(unusable(Error::format("Other error: Unexpected response Content-Type: {}", *type)));
    }
    auto reply = auth_replies::parse_secret_reply<T>(response.body);
    if (!reply) return std::unexpected(unusable(Error(std::move(reply).error()).context("Failed to parse server response")));
    return std::move(*reply);
}

// One form request to the account service, with redirects left unfollowed: an
// OAuth endpoint that redirects is not answering.
template <typename T>
OAuthResult<T> oauth_request(http::Client& client, const std::string& url,
                             const std::vector<std::pair<std::string, std::string>>& form,
                             http::RequestOptions options) {
    // Kept before the send so a failed request can be told apart afterwards as the player's cancel
    // rather than as a transport failure.
    const std::stop_token stop = options.stop;
    // Overrides whatever the caller's options allowed.
    options.max_redirects = 0;
    auto response = client.send(http::Request::post_form(url, form).with_header("Accept", "application/json"), options);
    if (!response) {
        // Reported through unusable, so the polling loop does not retry a cancelled request and
        // returns the cancellation at once.
        if (stop.stop_requested()) return std::unexpected(unusable(shared::cancelled_error()));
        return std::unexpected(OAuthFailure{std::nullopt, std::move(response).error().context("Request failed"), true});
    }
    return read_answer<T>(*response);
}

Result<std::shared_ptr<http::Client>> make_client(const MicrosoftServices& services) {
    return http::Client::create(services.client);
}

// Doubles, then caps at FAILED_POLL_INTERVAL_CAP_SECONDS: 5 becomes 10 and 10 stays 10. An
// interval above the cap, whether doubled or too large to double, comes back as the cap itself.
std::uint64_t doubled_and_capped(std::uint64_t interval) {
    if (interval <= std::numeric_limits<std::uint64_t>::max() / 2) interval *= 2;
    return std::min(interval, FAILED_POLL_INTERVAL_CAP_SECONDS);
}

// Saturating add: 5 becomes 10, while anything within SLOW_DOWN_STEP_SECONDS of the maximum
// becomes the maximum.
std::uint64_t plus_slow_down(std::uint64_t interval) {
    return interval > std::numeric_limits<std::uint64_t>::max() - SLOW_DOWN_STEP_SECONDS
               ? std::numeric_limits<std::uint64_t>::max()
               : interval + SLOW_DOWN_STEP_SECONDS;
}

// Polls the token endpoint until the player has confirmed, the service refuses, or
// the time limit passes (reported as the service's own "expired_token").
OAuthResult<TokenReply> poll_device_token(const MicrosoftServices& services, http::Client& client,
                                          const std::string& device_code, std::uint64_t interval,
                                          std::stop_token stop) {
    // The same form goes out with every poll.
    const std::vector<std::pair<std::string, std::string>> form{
        {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
        {"device_code", device_code},
        {"client_id", services.client_id}};
    // Measured with `services.now`, so a test clock drives both the deadline and each wait.
    const auto started = services.now();
    const auto deadline = started + services.poll_limit;
    for (;;) {
        // Built as the service's own "expired_token" so the caller maps a local timeout and a
        // service timeout to the same AuthTimeout.
        if (services.now() >= deadline) {
            return std::unexpected(OAuthFailure{ErrorReply{.error = "expired_token", .error_description = {}, .error_uri = {}},
                                                std::nullopt, false});
        }
        // However long one poll takes, it ends with the time limit.
        http::RequestOptions options = login_support::login_request_options(stop);
        // The remaining time, kept at least 1 ms because the deadline may have passed since the
        // check above.
        options.time_limit = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - services.now()),
                                      std::chrono::milliseconds(1));
        auto answer = oauth_request<TokenReply>(client, services.token_url, form, options);
        if (answer) return answer;
        OAuthFailure& failure = answer.error();
        // Only these three cases keep polling; any other server error, an unusable reply or a
        // cancellation is returned as it is.
        if (failure.no_answer) {
            interval = doubled_and_capped(interval);
        } else if (failure.server && failure.server->error == "authorization_pending") {
            // Waiting for the player: poll again after the same interval.
        } else if (failure.server && failure.server->error == "slow_down") {
            interval = plus_slow_down(interval);
        } else {
            return answer;
        }
        // Never waits past the time limit: the check above then ends the polling.
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - services.now()),
                                   std::chrono::milliseconds(0));
        // Worked examples: interval 5 with 12.4 s left waits 5 s; interval 5 with 3.7 s left waits
        // 3700 ms, after which the deadline check ends the loop with "expired_token".
        const auto whole_seconds_left = static_cast<std::uint64_t>(left.count() / 1000);
        const auto wait =
            interval <= whole_seconds_left ? std::chrono::milliseconds(std::chrono::seconds(interval)) : left;
        // A false return means `stop` ended the wait.
        if (!services.sleep(wait, stop)) {
            return std::unexpected(unusable(shared::cancelled_error()));
        }
    }
}

// The Xbox Live exchange with a client of default settings; a failure is the
// exchange's own XboxAuthError (its HttpError keeps the HTTP client's error inside).
Result<std::string> game_services_token(const MicrosoftServices& services, std::string microsoft_token,
                                        std::stop_token stop) {
    // A fresh client for the exchange; a failure to create it is returned as it is.
    auto client = make_client(services);
    if (!client) return std::unexpected(std::move(client).error());
    auto login = xbox::xbox_minecraft_login(**client, std::move(microsoft_token), services.xbox, stop,
                                            services.stall_limit, services.request_limit);
    // Checked before the result, so a cancelled exchange reports cancellation whatever error the
    // exchange produced.
    if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
    if (!login) return std::unexpected(Error(std::move(login).error()));
    return std::move(login->access_token);
}

// Bytes below 0x20 (NUL included) and 0x7f count; bytes from 0x80 up pass, so UTF-8 text is not
// refused here.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part of the URL as the parser holds it, or none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    // The parser allocates the text; it is copied out and released with curl_free.
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

// Only the addresses, client id and scope are set here; the waits, clock, opener and client
// settings keep the member defaults.
MicrosoftServices default_microsoft_services() {
    const std::string account(build_settings::MICROSOFT_ACCOUNT_URL);
    return MicrosoftServices{
        .client_id = std::string(build_settings::MICROSOFT_CLIENT_ID),
        .device_authorization_url = account + "/oauth20_connect.srf",
        .token_url = account + "/oauth20_token.srf",
        .profile_url = std::string(build_settings::MINECRAFT_SERVICES_URL) + "/minecraft/profile",
        .scope = "service::" + std::string(xbox::xbox_site_name) + "::MBI_SSL",
        .xbox = xbox::default_xbox_endpoints(),
    };
}

Result<std::string> device_login_link(std::string_view verification_uri, std::string_view user_code) {
    // The parser reads a C string: a NUL would hide what follows it from the check,
    // and the link would keep it. No address of a web page holds such characters.
    if (has_control_character(verification_uri)) {
        return shared::fail("Failed to parse verification URI: the address holds a control character");
    }
    // curl_url_cleanup frees the handle on every return path.
    const UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url) return shared::fail("Failed to parse verification URI: out of memory");
    const std::string text(verification_uri);
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
        return shared::fail("Failed to parse verification URI: {}", curl_url_strerror(rc));
    }
    // Host names are written out in lower case, as URL parsers serialise them.
    if (auto host = url_part(url.get(), CURLUPART_HOST)) {
        std::transform(host->begin(), host->end(), host->begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        // The host is set back in lower case; this call's result is not checked.
        curl_url_set(url.get(), CURLUPART_HOST, host->c_str(), 0);
    }
    // Joined with "&" to a query that has something in it, else it starts one. The
    // query and the fragment are put back as the parser read them.
    const std::string pair = elyby::write_form_urlencoded({{"otc", std::string(user_code)}});
    const auto query = url_part(url.get(), CURLUPART_QUERY);
    const auto fragment = url_part(url.get(), CURLUPART_FRAGMENT);
    // Query and fragment are cleared so the address is written out without them; they are appended
    // again by hand below.
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto link = url_part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!link) return shared::fail("Failed to parse verification URI: the address cannot be written out");
    *link += '?';
    // An empty query adds no "&", so the pair becomes the whole query.
    if (query && !query->empty()) *link += *query + "&";
    *link += pair;
    if (fragment) *link += "#" + *fragment;
    return std::move(*link);
}

Result<AuthStep> microsoft_device_code_login(const MicrosoftServices& services, auth_flow::AuthFlowState& flow,
                                             std::stop_token stop) {
    auto client = make_client(services);
    if (!client) return std::unexpected(std::move(client).error());

    // Sent with the stall and total limits, because no Cancel is shown yet while this request
    // runs.
    auto device = oauth_request<DeviceAuthorizationReply>(
        **client, services.device_authorization_url,
        {{"scope", services.scope}, {"client_id", services.client_id}, {"response_type", "device_code"}},
        login_support::login_request_options(stop, services.stall_limit, services.request_limit));
    if (!device) return std::unexpected(std::move(device).error().to_error());
    // Both names present is treated as one field written twice and reported as a parse error.
    if (device->verification_uri && device->verification_url) {
        return std::unexpected(Error(shared::json::JsonError("duplicate field `verification_uri`"))
                                   .context("Failed to parse server response"));
    }
    const auto& uri = device->verification_uri ? device->verification_uri : device->verification_url;
    if (!uri) {
        return std::unexpected(Error(shared::json::JsonError("missing field `verification_uri`"))
                                   .context("Failed to parse server response"));
    }

    auto link = device_login_link(*uri, device->user_code);
    if (!link) return std::unexpected(std::move(link).error());
    // The link is published whether or not the opener accepted it, so the player can still follow
    // it by hand.
    login_support::open_link(services.open_link, *link);
    flow.publish_auth_url(shared::LangMessage::DeviceAuthMessage(*link, device->user_code));

    // A separate client from the one used for the device request.
    auto poll_client = make_client(services);
    if (!poll_client) return std::unexpected(std::move(poll_client).error());
    auto token = poll_device_token(services, **poll_client, device->device_code,
                                   device->interval.value_or(DEFAULT_POLL_INTERVAL_SECONDS), stop);
    if (!token) {
        // Covers both the service's expiry and the poll limit reached in poll_device_token.
        if (token.error().server && token.error().server->error == "expired_token") {
            return std::unexpected(Error(shared::AuthTimeout{}));
        }
        return std::unexpected(std::move(token).error().to_error());
    }
    // Cleared only once a token has arrived; the game-services exchange still follows.
    flow.clear_auth_message();

    auto game_token = game_services_token(services, std::move(token->access_token), stop);
    if (!game_token) return std::unexpected(std::move(game_token).error());
    // The refresh token is the Microsoft one, not one from the game services.
    return auth_provider::HasTokens{std::move(*game_token), std::move(token->refresh_token)};
}

Result<AuthStep> microsoft_refresh(const MicrosoftServices& services, std::string refresh_token, std::stop_token stop) {
    auto client = make_client(services);
    if (!client) return std::unexpected(std::move(client).error());
    // No link or message is involved, so the request keeps the stall and total limits and `stop`
    // still cancels it.
    auto token = oauth_request<TokenReply>(
        **client, services.token_url,
        {{"grant_type", "refresh_token"},
         {"refresh_token", std::move(refresh_token)},
         {"scope", services.scope},
         {"client_id", services.client_id}},
        login_support::login_request_options(stop, services.stall_limit, services.request_limit));
    if (!token) return std::unexpected(std::move(token).error().to_error());
    auto game_token = game_services_token(services, std::move(token->access_token), stop);
    if (!game_token) return std::unexpected(std::move(game_token).error());
    // The refresh token in the new HasTokens is the one this reply carried, or none when it
    // carried none.
    return auth_provider::HasTokens{std::move(*game_token), std::move(token->refresh_token)};
}

Result<AuthStep> fetch_minecraft_profile(const MicrosoftServices& services, const std::string& access_token,
                                         std::stop_token stop) {
    auto client = make_client(services);
    if (!client) return std::unexpected(std::move(client).error());
    auto response = (*client)->send(
        http::Request::get(services.profile_url).with_header("Authorization", "Bearer " + access_token),
        login_support::login_request_options(stop, services.stall_limit, services.request_limit));
    // Checked before the response, so a cancel wins over whatever error the send returned.
    if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
    if (!response) return std::unexpected(std::move(response).error());
    // A status from 400 to 599 ends here as the client's status error, before the body is parsed.
    if (auto status = response->check_status(); !status) return std::unexpected(std::move(status).error());
    auto profile = shared::json::parse<MinecraftProfileResponse>(response->body);
    // A body that does not decode is reported as an HTTP error with no status and
    // TransportFailure::none.
    if (!profile) {
        return std::unexpected(Error::http(fmt::format("error decoding response body: {}", profile.error().message()),
                                           std::nullopt, shared::TransportFailure::none));
    }
    return auth_provider::HasProfile{{.uuid = std::move(profile->id), .username = std::move(profile->name)}};
}

// The services are copied in once; every later call reads them without changing them.
MicrosoftAuthProvider::MicrosoftAuthProvider(MicrosoftServices services) : services_(std::move(services)) {}

shared::Result<AuthStep> MicrosoftAuthProvider::authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) {
    return microsoft_device_code_login(services_, flow, std::move(stop));
}

shared::Result<AuthStep> MicrosoftAuthProvider::refresh(std::string refresh_token, std::stop_token stop) {
    return microsoft_refresh(services_, std::move(refresh_token), std::move(stop));
}

shared::Result<AuthStep> MicrosoftAuthProvider::fetch_profile(const std::string& access_token, std::stop_token stop) {
    return fetch_minecraft_profile(services_, access_token, std::move(stop));
}

// No authlib-injector address for Microsoft accounts.
std::optional<std::string> MicrosoftAuthProvider::authlib_injector_url() const { return std::nullopt; }

std::string MicrosoftAuthProvider::display_name() const { return "Microsoft"; }

}  // namespace launcher::auth::microsoft
