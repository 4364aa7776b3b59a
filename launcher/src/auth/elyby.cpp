#include "auth/elyby.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "auth/auth_flow.hpp"
#include "auth/login_support.hpp"
#include "platform/browser.hpp"
#include "platform/random.hpp"
#include "platform/tcp.hpp"
#include "shared/json/json.hpp"
#include "shared/lang.hpp"
#include "shared/progress.hpp"
#include "shared/utf8.hpp"

namespace launcher::auth::elyby {

namespace {

struct ErrorTexts {
    std::string_view message;
    std::string_view name;
};

// In the order of ElyByAuthError::Kind.
constexpr std::array<ErrorTexts, 6> error_texts{{
    {"Invalid code", "InvalidCode"},
    {"Invalid token type", "InvalidTokenType"},
    {"Missing access token", "MissingAccessToken"},
    {"Request error", "RequestError"},
    {"Timeout during authentication", "AuthTimeout"},
    {"Missing query string", "MissingQueryString"},
}};

}  // namespace

std::string ElyByAuthError::message() const { return std::string(error_texts.at(static_cast<std::size_t>(kind)).message); }

std::string ElyByAuthError::debug() const { return std::string(error_texts.at(static_cast<std::size_t>(kind)).name); }

ElyByAuthProvider::ElyByAuthProvider(ElyByAuthBackend backend, ElyByServices services)
    : backend_(std::move(backend)), services_(std::move(services)) {}

shared::Result<AuthStep> ElyByAuthProvider::authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) {
    return elyby_login(backend_, flow, services_, std::move(stop));
}

shared::Result<AuthStep> ElyByAuthProvider::refresh(std::string, std::stop_token) {
    return auth_provider::NeedsLogin{};
}

shared::Result<AuthStep> ElyByAuthProvider::fetch_profile(const std::string& access_token, std::stop_token stop) {
    return fetch_elyby_user_info(access_token, services_, std::move(stop));
}

std::optional<std::string> ElyByAuthProvider::authlib_injector_url() const {
    return services_.authlib_injector_url;
}

std::string ElyByAuthProvider::display_name() const { return "Ely.by"; }

namespace {

using Clock = std::chrono::steady_clock;
using platform::tcp::Connection;

constexpr std::string_view AUTHORIZE_PATH = "/oauth2/v1";
constexpr std::string_view TOKEN_PATH = "/api/oauth2/v1/token";
constexpr std::string_view SUCCESS_PATH = "/oauth2/code/success";
constexpr std::string_view ACCOUNT_INFO_PATH = "/api/account/v1/info";
// 128 bits: the login's `state` cannot be guessed by another program or page.
constexpr std::size_t STATE_BYTES = 16;
// A request head larger than this is no browser's callback.
constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;
// After the answer, what the browser still sends is read away for at most this long,
// so that closing the socket does not reset the connection under the answer.
constexpr std::chrono::milliseconds DRAIN_LIMIT{1000};
// Connections held at once while their heads arrive; a browser opens a few.
constexpr std::size_t MAX_HELD_CONNECTIONS = 32;

shared::Error elyby_error(ElyByAuthError::Kind kind) { return shared::Error(ElyByAuthError{kind}); }

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void append_escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0x0f]);
}

// A query value in the authorisation address: only the unreserved characters and
// the ":" and "/" of an address stay as they are, so a value from a server can never
// add parameters of its own.
void append_query_value(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/') {
            out.push_back(ch);
        } else {
            append_escape(out, c);
        }
    }
}

void append_form_text(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            append_escape(out, c);
        }
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a space and percent escapes decoded; a "%" without two hex digits stays.
std::string decode_form_text(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return shared::decode_utf8_lossy(bytes);
}

shared::Result<std::string> new_state() {
    std::array<std::byte, STATE_BYTES> bytes{};
    if (const auto ec = platform::fill_random(bytes)) return shared::fail(shared::Error::io(ec));
    static constexpr char hex[] = "0123456789abcdef";
    std::string state;
    for (const std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        state.push_back(hex[v >> 4]);
        state.push_back(hex[v & 0x0f]);
    }
    return state;
}

