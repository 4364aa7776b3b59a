/*
 * Tests the Ely.by sign-in: the authorization address, callback query and form encoding, the
 * code-for-token exchange and the account-info fetch, each against a loopback HttpServer standing
 * in for the account site. The full login is tested through BrowserLogin, which runs elyby_login
 * on its own thread and takes the listener's port and state from the address handed to
 * open_browser. The test then acts as the browser, writing raw requests to that port with visit
 * and the other socket helpers, and checks both the answer and the login's result. start must run
 * before any callback or visit, because port and state come from it.
 */
#include "auth/elyby.hpp"

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "app/auth_state.hpp"
#include "auth/auth_flow.hpp"
#include "platform/tcp.hpp"
#include "shared/lang.hpp"
#include "support/account_services.hpp"
#include "support/counting_gui_context.hpp"
#include "support/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using launcher::auth::auth_flow::AuthFlowHandle;
using launcher::auth::auth_flow::AuthFlowState;
using launcher::auth::auth_provider::AuthData;
using launcher::auth::auth_provider::AuthStep;
using launcher::auth::auth_provider::HasProfile;
using launcher::auth::auth_provider::HasTokens;
using launcher::auth::auth_provider::UserInfo;
using namespace launcher::auth::elyby;
using test_support::HttpServer;
using test_support::Reply;
using Kind = ElyByAuthError::Kind;

// The secret holds an '&' so that the request bodies show its form encoding, "s%26cret", rather
// than a raw separator.
const ElyByAuthBackend backend{"launcher-id", "s&cret"};

// Gives the Ely.by kind when the error carries an ElyByAuthError and nullopt otherwise, so a test
// can compare it directly with an optional<Kind>.
std::optional<Kind> elyby_kind(const shared::Error& error) {
    const auto* e = error.as<ElyByAuthError>();
    return e ? std::optional(e->kind) : std::nullopt;
}

// What the browser got back: the raw answer, read until the login closed the
// connection (empty when it closed without answering).
struct Answer {
    std::string raw;

    // For "HTTP/1.1 302 Found" the three characters from index 9 are "302". An empty answer, one
    // where the connection closed without a reply, gives 0, which FailingVisit uses for "no
    // answer".
    int status() const { return raw.size() > 12 ? std::stoi(raw.substr(9, 3)) : 0; }
    // Prefixing "\r\n" means the name must start a line, so the status line never matches. A match
    // found after the blank line lies in the body and is ignored. The match is exact-case, and the
    // result is empty when the header is absent.
    std::string header(std::string_view name) const {
        const std::string key = "\r\n" + std::string(name) + ": ";
        const auto at = raw.find(key);
        if (at == std::string::npos || at > raw.find("\r\n\r\n")) return {};
        const auto start = at + key.size();
        return raw.substr(start, raw.find("\r\n", start) - start);
    }
    // Everything after the first blank line; empty when the answer has no complete head.
    std::string body() const {
        const auto at = raw.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : raw.substr(at + 4);
    }
};

// Acts as the browser: sends `request` (nothing at all when empty) and reads the
// answer until the connection closes.
Answer visit(std::uint16_t port, std::string_view request) {
    // A failed connect fails the test but still returns an empty Answer. An empty request connects
    // and then drops the connection unsent. The read loop ends on an error or an orderly close (0
    // bytes), and the 20 s deadline stops a listener that never closes from hanging the test.
    auto connection = platform::tcp::connect_loopback(port);
    EXPECT_TRUE(connection.has_value());
    if (!connection) return {};
    if (request.empty()) return {};
    EXPECT_TRUE(connection->write_all(request).has_value());
    Answer answer;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        auto got = connection->read_some(buffer, {}, deadline);
        if (!got || *got == 0) break;
        answer.raw.append(buffer, *got);
    }
    return answer;
}

// A minimal HTTP/1.1 GET with no body; the final "\r\n\r\n" ends the head.
std::string get(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\nAccept: text/html\r\n\r\n";
}

