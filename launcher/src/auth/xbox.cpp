/*
 * Trades a Microsoft access token for a game-services login through three JSON POSTs in a fixed
 * order. The first reply supplies a token and, from its first xui claim, the user hash. That token
 * is sent to the XSTS step, and the XSTS token together with the hash forms the identity token of
 * the third request. Each failure becomes an XboxAuthError. Send errors, error statuses and
 * unreadable bodies become its http case, a missing claim becomes missing_claims, and an XSTS 401
 * becomes the case for the xerr code in its body.
 */
#include "auth/xbox.hpp"

#include <utility>

#include "auth/login_support.hpp"
#include "build_settings.hpp"
#include "shared/json/json.hpp"

namespace launcher::auth::xbox {

namespace {

using auth_replies::MinecraftAuthenticationResponse;
using auth_replies::XboxAuthError;
using auth_replies::XboxLiveAuthenticationResponse;
using auth_replies::XboxLiveAuthenticationResponseError;
namespace http = shared::http;

// Every helper reports failures as XboxAuthError, so xbox_minecraft_login can pass them on
// unchanged.
template <typename T>
using Outcome = std::expected<T, XboxAuthError>;

Outcome<http::Response> post(http::Client& client, const std::string& url, std::string body,
                             const http::RequestOptions& options) {
    // A reply with an error status still arrives as a response. Only a failed send is an error
    // here, so status checks are left to the callers.
    auto response = client.send(http::Request::post_json(url, std::move(body)), options);
    if (!response) return std::unexpected(XboxAuthError::http(std::move(response).error()));
    return std::move(*response);
}

template <typename T>
Outcome<T> decode(const http::Response& response) {
    // Reads the body whatever the status, which is what lets the 401 refusal body be decoded. A
    // parse error is wrapped into the http case.
    auto record = auth_replies::parse_secret_reply<T>(response.body);
    if (!record) return std::unexpected(XboxAuthError::http(shared::Error(std::move(record).error())));
    return std::move(*record);
}

// A reply status from 400 to 599 fails with the status; otherwise the body is read.
template <typename T>
Outcome<T> decode_success(const http::Response& response) {
    if (auto status = response.check_status(); !status) {
        return std::unexpected(XboxAuthError::http(std::move(status).error()));
    }
    return decode<T>(response);
}

// The user hash: "uhs" of the first "xui" claim object.
Outcome<std::string> user_hash(const XboxLiveAuthenticationResponse& reply) {
    const auto xui = reply.display_claims.find("xui");
    // A missing xui list and an empty one both count as missing_claims. Only the first claim
    // object is looked at.
    if (xui == reply.display_claims.end() || xui->second.empty()) return std::unexpected(XboxAuthError::missing_claims());
    const auto uhs = xui->second.front().find("uhs");
    if (uhs == xui->second.front().end()) return std::unexpected(XboxAuthError::missing_claims());
    return uhs->second;
}

}  // namespace

XboxEndpoints default_xbox_endpoints() {
    return {
        .user_authenticate_url = std::string(build_settings::XBOX_USER_AUTH_URL) + "/user/authenticate",
        .xsts_authorize_url = std::string(build_settings::XBOX_XSTS_URL) + "/xsts/authorize",
        .minecraft_login_url = std::string(build_settings::MINECRAFT_SERVICES_URL) + "/authentication/login_with_xbox",
    };
}

std::string user_authenticate_body(std::string_view microsoft_access_token) {
    shared::json::Writer w;
    w.begin_object();
    w.key("Properties");
    w.begin_object();
    w.key("AuthMethod");
    w.string("RPS");
    w.key("RpsTicket");
    w.string(microsoft_access_token);
    w.key("SiteName");
    w.string(xbox_site_name);
    w.end_object();
    w.key("RelyingParty");
    w.string(xbox_relying_party);
    w.key("TokenType");
    w.string("JWT");
    w.end_object();
    return w.take();
}

std::string xsts_authorize_body(std::string_view user_token) {
    shared::json::Writer w;
    w.begin_object();
    w.key("Properties");
    w.begin_object();
    w.key("SandboxId");
    w.string("RETAIL");
    w.key("UserTokens");
    w.begin_array();
    w.string(user_token);
    w.end_array();
    w.end_object();
    w.key("RelyingParty");
    w.string(minecraft_relying_party);
    w.key("TokenType");
    w.string("JWT");
    w.end_object();
    return w.take();
}

std::string minecraft_login_body(std::string_view user_hash, std::string_view xsts_token) {
    shared::json::Writer w;
    w.begin_object();
    w.key("identityToken");
    // A hash of "abc" and a token of "t" give "XBL3.0 x=abc;t".
    std::string identity = "XBL3.0 x=";
    identity.append(user_hash).append(";").append(xsts_token);
    w.string(identity);
    w.end_object();
    return w.take();
}

std::expected<MinecraftAuthenticationResponse, XboxAuthError> xbox_minecraft_login(
    http::Client& client, std::string microsoft_access_token, const XboxEndpoints& endpoints, std::stop_token stop,
    std::chrono::milliseconds stall_limit, std::chrono::milliseconds request_limit) {
    const http::RequestOptions options =
        login_support::login_request_options(std::move(stop), stall_limit, request_limit);
    // All three requests share these options, so the stall and request limits apply to each
    // request on its own.
    auto user_reply = post(client, endpoints.user_authenticate_url, user_authenticate_body(microsoft_access_token), options);
    if (!user_reply) return std::unexpected(std::move(user_reply).error());
    auto user = decode_success<XboxLiveAuthenticationResponse>(*user_reply);
    if (!user) return std::unexpected(std::move(user).error());
    auto hash = user_hash(*user);
    if (!hash) return std::unexpected(std::move(hash).error());

    // The XSTS request carries the token from the first reply, not the Microsoft token.
    auto xsts_reply = post(client, endpoints.xsts_authorize_url, xsts_authorize_body(user->token), options);
    if (!xsts_reply) return std::unexpected(std::move(xsts_reply).error());
    // The service says why it refuses in the body of a 401 only.
    if (xsts_reply->status == 401) {
        // Handled before decode_success, which would otherwise turn the 401 into a plain status
        // error and lose the refusal's xerr.
        auto refusal = decode<XboxLiveAuthenticationResponseError>(*xsts_reply);
        if (!refusal) return std::unexpected(std::move(refusal).error());
        return std::unexpected(XboxAuthError::from_xerr(refusal->xerr));
    }
    auto xsts = decode_success<XboxLiveAuthenticationResponse>(*xsts_reply);
    if (!xsts) return std::unexpected(std::move(xsts).error());

    // The user hash comes from the first reply, while the token comes from the XSTS reply.
    auto login_reply = post(client, endpoints.minecraft_login_url, minecraft_login_body(*hash, xsts->token), options);
    if (!login_reply) return std::unexpected(std::move(login_reply).error());
    // The reply is returned whole, after the same status check as the earlier replies.
    return decode_success<MinecraftAuthenticationResponse>(*login_reply);
}

}  // namespace launcher::auth::xbox