// Compares without stopping at the first difference, so the time taken tells
// nothing about the expected value.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The decoding error of a reply body, as the HTTP client words its own.
shared::Error body_decode_error(std::string_view what) {
    return shared::Error::http(fmt::format("error decoding response body: {}", what), std::nullopt,
                               shared::TransportFailure::none);
}

// An answer to the browser. The server adds the length, the date and
// "Connection: close"; only the redirect carries a header of its own.
struct Answer {
    int status = 200;
    std::string location{};
    std::string body{};
};

std::string_view reason_phrase(int status) {
    switch (status) {
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        default:
            return "Internal Server Error";
    }
}

// The date in the form HTTP headers carry it ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string http_date(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    static constexpr std::array<std::string_view, 7> day_names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", day_names[weekday{day}.c_encoding()],
                       static_cast<unsigned>(date.day()), month_names[static_cast<unsigned>(date.month()) - 1],
                       static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                       time.seconds().count());
}

// The bytes of an answer; a header value with a control character cannot be sent.
shared::Result<std::string> render_answer(const Answer& answer) {
    for (const char ch : answer.location) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return shared::fail("the redirect address holds a control character");
    }
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", answer.status, reason_phrase(answer.status));
    if (!answer.location.empty()) out += fmt::format("location: {}\r\n", answer.location);
    out += fmt::format("content-length: {}\r\ndate: {}\r\nconnection: close\r\n\r\n", answer.body.size(),
                       http_date(std::chrono::system_clock::now()));
    out += answer.body;
    return out;
}

// Where the head of a request ends ("\r\n\r\n"), or npos while it is still arriving.
std::size_t head_end(std::string_view bytes) { return bytes.find("\r\n\r\n"); }

// The request target of a whole request head; fails on a malformed request line
// or one that is not HTTP/1.
shared::Result<std::string> request_target(std::string_view head) {
    // "METHOD SP request-target SP HTTP/1.x"; the method and the headers do not count.
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (first == 0 || second == std::string_view::npos || second == first + 1 ||
        line.find(' ', second + 1) != std::string_view::npos) {
        return shared::fail("invalid HTTP request: malformed request line");
    }
    const std::string_view version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return shared::fail("invalid HTTP request: not HTTP/1");
    return std::string(line.substr(first + 1, second - first - 1));
}

// Writes the answer and ends the sending side; the connection stays open so that
// what the browser still sends can be read away before it closes (a close with
// unread bytes would reset the connection under the answer).
shared::Status write_answer(Connection& connection, const Answer& answer, std::chrono::milliseconds limit,
                            const std::stop_token& stop) {
    ALMAROQ_TRY(const std::string bytes, render_answer(answer));
    if (auto written = connection.write_all(bytes, stop, Clock::now() + limit); !written) {
        if (written.error() == std::errc::operation_canceled) return std::unexpected(shared::cancelled_error());
        return shared::fail(shared::Error::io(written.error()));
    }
    connection.shutdown_send();
    return {};
}

// Reads away what the browser still sends, for at most DRAIN_LIMIT, and closes.
void drain_and_close(Connection& connection, const std::stop_token& stop) {
    std::array<char, 4096> buffer{};
    const auto drain_until = Clock::now() + DRAIN_LIMIT;
    for (std::size_t drained = 0; drained < MAX_REQUEST_HEAD;) {
        auto got = connection.read_some(buffer, stop, drain_until);
        if (!got || *got == 0) break;
        drained += *got;
    }
    connection.close();
}

// What the login needs to answer one callback.
struct CallbackInputs {
    std::string_view client_id;
    std::string_view client_secret;
    std::string_view redirect_uri;
    std::string_view state;
    const ElyByServices& services;
};

// How a served connection ended: without a usable visit (nothing was sent, the
// request had no query or another `state`), or with the outcome of a callback.
struct NoVisit {};
using ConnectionEnd = std::variant<NoVisit, ElyByCallbackOutcome>;

