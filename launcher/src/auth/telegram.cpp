/*
 * Runs the Telegram bot login against the instance's login service and fetches the resulting
 * profile. authenticate asks /info for the bot's user name and posts /login/start for a code and
 * an intermediate token. It then opens and publishes the bot link built from those, and posts
 * /login/poll with the intermediate token until a reply arrives, reading user.access_token from
 * that reply. fetch_profile sends the token as a bearer credential to /login/profile. Both methods
 * share one HTTP client, which client() makes once under a mutex and keeps, along with any error
 * from making it.
 */
#include "auth/telegram.hpp"

#include <map>
#include <utility>

#include "auth/auth_flow.hpp"
#include "auth/auth_replies.hpp"
#include "auth/elyby.hpp"
#include "build_settings.hpp"
#include "shared/json/json.hpp"
#include "shared/net_errors.hpp"
#include "shared/progress.hpp"
#include "shared/utf8.hpp"

namespace launcher::auth::telegram {

namespace {

namespace http = shared::http;
using shared::Error;
using shared::Result;

// A reply body read as T; only the body decides, the status is not looked at.
template <typename T>
Result<T> read_body(const http::Response& response) {
    // Invalid UTF-8 in the body is replaced rather than rejected, so only parse_secret_reply can
    // fail here, and its error is wrapped as a shared::Error.
    auto record = auth_replies::parse_secret_reply<T>(shared::decode_utf8_lossy(response.body));
    if (!record) return std::unexpected(Error(std::move(record).error()));
    return std::move(*record);
}

// The last member called `key` of an object value.
const shared::json::Value* last_member(const shared::json::Value& object, std::string_view key) {
    const shared::json::Value* found = nullptr;
    // Scanning every member and keeping the last match means a repeated key resolves to its final
    // occurrence: {"a":1,"a":2} gives 2. No match leaves null. Callers must check that the value
    // is an object first.
    for (const auto& member : object.as_object()) {
        if (member.key == key) found = &member.value;
    }
    return found;
}

// The token of an answered poll: "user", then its "access_token" text.
Result<std::string> poll_token(const http::Response& response) {
    // The reply carries the token, in whatever shape the service chose.
    auto reply = auth_replies::parse_secret_reply<std::map<std::string, shared::json::Value>>(
        shared::decode_utf8_lossy(response.body));
    if (!reply) return std::unexpected(Error(std::move(reply).error()));
    // Each part of the path is checked on its own, so a missing user, a non-object user, a missing
    // token and a non-text token each get their own message.
    const auto user = reply->find("user");
    if (user == reply->end()) return shared::fail("Telegram login reply has no `user`");
    if (user->second.kind() != shared::json::Value::Kind::object) return shared::fail("Telegram login reply: `user` is no object");
    const shared::json::Value* token = last_member(user->second, "access_token");
    if (token == nullptr) return shared::fail("Telegram login reply has no `user.access_token`");
    if (token->kind() != shared::json::Value::Kind::string) {
        return shared::fail("Telegram login reply: `user.access_token` is no text");
    }
    return token->as_string();
}

// Gives {"intermediate_token":"<token>"}, with the token escaped by the JSON writer.
std::string poll_body(std::string_view intermediate_token) {
    shared::json::Writer w;
    w.begin_object();
    w.key("intermediate_token");
    w.string(intermediate_token);
    w.end_object();
    return w.take();
}

}  // namespace

TelegramServices default_telegram_services() {
    return TelegramServices{.link_host = std::string(build_settings::TELEGRAM_LINK_URL)};
}

std::string bot_link(std::string_view link_host, std::string_view bot_username, std::string_view code) {
    // Both parts come from the login service: escaped, they can only ever name a
    // bot and a start parameter.
    return std::string(link_host) + login_support::percent_encode(bot_username) + "?start=" +
           login_support::percent_encode(code);
}

TelegramAuthProvider::TelegramAuthProvider(const TelegramAuthBackend& backend, TelegramServices services)
    : auth_base_url_(backend.auth_base_url), services_(std::move(services)) {}

shared::Result<std::shared_ptr<shared::http::Client>> TelegramAuthProvider::client() {
    // The lock makes concurrent first calls build only one client. A failed creation is stored as
    // well, so later calls return the same error without trying again.
    const std::lock_guard lock(client_mutex_);
    if (!client_) client_.emplace(shared::http::Client::create(services_.client));
    return *client_;
}

shared::Result<AuthStep> TelegramAuthProvider::authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) {
    const auto made = client();
    if (!made) return std::unexpected(made.error());
    http::Client& http_client = **made;
    const http::RequestOptions options =
        login_support::login_request_options(stop, services_.stall_limit, services_.request_limit);

    // Cancellation is checked before the send's result, so a request cut short by a stop is
    // reported as cancelled rather than as its network error.
    auto info_reply = http_client.send(http::Request::get(auth_base_url_ + "/info"), options);
    if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
    if (!info_reply) return std::unexpected(std::move(info_reply).error());
    auto info = read_body<auth_replies::BotInfo>(*info_reply);
    if (!info) return std::unexpected(std::move(info).error());

    http::Request start_request;
    start_request.method = http::Method::post;
    start_request.url = auth_base_url_ + "/login/start";
    auto start_reply = http_client.send(start_request, options);
    if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
    if (!start_reply) return std::unexpected(std::move(start_reply).error());
    auto start = read_body<auth_replies::LoginStartResponse>(*start_reply);
    if (!start) return std::unexpected(std::move(start).error());

    // The link needs both earlier replies: the bot's user name from /info and the one-time code
    // from /login/start.
    const std::string link = bot_link(services_.link_host, info->bot_username, start->code);
    login_support::open_link(services_.open_link, link);
    flow.publish_auth_url(shared::LangMessage::AuthMessage(link));

    // The service answers a poll once the player has confirmed; until then each
    // poll ends in a time-out and is repeated.
    http::RequestOptions poll_options = login_support::login_request_options(stop);
    // A poll may stay silent for poll_request_limit (30 s by default) before it counts as a
    // time-out, because the service holds the request open until the player confirms.
    poll_options.stall_timeout = services_.poll_request_limit;
    poll_options.connect_timeout = http::default_connect_timeout;
    // Built once, outside the loop: every poll re-sends the same request.
    const auto request = http::Request::post_json(auth_base_url_ + "/login/poll", poll_body(start->intermediate_token));
    for (;;) {
        auto reply = http_client.send(request, poll_options);
        if (!reply) {
            // The order matters. A stop ends the login as cancelled, and any error other than a
            // time-out ends it with that error. Only a time-out leads to a wait of poll_retry_wait
            // (1 s by default) and a new poll, and a stop during that wait also cancels.
            if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
            if (!shared::is_timeout_error(reply.error())) return std::unexpected(std::move(reply).error());
            if (!services_.sleep(services_.poll_retry_wait, stop)) return std::unexpected(shared::cancelled_error());
            continue;
        }
        // Unlike the /info and /login/start replies, an answered poll is checked for an error
        // status before its body is read.
        if (auto status = reply->check_status(); !status) return std::unexpected(std::move(status).error());
        auto token = poll_token(*reply);
        if (!token) return std::unexpected(std::move(token).error());
        // There is no refresh token, which is why refresh always returns NeedsLogin.
        return auth_provider::HasTokens{std::move(*token), std::nullopt};
    }
}