// The text after `key` up to the next "&" in an address.
std::string query_value(const std::string& url, const std::string& key) {
    // Example: in "...?state=xy&b=1", "state" gives "xy". When no '&' follows, npos minus start
    // reaches past the end, so the value runs to the end of the string.
    const auto at = url.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

// Sends `bytes` and reads until the listener closes the connection or answers it
// (bounded); true when it did either.
bool ended_by_listener(platform::tcp::Connection& connection, std::string_view bytes) {
    // A failed write means the listener has already closed the connection, which counts as ended.
    // While reading, timed_out means the listener held the connection for the full 20 s (false).
    // Any other error, such as a reset, or a 0-byte orderly close counts as ended (true). Bytes
    // read are discarded, so an answer followed by a close also counts.
    if (!bytes.empty() && !connection.write_all(bytes, {}, std::chrono::steady_clock::now() + 20s)) return true;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        auto got = connection.read_some(buffer, {}, deadline);
        if (!got) return got.error() != std::errc::timed_out;
        if (*got == 0) return true;
    }
}

// Closes with a reset instead of an orderly end.
void close_with_reset(platform::tcp::Connection& connection) {
    // SO_LINGER on with a zero timeout makes close send a reset instead of a normal FIN. The
    // decltype of ::socket gives the platform's socket handle type, and the const char* cast fits
    // the Windows setsockopt signature.
    const linger abort_on_close{1, 0};
    ::setsockopt(static_cast<decltype(::socket(0, 0, 0))>(connection.native_handle()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort_on_close), sizeof abort_on_close);
    connection.close();
}

// Used after a login ends to show that its listener no longer accepts connections.
bool refused(std::uint16_t port) { return !platform::tcp::connect_loopback(port).has_value(); }

// A well-formed Bearer reply. The tests expect HasTokens with no refresh token even though the
// reply has one.
const std::string token_reply = R"({"access_token":"tok-1","refresh_token":"never-used","token_type":"Bearer","expires_in":3600})";

// One login against a loopback account server, with the test as the browser.
struct BrowserLogin {
    // Room for a visit's head however slow this machine is; a connection held open
    // without a request is still dropped long before a visit gives up.
    void start(std::chrono::milliseconds wait = 60s, std::chrono::milliseconds head_limit = 5s) {
        // Each start points the login at this test's server. The open_browser hook fulfils the
        // promise that start waits on for up to 20 s before reading the address.
        services.account_url = server.base_url();
        services.login_wait = wait;
        services.request_head_limit = head_limit;
        services.open_browser = [this](const std::string& address) { opened.set_value(address); };
        login = std::async(std::launch::async,
                           [this] { return elyby_login(backend, *flow, services, stop.get_token()); });
        auto address = opened.get_future();
        ASSERT_EQ(address.wait_for(20s), std::future_status::ready);
        url = address.get();
        const std::string redirect = query_value(url, "redirect_uri");
        ASSERT_TRUE(redirect.starts_with("http://localhost:")) << url;
        port = static_cast<std::uint16_t>(std::stoi(redirect.substr(17)));
        state = query_value(url, "state");
    }

    // Any path works as the callback; good_callback pairs a code with this login's own state.
    std::string callback(std::string_view query) const { return get("/?" + std::string(query)); }
    std::string good_callback(std::string_view code = "abc") const {
        return callback("code=" + std::string(code) + "&state=" + state);
    }

    // The wait is bounded and fails the test on timeout. get still blocks until the login
    // finishes.
    shared::Result<AuthStep> result() {
        EXPECT_EQ(login.wait_for(20s), std::future_status::ready);
        return login.get();
    }

    // Stop is requested first so that a login still waiting for a visit ends. The wait then keeps
    // the login thread, which captures this, from outliving server, services and flow, which are
    // destroyed after this body runs.
    ~BrowserLogin() {
        stop.request_stop();
        if (login.valid()) login.wait();
    }

    HttpServer server;
    ElyByServices services;
    // The login records its progress message here; one test checks it equals the authorization
    // address.
    AuthFlowHandle flow = AuthFlowState::create(test_support::counting_gui_context());
    std::promise<std::string> opened;
    std::stop_source stop;
    std::future<shared::Result<AuthStep>> login;
    std::string url;
    std::string state;
    std::uint16_t port = 0;
};

// Mixes BrowserLogin into the fixture so that TEST_F bodies use server, start and port directly.
class ElyByLogin : public ::testing::Test, public BrowserLogin {};