// The callback for one request target: the answer for the browser and the outcome
// for the login, or a failure that gets no answer.
shared::Result<std::pair<Answer, std::optional<ElyByCallbackOutcome>>> handle_elyby_callback(
    std::string_view target, const CallbackInputs& inputs, const std::stop_token& stop) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) {
        // A browser asks for an icon after every page; such a request is no callback.
        return std::pair{Answer{404, {}, "Not found"}, std::nullopt};
    }
    const auto query = parse_form_urlencoded(target.substr(question + 1));
    std::optional<std::string_view> state;
    bool state_repeated = false;
    for (const auto& [name, value] : query) {
        if (name != "state") continue;
        state_repeated = state.has_value();
        state = value;
    }
    if (!state || state_repeated || !same_secret(*state, inputs.state)) {
        // Not the visit this login sent the browser on: another program or page must
        // not be able to plant its own code.
        return std::pair{Answer{400, {}, "Invalid state"}, std::nullopt};
    }
    ALMAROQ_TRY(const std::string code, callback_code(query));

    auto token = exchange_elyby_code(inputs.client_id, inputs.client_secret, inputs.redirect_uri, code,
                                     inputs.services, stop);
    // A cancelled login abandons the exchange: nothing is answered or reported.
    if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
    if (token) {
        std::string location = inputs.services.account_url;
        location += SUCCESS_PATH;
        location += "?appName=";
        location += PRODUCT_NAME;
        return std::pair{Answer{302, std::move(location), {}}, ElyByCallbackOutcome(std::move(*token))};
    }
    const auto* elyby = token.error().as<ElyByAuthError>();
    if (elyby && elyby->kind == ElyByAuthError::Kind::InvalidCode) {
        return std::pair{Answer{400, {}, "Invalid code"}, ElyByCallbackOutcome(std::nullopt)};
    }
    return std::pair{Answer{500, {}, "Internal server error"}, ElyByCallbackOutcome(std::unexpected(token.error()))};
}

// A connection of the listener, watched by the login together with the others.
struct HeldConnection {
    Connection connection;
    // Until its head is whole: the bytes so far. Once answered: nothing; what comes
    // is read away until the browser closes or the limit passes.
    std::string head;
    bool answered = false;
    Clock::time_point deadline;
};

// Serves a connection whose request head is whole: one answer, and the outcome for
// the login when the request was the callback. A request the login cannot use
// (malformed, not HTTP/1, no query, another `state`) is answered and ends nothing.
// The connection is left open for drain_and_close.
shared::Result<ConnectionEnd> serve_elyby_callback(HeldConnection& held, const CallbackInputs& inputs,
                                                   const std::stop_token& stop) {
    const auto limit = inputs.services.request_head_limit;
    auto target = request_target(held.head);
    if (!target) {
        (void)write_answer(held.connection, Answer{400, {}, "Bad request"}, limit, stop);
        return NoVisit{};
    }
    ALMAROQ_TRY(auto handled, handle_elyby_callback(*target, inputs, stop));
    if (auto written = write_answer(held.connection, handled.first, limit, stop); !written) {
        if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
        // A browser that went away before its answer: the outcome still counts.
    }
    if (!handled.second) return NoVisit{};
    return std::move(*handled.second);
}

shared::Error accept_error(std::error_code ec) {
    if (ec == std::errc::timed_out) return elyby_error(ElyByAuthError::Kind::AuthTimeout);
    if (ec == std::errc::operation_canceled) return shared::cancelled_error();
    return shared::Error::io(ec);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(decode_form_text(piece), std::string());
        } else {
            pairs.emplace_back(decode_form_text(piece.substr(0, eq)), decode_form_text(piece.substr(eq + 1)));
        }
    }
    return pairs;
}

std::string write_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        append_form_text(out, name);
        out.push_back('=');
        append_form_text(out, value);
    }
    return out;
}

shared::Result<std::string> callback_code(const std::vector<std::pair<std::string, std::string>>& query) {
    const std::string* code = nullptr;
    for (const auto& [name, value] : query) {
        if (name != "code") continue;
        if (code != nullptr) return shared::fail("duplicate field `code`");
        code = &value;
    }
    if (code == nullptr) return shared::fail("missing field `code`");
    return *code;
}