shared::Result<AuthStep> TelegramAuthProvider::refresh(std::string, std::stop_token) {
    return auth_provider::NeedsLogin{};
}

shared::Result<AuthStep> TelegramAuthProvider::fetch_profile(const std::string& access_token, std::stop_token stop) {
    const auto made = client();
    if (!made) return std::unexpected(made.error());
    const http::RequestOptions options =
        login_support::login_request_options(stop, services_.stall_limit, services_.request_limit);
    auto response = (*made)->send(
        http::Request::get(auth_base_url_ + "/login/profile").with_header("Authorization", "Bearer " + access_token),
        options);
    // As in authenticate, a stop takes precedence over whatever the send returned.
    if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
    if (!response) return std::unexpected(std::move(response).error());
    if (auto status = response->check_status(); !status) return std::unexpected(std::move(status).error());
    // The profile reply is read with the Ely.by user-info parser, so a body in another shape fails
    // here.
    auto user = elyby::parse_user_info_response(*response);
    if (!user) return std::unexpected(std::move(user).error());
    return auth_provider::HasProfile{std::move(*user)};
}

std::optional<std::string> TelegramAuthProvider::authlib_injector_url() const { return auth_base_url_; }

std::string TelegramAuthProvider::display_name() const { return "Telegram"; }

}  // namespace launcher::auth::telegram