TEST(ElyByAuthorizationUrl, CarriesTheLoginsParametersEncoded) {
    EXPECT_EQ(elyby_authorization_url("https://account.ely.by", "launcher-id", "http://localhost:5000/", "0f1e"),
              "https://account.ely.by/oauth2/v1?client_id=launcher-id&redirect_uri=http://localhost:5000/"
              "&response_type=code&scope=account_info%20minecraft_server_session&prompt=select_account&state=0f1e");
    // A client_id holding '&', '=' and a space is percent-encoded, so it cannot add parameters of
    // its own to the address.
    EXPECT_EQ(query_value(elyby_authorization_url("https://a.test", "id&scope=x y", "http://localhost:1/", "s"),
                          "client_id"),
              "id%26scope%3Dx%20y");
}

struct QueryCase {
    std::string query;
    std::optional<std::string> code;  // none: the error below
    std::string error{};
};

// '+' and %20 both decode to a space. A bare "code" gives an empty value, and empty pairs between
// '&'s are skipped. Keys are decoded too (%63ode), and malformed escapes stay literal. %FF, which
// is not valid UTF-8, becomes U+FFFD. A missing or repeated code is an error.
TEST(ElyByCallbackQuery, TakesExactlyOneCode) {
    const std::vector<QueryCase> cases{
        {"code=abc", "abc"},
        {"code=a+b", "a b"},
        {"code=a%20b", "a b"},
        {"code", ""},
        {"code=", ""},
        {"&&code=x&&", "x"},
        {"flag&code=x&other=&state=s", "x"},
        {"%63ode=x", "x"},
        {"code=%2B%zz%4", "+%zz%4"},
        {"code=%FF", "\xEF\xBF\xBD"},
        {"error=access_denied&error_description=The+user+declined", std::nullopt, "missing field `code`"},
        {"", std::nullopt, "missing field `code`"},
        {"code=1&code=1", std::nullopt, "duplicate field `code`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto code = callback_code(parse_form_urlencoded(c.query));
        if (c.code) {
            ASSERT_TRUE(code.has_value()) << code.error().message();
            EXPECT_EQ(*code, *c.code);
        } else {
            ASSERT_FALSE(code.has_value());
            EXPECT_EQ(code.error().message(), c.error);
        }
    }
}

TEST(ElyByForm, WritesWhatBrowsersWrite) {
    // Space is written as '+', "*-._" stay unescaped while '~' and '!' are escaped, and parsing
    // the output gives back the original pairs.
    EXPECT_EQ(write_form_urlencoded({{"a b", "*-._~!"}, {"name", "\xC3\xA9/+"}}), "a+b=*-._%7E%21&name=%C3%A9%2F%2B");
    EXPECT_EQ(parse_form_urlencoded("a+b=*-._%7E%21&name=%C3%A9%2F%2B"),
              (std::vector<std::pair<std::string, std::string>>{{"a b", "*-._~!"}, {"name", "\xC3\xA9/+"}}));
}

struct ExchangeCase {
    std::string name;
    Reply reply;
    std::optional<std::string> token;  // none: fails
    std::optional<Kind> kind{};        // the Ely.by error, when it is one
};

// A 400 with invalid_request maps to InvalidCode, and any other error reply maps to
// InvalidTokenType, even under status 200. token_type must be exactly "Bearer", and a non-string
// token is MissingAccessToken. A body that is not JSON, or has text after the JSON value, gives an
// HTTP-origin decode error with no status, even when the status is 502.
TEST(ExchangeElyByCode, ReadsTheTokenReply) {
    const auto json = [](int status, std::string body) { return Reply{.status = status, .body = std::move(body)}; };
    const std::vector<ExchangeCase> cases{
        {"bearer token", json(200, token_reply), "tok-1"},
        {"refused code", json(400, R"({"error":"invalid_request","error_description":"bad code"})"), std::nullopt,
         Kind::InvalidCode},
        {"other refusal", json(400, R"({"error":"invalid_client"})"), std::nullopt, Kind::InvalidTokenType},
        {"refusal with status 200", json(200, R"({"error":"invalid_request"})"), std::nullopt, Kind::InvalidTokenType},
        {"lower-case bearer", json(200, R"({"access_token":"t","token_type":"bearer"})"), std::nullopt,
         Kind::InvalidTokenType},
        {"no token type and no token", json(200, R"({})"), std::nullopt, Kind::InvalidTokenType},
        {"numeric token", json(200, R"({"access_token":5,"token_type":"Bearer"})"), std::nullopt,
         Kind::MissingAccessToken},
        {"not an object", json(200, R"(["Bearer"])"), std::nullopt, Kind::InvalidTokenType},
        {"html page", json(502, "<html><body>Bad gateway</body></html>"), std::nullopt},
        {"text after the value", json(200, token_reply + " x"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case means requests() sees only that case's one POST.
        HttpServer server;
        server.on("/api/oauth2/v1/token", c.reply);
        ElyByServices services;
        services.account_url = server.base_url();
        // The code "a b/c" checks encoding in the body: it is sent as "a+b%2Fc".
        const auto token = exchange_elyby_code("launcher-id", "s&cret", "http://localhost:5000/", "a b/c", services, {});
        if (c.token) {
            ASSERT_TRUE(token.has_value()) << token.error().message();
            EXPECT_EQ(*token, *c.token);
        } else if (c.kind) {
            ASSERT_FALSE(token.has_value());
            EXPECT_EQ(elyby_kind(token.error()), c.kind) << token.error().message();
        } else {
            ASSERT_FALSE(token.has_value());
            EXPECT_EQ(token.error().origin(), shared::ErrorOrigin::http);
            EXPECT_EQ(token.error().http_status(), std::nullopt);
            EXPECT_TRUE(token.error().message().starts_with("error decoding response body")) << token.error().message();
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].body,
                  "client_id=launcher-id&client_secret=s%26cret&redirect_uri=http%3A%2F%2Flocalhost%3A5000%2F"
                  "&grant_type=authorization_code&code=a+b%2Fc");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
        // The credentials travel only in the form body; no Authorization header is sent.
        EXPECT_EQ(requests[0].header("Authorization"), "");
    }
}

// The member is returned whatever its JSON kind. A non-object value gives nullptr, and a name
// differing only in case is not a match.
TEST(JsonGetAccessToken, FindsTheMemberOfAnyType) {
    const auto value = shared::json::parse_value(R"({"access_token":[1],"x":2})");
    ASSERT_TRUE(value.has_value());
    const auto* token = json_get_access_token(*value);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->kind(), shared::json::Value::Kind::array);
    EXPECT_EQ(json_get_access_token(*shared::json::parse_value(R"("access_token")")), nullptr);
    EXPECT_EQ(json_get_access_token(*shared::json::parse_value(R"({"Access_Token":"t"})")), nullptr);
}

// One good callback gives a 302 to the account site's success page with an empty body, and the
// token request's redirect_uri carries the listener's own port.
TEST_F(ElyByLogin, CallbackWithTheLoginsStateEndsInATokenAndTheSuccessPage) {
    server.on("/api/oauth2/v1/token", Reply::ok(token_reply));
    start();
    EXPECT_TRUE(url.starts_with(server.base_url() + "/oauth2/v1?client_id=launcher-id&redirect_uri=http://localhost:"));
    EXPECT_GE(state.size(), 32u);

    const Answer answer = visit(port, good_callback());
    EXPECT_EQ(answer.status(), 302);
    EXPECT_EQ(answer.header("location"), server.base_url() + "/oauth2/code/success?appName=Almaroq Launcher");
    EXPECT_EQ(answer.header("content-length"), "0");
    EXPECT_TRUE(answer.header("date").ends_with(" GMT"));
    EXPECT_EQ(answer.body(), "");

    const auto step = result();
    ASSERT_TRUE(step.has_value()) << step.error().message();
    EXPECT_EQ(*step, (AuthStep{HasTokens{"tok-1", std::nullopt}}));
    EXPECT_EQ(flow->current_auth_message(), shared::LangMessage::AuthMessage(url));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "client_id=launcher-id&client_secret=s%26cret&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                                    std::to_string(port) + "%2F&grant_type=authorization_code&code=abc");
    // Once the login has its token, its listener is closed.
    EXPECT_TRUE(refused(port));
}

// Stray visits (an idle connection, an empty one, a wrong path, a missing, wrong or repeated
// state) are answered one by one without ending the login, and none of them reaches the token
// endpoint.
TEST_F(ElyByLogin, StrayVisitsAreAnsweredAndTheLoginWaitsOn) {
    server.on("/api/oauth2/v1/token", Reply::ok(token_reply));
    start();
    // A connection held open without a request is dropped after its limit.
    auto held = platform::tcp::connect_loopback(port);
    ASSERT_TRUE(held.has_value());
    visit(port, "");  // opened and closed without a request
    EXPECT_EQ(visit(port, get("/favicon.ico")).status(), 404);
    EXPECT_EQ(visit(port, callback("code=planted")).status(), 400);
    // A state of the right length but the wrong content, so only the comparison can reject it.
    const Answer wrong = visit(port, callback("code=planted&state=" + std::string(state.size(), '0')));
    EXPECT_EQ(wrong.status(), 400);
    EXPECT_EQ(wrong.body(), "Invalid state");
    EXPECT_EQ(visit(port, callback("code=planted&state=" + state + "&state=" + state)).status(), 400);
    EXPECT_EQ(server.count("/api/oauth2/v1/token"), 0u);

    // Any method and path with the right query is the callback.
    const std::string post = "POST /any/path?state=" + state +
                             "&code=abc HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nx=1";
    // Only the query decides: the method, the path and the request body are ignored.
    EXPECT_EQ(visit(port, post).status(), 302);
    const auto step = result();
    ASSERT_TRUE(step.has_value()) << step.error().message();
    EXPECT_EQ(*step, (AuthStep{HasTokens{"tok-1", std::nullopt}}));
    EXPECT_EQ(server.count("/api/oauth2/v1/token"), 1u);
}

// A 10 min head limit means idle connections are not dropped within the test. The callback is
// served only because the listener reads connections side by side rather than one at a time.
TEST_F(ElyByLogin, HostileClientsNeitherEndNorStallTheLogin) {
    server.on("/api/oauth2/v1/token", Reply::ok(token_reply));
    // Idle connections keep their heads open far longer than the test waits for the
    // callback: it completes only because they are read alongside it.
    start(60s, 10min);
    std::vector<platform::tcp::Connection> idle;
    for (int i = 0; i < 12; ++i) {
        auto connection = platform::tcp::connect_loopback(port);
        ASSERT_TRUE(connection.has_value());
        // Even-numbered connections send half a request line; odd ones send nothing.
        ASSERT_TRUE(connection->write_all(i % 2 == 0 ? "GET /?state=" : "").has_value());
        idle.push_back(std::move(*connection));
    }
    // 70 KiB of request line with no end of head.
    const std::string oversized = "GET /?" + std::string(70 * 1024, 'a');
    const std::string cases[] = {oversized, "\x16\x03\x01\x02\x7fgarbage\r\n\r\n", "GET /\r\n\r\n",
                                 "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 20));
        auto hostile = platform::tcp::connect_loopback(port);
        ASSERT_TRUE(hostile.has_value());
        // Each malformed head must be closed or answered by the listener within 20 s.
        EXPECT_TRUE(ended_by_listener(*hostile, bytes));
    }
    auto reset = platform::tcp::connect_loopback(port);
    ASSERT_TRUE(reset.has_value());
    // A head cut short by a reset, which must not end the login.
    ASSERT_TRUE(reset->write_all("GET /?code=x").has_value());
    close_with_reset(*reset);

    EXPECT_EQ(visit(port, good_callback()).status(), 302);
    const auto step = result();
    ASSERT_TRUE(step.has_value()) << step.error().message();
    EXPECT_EQ(*step, (AuthStep{HasTokens{"tok-1", std::nullopt}}));
    EXPECT_EQ(server.count("/api/oauth2/v1/token"), 1u);
}

TEST_F(ElyByLogin, RefusedCodeLetsThePlayerTryAgain) {
    // Token replies are served in order: the first is refused and the second succeeds.
    server.on("/api/oauth2/v1/token", std::vector{Reply{.status = 400, .body = R"({"error":"invalid_request"})"},
                                                  Reply::ok(token_reply)});
    start();
    const Answer refused_code = visit(port, good_callback("old"));
    EXPECT_EQ(refused_code.status(), 400);
    // A refused code gives "Invalid code" and the listener keeps waiting, so a later callback can
    // still succeed.
    EXPECT_EQ(refused_code.body(), "Invalid code");
    EXPECT_EQ(visit(port, get("/favicon.ico")).status(), 404);
    EXPECT_EQ(visit(port, good_callback("new")).status(), 302);

    const auto step = result();
    ASSERT_TRUE(step.has_value()) << step.error().message();
    EXPECT_EQ(*step, (AuthStep{HasTokens{"tok-1", std::nullopt}}));
    EXPECT_TRUE(refused(port));
}

// One callback that ends the whole login. The status is the browser's answer, and error is the
// expected prefix of the login's error message.
struct FailingVisit {
    std::string name;
    std::string query;    // after "state=<state>&"
    std::string token_reply;
    int status;           // 0: no answer at all
    std::string error;
};

// Each case builds its own BrowserLogin for a fresh server and listener. A missing or repeated
// code ends the login with no answer at all. A failed exchange answers with a 500 and a fixed
// body. In every case the port is closed afterwards.
TEST(ElyByLoginFailure, EndsTheLoginAndClosesThePort) {
    const std::vector<FailingVisit> cases{
        {"two codes", "code=a&code=a", token_reply, 0, "duplicate field `code`"},
        {"declined by the player", "error=access_denied", token_reply, 0, "missing field `code`"},
        {"wrong token type", "code=a", R"({"access_token":"t","token_type":"mac"})", 500, "Invalid token type"},
        {"unreadable reply", "code=a", "<html></html>", 500, "error decoding response body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserLogin login;
        login.server.on("/api/oauth2/v1/token", Reply::ok(c.token_reply));
        login.start();
        const Answer answer = visit(login.port, login.callback("state=" + login.state + "&" + c.query));
        EXPECT_EQ(answer.status(), c.status) << answer.raw;
        if (c.status == 500) {
            EXPECT_EQ(answer.body(), "Internal server error");
        }
        const auto step = login.result();
        ASSERT_FALSE(step.has_value());
        EXPECT_TRUE(step.error().message().starts_with(c.error)) << step.error().message();
        EXPECT_TRUE(refused(login.port));
    }
}

TEST_F(ElyByLogin, GivesUpWhenNoVisitComes) {
    // With a 50 ms wait and no visit, the login ends as AuthTimeout. start still succeeds because
    // open_browser is called before the wait begins.
    start(50ms);
    const auto step = result();
    ASSERT_FALSE(step.has_value());
    EXPECT_EQ(elyby_kind(step.error()), Kind::AuthTimeout);
    EXPECT_EQ(step.error().message(), "Timeout during authentication");
    EXPECT_TRUE(refused(port));
}

TEST_F(ElyByLogin, CancellingAbandonsAHangingExchange) {
    // The token reply's head is held back for 60 s, so the exchange hangs until it is cancelled.
    server.on("/api/oauth2/v1/token", Reply{.body = token_reply, .head_delay = 60s});
    start();
    auto browser = std::async(std::launch::async, [this] { return visit(port, good_callback()); });
    // This polls for up to 5000 × 2 ms = 10 s until the token request has reached the server.
    for (int i = 0; i < 5000 && server.in_flight() == 0; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(server.in_flight(), 1);
    stop.request_stop();
    const auto step = result();
    ASSERT_FALSE(step.has_value());
    EXPECT_EQ(step.error().io_code(), std::errc::operation_canceled);
    // The browser gets no answer: the listener closes the connection once the exchange is
    // abandoned.
    EXPECT_EQ(browser.get().raw, "");
    EXPECT_TRUE(refused(port));
}

// Two logins running at once get distinct ports, addresses and states. Each destructor stops and
// joins its own login.
TEST(ElyByLoginPorts, TwoLoginsListenOnDifferentPorts) {
    BrowserLogin first;
    BrowserLogin second;
    first.start();
    second.start();
    EXPECT_NE(first.port, second.port);
    EXPECT_NE(first.url, second.url);
    EXPECT_NE(first.state, second.state);
}

struct InfoCase {
    std::string name;
    Reply reply;
    std::optional<UserInfo> info;
    std::string error{};
    std::optional<int> status{};
};

// A 401 or 503 reply is an error carrying that status, and a decode error carries none. A silent
// server is ended by the 300 ms stall limit. Every case sends exactly one GET with a Bearer token.
TEST(FetchElyByUserInfo, ReadsTheAccountInformation) {
    const std::string steve = R"({"id":1,"uuid":"ffc8fdc9-5824-509e-8a57-c99b940fb996","username":"Steve",)"
                              R"("registeredAt":1,"profileLink":"https://ely.by/u1","preferredLanguage":"en"})";
    const std::vector<InfoCase> cases{
        {"profile", Reply::ok(steve), UserInfo{"ffc8fdc9-5824-509e-8a57-c99b940fb996", "Steve"}},
        {"refused token", Reply{.status = 401, .body = steve}, std::nullopt, "HTTP status 401", 401},
        {"server error", Reply{.status = 503, .body = steve}, std::nullopt, "HTTP status 503", 503},
        {"no username", Reply::ok(R"({"uuid":"u"})"), std::nullopt, "error decoding response body: missing field `username`"},
        {"uuid twice", Reply::ok(R"({"uuid":"u","uuid":"u","username":"S"})"), std::nullopt,
         "error decoding response body: duplicate field `uuid`"},
        {"numeric name", Reply::ok(R"({"uuid":"u","username":5})"), std::nullopt,
         "error decoding response body: invalid type: integer `5`"},
        // No Cancel is shown while a stored account is checked: a silent server ends it.
        {"silent server", Reply{.hold_for_gate = true}, std::nullopt, "request to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.on("/api/account/v1/info", c.reply);
        ElyByServices services;
        services.account_url = server.base_url();
        services.stall_limit = 300ms;
        const auto step = ElyByAuthProvider(backend, services).fetch_profile("tok-1", {});
        if (c.info) {
            ASSERT_TRUE(step.has_value()) << step.error().message();
            EXPECT_EQ(*step, AuthStep{HasProfile{*c.info}});
        } else {
            ASSERT_FALSE(step.has_value());
            EXPECT_TRUE(step.error().message().starts_with(c.error)) << step.error().message();
            EXPECT_EQ(step.error().http_status(), c.status);
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
    }
}

// No Cancel is shown while a stored account is checked: a server that sends a byte
// now and then, never pausing long enough for the stall limit, ends the request at
// the whole-request limit, as a timeout.
TEST(FetchElyByUserInfo, ADrippingServerEndsTimedOut) {
    HttpServer server;
    // Only request_limit is lowered. The elapsed-time bound shows the call ended at that limit
    // rather than running through the whole drip.
    server.on("/api/account/v1/info", test_support::dripping_reply());
    ElyByServices services;
    services.account_url = server.base_url();
    services.request_limit = 2s;
    const auto started = std::chrono::steady_clock::now();
    const auto step = ElyByAuthProvider(backend, services).fetch_profile("tok-1", {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::DRIPPING_SECONDS * 3 / 4);
    ASSERT_FALSE(step.has_value());
    EXPECT_EQ(launcher::app::auth_state::classify_auth_error(step.error()),
              launcher::app::auth_state::AccountStatus::TimedOut)
        << step.error().detailed();
}

// run_auth_loop drives the provider from the token exchange to the info fetch. The open_browser
// hook starts the browser visit on its own thread, and browser.valid() shows the hook ran.
TEST(ElyByAuthProvider, SignsInThroughTheLoginLoop) {
    HttpServer server;
    server.on("/api/oauth2/v1/token", Reply::ok(token_reply));
    server.on("/api/account/v1/info", Reply::ok(R"({"uuid":"u-1","username":"Steve"})"));
    std::future<Answer> browser;
    ElyByServices services;
    services.account_url = server.base_url();
    services.open_browser = [&browser](const std::string& url) {
        const auto port = static_cast<std::uint16_t>(std::stoi(query_value(url, "redirect_uri").substr(17)));
        const std::string target = "/?code=abc&state=" + query_value(url, "state");
        browser = std::async(std::launch::async, [port, target] { return visit(port, get(target)); });
    };
    auto provider = std::make_unique<ElyByAuthProvider>(backend, services);
    EXPECT_EQ(provider->display_name(), "Ely.by");
    const auto account = launcher::auth::auth_flow::run_auth_loop(
        std::move(provider), AuthFlowState::create(test_support::counting_gui_context()), std::nullopt, {});
    ASSERT_TRUE(account.has_value()) << account.error().message();
    // The account holds the token, no refresh token, and the uuid and name from the info reply.
    EXPECT_EQ(*account, (AuthData{"tok-1", std::nullopt, UserInfo{"u-1", "Steve"}}));
    ASSERT_TRUE(browser.valid());
    EXPECT_EQ(browser.get().status(), 302);
}

}  // namespace