std::string elyby_authorization_url(std::string_view account_url, std::string_view client_id,
                                    std::string_view redirect_uri, std::string_view state) {
    std::string url(account_url);
    url += AUTHORIZE_PATH;
    url += "?client_id=";
    append_query_value(url, client_id);
    url += "&redirect_uri=";
    append_query_value(url, redirect_uri);
    url += "&response_type=code&scope=account_info%20minecraft_server_session&prompt=select_account&state=";
    append_query_value(url, state);
    return url;
}

const shared::json::Value* json_get_access_token(const shared::json::Value& value) {
    if (value.kind() != shared::json::Value::Kind::object) return nullptr;
    for (const auto& member : value.as_object()) {
        if (member.key == "access_token") return &member.value;
    }
    return nullptr;
}

shared::Result<std::string> exchange_elyby_code(std::string_view client_id, std::string_view client_secret,
                                                std::string_view redirect_uri, std::string_view code,
                                                const ElyByServices& services, std::stop_token stop) {
    ALMAROQ_TRY(const auto client, shared::http::Client::create(services.client));
    shared::http::Request request;
    request.method = shared::http::Method::post;
    request.url = services.account_url + std::string(TOKEN_PATH);
    // The client's credentials travel in the form, never in a header.
    request.body = write_form_urlencoded({{"client_id", std::string(client_id)},
                                          {"client_secret", std::string(client_secret)},
                                          {"redirect_uri", std::string(redirect_uri)},
                                          {"grant_type", "authorization_code"},
                                          {"code", std::string(code)}});
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    ALMAROQ_TRY(const auto response, client->send(request, login_support::login_request_options(std::move(stop))));

    auto reply = shared::json::parse_value(response.body);
    if (!reply) return shared::fail(body_decode_error(reply.error().message()));
    using Kind = shared::json::Value::Kind;
    const bool is_object = reply->kind() == Kind::object;
    const auto member = [&](std::string_view key) -> const shared::json::Value* {
        if (!is_object) return nullptr;
        for (const auto& m : reply->as_object()) {
            if (m.key == key) return &m.value;
        }
        return nullptr;
    };
    if (response.status != 200) {
        const auto* error = member("error");
        if (error && error->kind() == Kind::string && error->as_string() == "invalid_request") {
            return shared::fail(elyby_error(ElyByAuthError::Kind::InvalidCode));
        }
    }
    const auto* token_type = member("token_type");
    if (!token_type || token_type->kind() != Kind::string || token_type->as_string() != "Bearer") {
        return shared::fail(elyby_error(ElyByAuthError::Kind::InvalidTokenType));
    }
    const auto* token = json_get_access_token(*reply);
    if (!token || token->kind() != Kind::string) {
        return shared::fail(elyby_error(ElyByAuthError::Kind::MissingAccessToken));
    }
    return token->as_string();
}

shared::Result<AuthStep> elyby_login(const ElyByAuthBackend& backend, auth_flow::AuthFlowState& flow,
                                     const ElyByServices& services, std::stop_token stop) {
    auto listener = platform::tcp::Listener::bind_loopback(0, 1024);
    if (!listener) return shared::fail(shared::Error::io(listener.error()));
    const auto port = listener->local_port();
    if (!port) return shared::fail(shared::Error::io(port.error()));
    const std::string redirect_uri = fmt::format("http://localhost:{}/", *port);
    ALMAROQ_TRY(const std::string state, new_state());
    const std::string url = elyby_authorization_url(services.account_url, backend.client_id, redirect_uri, state);

    // A browser that cannot be started is no failure: the link is shown as well.
    if (services.open_browser) {
        services.open_browser(url);
    } else {
        static_cast<void>(platform::open_in_browser(url));
    }
    flow.publish_auth_url(shared::LangMessage::AuthMessage(url));

    const CallbackInputs inputs{backend.client_id, backend.client_secret, redirect_uri, state, services};
    auto deadline = Clock::now() + services.login_wait;
    // Every connection is read at once, each with its own limit, so that idle or
    // hostile ones never hold up the browser's callback behind them.
    std::vector<HeldConnection> held;
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto now = Clock::now();
        std::erase_if(held, [now](const HeldConnection& c) { return now >= c.deadline; });
        if (now >= deadline) return shared::fail(elyby_error(ElyByAuthError::Kind::AuthTimeout));

        std::vector<platform::tcp::SocketHandle> sockets{listener->native_handle()};
        auto wake = deadline;
        for (const HeldConnection& c : held) {
            sockets.push_back(c.connection.native_handle());
            wake = std::min(wake, c.deadline);
        }
        auto ready = platform::tcp::wait_readable(sockets, stop, wake);
        if (!ready) {
            if (ready.error() == std::errc::timed_out) continue;
            return shared::fail(accept_error(ready.error()));
        }

        // Connections first, so that the indices of `ready` still match `held`.
        for (std::size_t i = held.size(); i-- > 0;) {
            if (!(*ready)[i + 1]) continue;
            HeldConnection& c = held[i];
            auto got = c.connection.read_some(buffer, stop, c.deadline);
            if (!got && got.error() == std::errc::operation_canceled) return std::unexpected(shared::cancelled_error());
            // Closed, reset or past its limit: that connection alone ends.
            if (!got || *got == 0) {
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (c.answered) continue;
            c.head.append(buffer.data(), *got);
            if (head_end(c.head) == std::string::npos) {
                // No browser's callback is this large.
                if (c.head.size() > MAX_REQUEST_HEAD) held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ALMAROQ_TRY(auto end, serve_elyby_callback(c, inputs, stop));
            c.answered = true;
            c.head.clear();
            c.deadline = Clock::now() + DRAIN_LIMIT;
            auto* outcome = std::get_if<ElyByCallbackOutcome>(&end);
            // Nothing usable came: the login waits on within the same limit.
            if (outcome == nullptr) continue;
            if (!*outcome || **outcome) {
                // The login ends here: the browser gets its answer whole first.
                drain_and_close(c.connection, stop);
                if (!*outcome) return std::unexpected(std::move(*outcome).error());
                return auth_provider::HasTokens{std::move(***outcome), std::nullopt};
            }
            // Ely.by refused the code and the browser shows "Invalid code": the player may
            // open the link again, with a fresh limit.
            deadline = Clock::now() + services.login_wait;
        }

        if ((*ready)[0]) {
            auto connection = listener->accept(stop, Clock::now() + std::chrono::milliseconds(50));
            if (!connection) {
                if (connection.error() == std::errc::timed_out) continue;
                return shared::fail(accept_error(connection.error()));
            }
            // A bound on what is held: the oldest connection makes room for the new one.
            if (held.size() >= MAX_HELD_CONNECTIONS) held.erase(held.begin());
            held.push_back(HeldConnection{std::move(*connection), {}, false, Clock::now() + services.request_head_limit});
        }
    }
}

shared::Result<UserInfo> parse_user_info_response(const shared::http::Response& response) {
    auto info = shared::json::parse<UserInfo>(response.body);
    if (!info) return shared::fail(body_decode_error(info.error().message()));
    return std::move(*info);
}

shared::Result<AuthStep> fetch_elyby_user_info(const std::string& access_token, const ElyByServices& services,
                                               std::stop_token stop) {
    ALMAROQ_TRY(const auto client, shared::http::Client::create(services.client));
    auto request = shared::http::Request::get(services.account_url + std::string(ACCOUNT_INFO_PATH))
                       .with_header("Authorization", "Bearer " + access_token);
    shared::http::RequestOptions options =
        login_support::login_request_options(std::move(stop), services.stall_limit, services.request_limit);
    options.error_for_status = true;
    ALMAROQ_TRY(const auto response, client->send(request, options));
    ALMAROQ_TRY(auto info, parse_user_info_response(response));
    return auth_provider::HasProfile{std::move(info)};
}

}  // namespace launcher::auth::elyby
