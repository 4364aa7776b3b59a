// The Microsoft device-code login, refresh and profile against scripted account,
// Xbox Live and game services on loopback. The clock and the waits are the
// test's, so polling rules are checked without waiting.

#include "auth/microsoft.hpp"

#include "app/auth_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_flow.hpp"
#include "auth/auth_replies.hpp"
#include "shared/errors.hpp"
#include "shared/net_errors.hpp"
#include "support/account_services.hpp"
#include "support/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using launcher::auth::auth_flow::AuthFlowState;
using launcher::auth::auth_provider::HasProfile;
using launcher::auth::auth_provider::HasTokens;
using launcher::auth::microsoft::MicrosoftAuthProvider;
using launcher::auth::microsoft::MicrosoftServices;
using test_support::json_reply;
using test_support::Reply;

// These are the two OAuth device-flow errors the poll loop waits through. Both come with status
// 400, as a token endpoint sends them.
const Reply pending = json_reply(400, R"({"error":"authorization_pending"})");
const Reply slow_down = json_reply(400, R"({"error":"slow_down"})");
// The head goes out, then the connection closes in the middle of the body.
const Reply dropped{.status = 200, .body = std::string(200, 'x'), .content_type = "application/json", .close_at = 10};
// A full token reply. granted_without_refresh leaves out refresh_token and scope, so a login that
// ends with it has no refresh token to store.
const Reply granted = json_reply(
    200, R"({"token_type":"bearer","expires_in":3600,"scope":"s","access_token":"ms-access","refresh_token":"ms-refresh"})");
const Reply granted_without_refresh =
    json_reply(200, R"({"token_type":"bearer","expires_in":3600,"access_token":"ms-access"})");

// When interval is empty the key is left out of the reply, so the provider's default applies;
// expires_in is always 900.
std::string device_reply(std::optional<int> interval, const std::string& uri = "https://www.example.test/link",
                         const std::string& user_code = "ABCD-EFGH") {
    std::string body = R"({"device_code":"dev-1","user_code":")" + user_code + R"(","verification_uri":")" + uri +
                       R"(","expires_in":900)";
    if (interval) body += R"(,"interval":)" + std::to_string(*interval);
    return body + "}";
}

// The requests that run without a Cancel on the screen, by the endpoint they meet.
struct UncancellableStep {
    // Used only in SCOPED_TRACE output.
    const char* name;
    // The endpoint that gets the reply under test, while every other endpoint answers well.
    std::string path;
    bool refresh;  // else the profile, or a new login when the path is the connect endpoint
};
// Six steps, from the profile fetch to the start of a device login; run_step chooses the operation
// from refresh and path.
const UncancellableStep uncancellable_steps[] = {
    {"profile", "/minecraft/profile", false},
    {"refresh", "/oauth20_token.srf", true},
    {"xbox user authentication", "/user/authenticate", true},
    {"xsts authorisation", "/xsts/authorize", true},
    {"game services login", "/authentication/login_with_xbox", true},
    {"device authorization", "/oauth20_connect.srf", false},
};

class MicrosoftAccount : public ::testing::Test {
protected:
    // Every Xbox Live step and the game-services login are scripted to succeed, so tests only need
    // to set the Microsoft routes they care about.
    void SetUp() override { test_support::script_xbox_success(server_); }

    MicrosoftServices services() {
        MicrosoftServices s;
        s.client_id = "000000004C12AE6F";
        s.device_authorization_url = server_.url("/oauth20_connect.srf");
        s.token_url = server_.url("/oauth20_token.srf");
        s.profile_url = server_.url("/minecraft/profile");
        s.scope = "service::user.auth.xboxlive.com::MBI_SSL";
        s.xbox = test_support::xbox_endpoints(server_);
        // now_ moves only through the fake sleep below, so the time the provider sees is the sum
        // of its waits.
        s.now = [this] { return now_; };
        // The fake clock moves by every wait; a runaway loop is cut off.
        s.sleep = [this](std::chrono::milliseconds d, std::stop_token) {
            // The recorded waits are what wait_seconds() reports and what the interval tests
            // compare.
            waits_.push_back(d);
            now_ += d;
            return waits_.size() < 500;
        };
        // Links are recorded instead of opened, so tests can check which links would have reached
        // a browser.
        s.open_link = [this](const std::string& url) { opened_.push_back(url); };
        return s;
    }

    shared::Result<launcher::auth::auth_provider::AuthStep> login() {
        // The empty braces give a stop token with no stop source, so the login can only end on its
        // own.
        return MicrosoftAuthProvider(services()).authenticate(*flow_, {});
    }

    // Runs the operation that meets `step.path`, every other endpoint answering well
    // and that one with `reply`.
    shared::Result<launcher::auth::auth_provider::AuthStep> run_step(const UncancellableStep& step,
                                                                     const Reply& reply, const MicrosoftServices& s) {
        // The routes are set again on every call because an earlier step may have replaced one.
        // The step's own route is registered last, so on the token path it replaces granted.
        test_support::script_xbox_success(server_);
        server_.on("/oauth20_token.srf", granted);
        server_.on(step.path, reply);
        MicrosoftAuthProvider provider(s);
        if (step.refresh) return provider.refresh("rt-1", {});
        // Of the steps that do not refresh, only the connect endpoint is reached through a device
        // login; the rest go through the profile fetch.
        if (step.path == "/oauth20_connect.srf") return provider.authenticate(*flow_, {});
        return provider.fetch_profile("mc-token", {});
    }

    std::vector<long> wait_seconds() const {
        std::vector<long> out;
        // duration_cast cuts off any part of a second, so 5500 ms would be reported as 5.
        for (auto w : waits_) out.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(w).count()));
        return out;
    }

    test_support::HttpServer server_;
    // A fixed starting time makes every deadline the provider computes repeatable.
    std::chrono::system_clock::time_point now_{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
    std::vector<std::chrono::milliseconds> waits_;
    std::vector<std::string> opened_;
    // The flow state holds the device-code message shown to the player; tests check whether it is
    // there after each login.
    std::shared_ptr<AuthFlowState> flow_ = AuthFlowState::create(nullptr);
};

// Worked cases: pending keeps the interval (3, 3), and a missing interval means 5. Two slow_downs
// add 5 each, 5 to 10 to 15, past the cap; a dropped connection then waits 10. Failures double 3
// to 6 and then stop at 10 instead of 12. A grant on the first poll means no wait, because the
// first poll comes straight after the device reply.
TEST_F(MicrosoftAccount, PollingFollowsTheIntervalRules) {
    struct Case {
        std::string name;
        std::optional<int> interval;
        std::vector<Reply> polls;
        std::vector<long> waits;
        std::string outcome;  // "refresh", "no refresh", or the start of the error message
    };
    const std::vector<Case> cases = {
        {"pending twice", 3, {pending, pending, granted}, {3, 3}, "refresh"},
        {"no interval given", std::nullopt, {pending, granted}, {5}, "refresh"},
        {"slow down grows past the cap", 5, {slow_down, slow_down, dropped, granted}, {10, 15, 10}, "refresh"},
        {"failures double up to the cap", 3, {dropped, dropped, granted}, {6, 10}, "refresh"},
        {"no refresh token", 5, {granted_without_refresh}, {}, "no refresh"},
        {"expired code", 5, {pending, json_reply(400, R"({"error":"expired_token"})")}, {5}, "Timeout during authentication"},
        {"denied", 5, {json_reply(400, R"({"error":"access_denied","error_description":"no"})")}, {},
         "Server returned error response: access_denied: no"},
        {"not JSON", 5, {Reply{.status = 200, .body = "<html>", .content_type = "text/html"}}, {}, "Other error: "},
        {"not a token reply", 5, {json_reply(200, "[1,2]")}, {}, "Failed to parse server response"},
        {"empty refusal", 5, {json_reply(500, "")}, {}, "Other error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waits_.clear();
        flow_ = AuthFlowState::create(nullptr);
        server_.on("/oauth20_connect.srf", json_reply(200, device_reply(c.interval)));
        // The token route answers with the case's replies in turn, one for each poll.
        server_.on("/oauth20_token.srf", c.polls);

        auto result = login();
        EXPECT_EQ(wait_seconds(), c.waits);
        if (c.outcome == "refresh" || c.outcome == "no refresh") {
            ASSERT_TRUE(result) << result.error().detailed();
            const auto* tokens = std::get_if<HasTokens>(&*result);
            ASSERT_NE(tokens, nullptr);
            // The final access token comes from the scripted game-services login, not the
            // Microsoft token "ms-access".
            EXPECT_EQ(tokens->access_token, "mc-token");
            EXPECT_EQ(tokens->refresh_token, c.outcome == "refresh" ? std::optional<std::string>("ms-refresh") : std::nullopt);
            EXPECT_FALSE(flow_->current_auth_message()) << "the code is withdrawn once the player confirmed";
        } else {
            ASSERT_FALSE(result);
            // rfind with position 0 matches only at the start, so this is a prefix check on the
            // message.
            EXPECT_EQ(result.error().message().rfind(c.outcome, 0), 0U) << result.error().message();
            EXPECT_TRUE(flow_->current_auth_message()) << "a failed login leaves its message";
        }
    }
}

// The limit is five minutes whatever expires_in says. Polls go out at 0, 5, and so on up to 295
// seconds, which makes 60 polls; the wait after the last one brings the clock to 300, and the
// login ends without polling again.
TEST_F(MicrosoftAccount, APlayerWhoNeverConfirmsTimesOutAfterFiveMinutes) {
    // The code's own lifetime does not matter: the device reply says 900 seconds.
    server_.on("/oauth20_connect.srf", json_reply(200, device_reply(5)));
    server_.on("/oauth20_token.srf", pending);
    auto result = login();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().as<shared::AuthTimeout>(), nullptr);
    EXPECT_EQ(std::accumulate(waits_.begin(), waits_.end(), 0ms), 300s);
    EXPECT_EQ(server_.count("/oauth20_token.srf"), 60U);
}

TEST_F(MicrosoftAccount, CancellingEndsTheWaitBetweenPolls) {
    server_.on("/oauth20_connect.srf", json_reply(200, device_reply(5)));
    server_.on("/oauth20_token.srf", pending);
    auto s = services();
    // With the real wait the stop token can cut the sleep short. The login must end during the
    // first 5-second wait with operation_canceled, having polled once.
    s.sleep = shared::sleep_or_stop;  // the real wait
    std::stop_source stop;
    std::thread canceller([&] {
        // This waits up to about five seconds for the first poll to arrive, so the stop falls
        // between polls.
        for (int i = 0; i < 5000 && server_.count("/oauth20_token.srf") == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.request_stop();
    });
    auto result = MicrosoftAuthProvider(s).authenticate(*flow_, stop.get_token());
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().io_code(), std::make_error_code(std::errc::operation_canceled));
    EXPECT_EQ(server_.count("/oauth20_token.srf"), 1U);
}

TEST_F(MicrosoftAccount, RequestsCarryTheFormsAsWritten) {
    server_.on("/oauth20_connect.srf", json_reply(200, device_reply(5)));
    server_.on("/oauth20_token.srf", granted);
    ASSERT_TRUE(login());

    const auto requests = server_.requests();
    ASSERT_GE(requests.size(), 3U);
    EXPECT_EQ(requests[0].path, "/oauth20_connect.srf");
    // The colons in the scope and in the grant type are percent-encoded, and the fields appear in
    // a fixed order.
    EXPECT_EQ(requests[0].body,
              "scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&client_id=000000004C12AE6F&response_type=device_code");
    EXPECT_EQ(requests[1].path, "/oauth20_token.srf");
    EXPECT_EQ(requests[1].body,
              "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dev-1&client_id=000000004C12AE6F");
    for (int i : {0, 1}) {
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
        EXPECT_EQ(requests[i].header("Content-Type"), "application/x-www-form-urlencoded");
    }
    // The Microsoft token goes to Xbox Live as it came.
    EXPECT_NE(requests[2].body.find(R"("RpsTicket":"ms-access")"), std::string::npos);
}

// The code is added as otc and form-encoded: a space becomes "+", and "+" and "&" become %2B and
// %26. It follows "&" when the address already has a query. Only https links are opened, but an
// http link is still shown in the message.
TEST_F(MicrosoftAccount, TheLinkCarriesTheEncodedCodeAndOnlyHttpsIsOpened) {
    struct Case {
        std::string uri;
        std::string code;
        std::string link;
        bool opened;
    };
    const Case cases[] = {
        {"https://www.example.test/link", "ABCD", "https://www.example.test/link?otc=ABCD", true},
        {"https://www.example.test/link?lang=en", "A B+&", "https://www.example.test/link?lang=en&otc=A+B%2B%26", true},
        {"http://www.example.test/link", "ABCD", "http://www.example.test/link?otc=ABCD", false},
        // The parsed address written out, not the server's text with a suffix.
        {"https://Microsoft.com", "AB", "https://microsoft.com/?otc=AB", true},
        {"https://www.example.test:443/link?#top", "AB", "https://www.example.test/link?otc=AB#top", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        opened_.clear();
        server_.on("/oauth20_connect.srf", json_reply(200, device_reply(5, c.uri, c.code)));
        // The message is still up when the first poll is answered.
        server_.on("/oauth20_token.srf", json_reply(400, R"({"error":"access_denied"})"));
        ASSERT_FALSE(login());
        const auto message = flow_->current_auth_message();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->kind(), shared::LangMessageKind::DeviceAuthMessage);
        EXPECT_EQ(message->url(), c.link);
        EXPECT_EQ(message->code(), c.code);
        EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    }
}

TEST_F(MicrosoftAccount, DeviceAuthorizationFailuresEndTheLoginBeforeAnyMessage) {
    struct Case {
        std::string name;
        std::string device_url;
        std::string message_start;
        bool network;
    };
    // Routes for the failing cases: a redirect, an invalid_client refusal, and device replies
    // whose verification addresses must not parse.
    server_.on("/redirecting", Reply::redirect(server_.url("/elsewhere")));
    server_.on("/refusing", json_reply(400, R"({"error":"invalid_client"})"));
    server_.on("/bad-link", json_reply(200, device_reply(5, "not a link")));
    // The check must see the whole address: after the NUL the link would carry markup.
    server_.on("/nul-link", json_reply(200, device_reply(5, R"(https://www.example.test/link\u0000\n<b>x</b>)")));
    server_.on("/tab-link", json_reply(200, device_reply(5, R"(https://www.example.test/li\tnk)")));
    const Case cases[] = {
        {"redirects are not followed", server_.url("/redirecting"), "Other error: ", false},
        {"refused", server_.url("/refusing"), "Server returned error response: invalid_client", false},
        {"no service", "http://127.0.0.1:" + std::to_string(test_support::refused_port()) + "/c", "Request failed", true},
        {"verification address is no URL", server_.url("/bad-link"), "Failed to parse verification URI", false},
        {"a NUL in the verification address", server_.url("/nul-link"), "Failed to parse verification URI", false},
        {"a tab in the verification address", server_.url("/tab-link"), "Failed to parse verification URI", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = services();
        s.device_authorization_url = c.device_url;
        auto result = MicrosoftAuthProvider(s).authenticate(*flow_, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message().rfind(c.message_start, 0), 0U) << result.error().message();
        EXPECT_EQ(shared::is_network_error(result.error()), c.network);
        // Each failure happens before the code is shown, so no message is left and the token
        // endpoint is never polled.
        EXPECT_FALSE(flow_->current_auth_message());
    }
    // The redirect target is never requested, so the redirect was not followed.
    EXPECT_EQ(server_.count("/elsewhere"), 0U);
    EXPECT_EQ(server_.count("/oauth20_token.srf"), 0U);
}

TEST_F(MicrosoftAccount, RefreshTradesTheRefreshTokenWithoutBrowserOrMessage) {
    struct Case {
        Reply reply;
        std::optional<std::string> refresh;  // the new refresh token, when the refresh works
        std::string error;
    };
    // A refresh reply that has no refresh token leaves the new refresh token empty; an
    // invalid_grant refusal is reported with its code.
    const Case cases[] = {
        {granted, "ms-refresh", ""},
        {granted_without_refresh, std::nullopt, ""},
        {json_reply(400, R"({"error":"invalid_grant"})"), std::nullopt, "Server returned error response: invalid_grant"},
    };
    for (const auto& c : cases) {
        server_.on("/oauth20_token.srf", c.reply);
        auto result = MicrosoftAuthProvider(services()).refresh("rt-1", {});
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error().detailed();
            // The access token is the game-services one from the scripted chain; the refresh token
            // is the one the token endpoint returned, if any.
            EXPECT_EQ(std::get<HasTokens>(*result), (HasTokens{"mc-token", c.refresh}));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.error);
        }
    }
    const auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    // requests[0] is the token request from the first case: a refresh carries the scope and client
    // id but no device code.
    EXPECT_EQ(requests[0].body,
              "grant_type=refresh_token&refresh_token=rt-1&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL"
              "&client_id=000000004C12AE6F");
    // A refresh never opens a link or shows a message.
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(flow_->current_auth_message());
}

TEST_F(MicrosoftAccount, AnXboxRefusalEndsTheLoginWithItsMessage) {
    server_.on("/oauth20_token.srf", granted);
    // This XSTS 401, whose body carries an XErr value, must end the refresh with the account
    // message checked below and not with a plain HTTP error.
    server_.on("/xsts/authorize", json_reply(401, R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"r"})"));
    auto result = MicrosoftAuthProvider(services()).refresh("rt-1", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Account does not have xbox");
}

TEST_F(MicrosoftAccount, AFailedExchangeFailsWithItsXboxAuthError) {
    using launcher::auth::auth_replies::XboxAuthError;
    server_.on("/oauth20_token.srf", granted);
    // A 403 with an empty body gives the same XboxAuthError from a refresh and from a device
    // login: kind HttpError, with the inner error keeping the status.
    server_.on("/xsts/authorize", json_reply(403, "{}"));
    auto refreshed = MicrosoftAuthProvider(services()).refresh("rt-1", {});
    server_.on("/oauth20_connect.srf", json_reply(200, device_reply(5)));
    auto logged_in = login();
    for (const auto* result : {&refreshed, &logged_in}) {
        ASSERT_FALSE(*result);
        const auto* xbox = result->error().as<XboxAuthError>();
        ASSERT_NE(xbox, nullptr) << result->error().debug();
        EXPECT_EQ(xbox->kind(), XboxAuthError::Kind::HttpError);
        ASSERT_TRUE(xbox->inner());
        EXPECT_EQ(xbox->inner()->http_status(), 403);
        EXPECT_TRUE(result->error().message().starts_with("HTTP status 403")) << result->error().message();
    }
}

// The error must name the field and the type it expected, but leave out the value, because a
// misplaced value may be a token.
TEST_F(MicrosoftAccount, ATypeErrorInAReplyNamesTheFieldButNeverTheValue) {
    // A service that put a token where a number belongs.
    server_.on("/oauth20_token.srf",
               json_reply(200, R"({"token_type":"bearer","expires_in":"eyJ-token-text","access_token":"ms-access"})"));
    auto result = MicrosoftAuthProvider(services()).refresh("rt-1", {});
    ASSERT_FALSE(result);
    const std::string detailed = result.error().detailed();
    EXPECT_EQ(detailed.find("eyJ-token-text"), std::string::npos) << detailed;
    EXPECT_NE(detailed.find("invalid type: string, expected u64 in field `expires_in`"), std::string::npos) << detailed;
}

// Both the token reply and the profile reply hold back their heads for 6 seconds; the refresh and
// the profile fetch must both still succeed.
TEST_F(MicrosoftAccount, SlowRepliesDoNotEndALogin) {
    // Past the HTTP client's usual limit of 4 seconds without a byte.
    Reply slow_grant = granted;
    slow_grant.head_delay = 6s;
    Reply slow_profile = json_reply(200, R"({"id":"069a79f444e94726a5befca90e38aaf5","name":"Notch"})");
    slow_profile.head_delay = 6s;
    server_.on("/oauth20_token.srf", slow_grant);
    server_.on("/minecraft/profile", slow_profile);
    auto refreshed = MicrosoftAuthProvider(services()).refresh("rt-1", {});
    ASSERT_TRUE(refreshed) << refreshed.error().detailed();
    auto profile = MicrosoftAuthProvider(services()).fetch_profile("mc-token", {});
    ASSERT_TRUE(profile) << profile.error().detailed();
    EXPECT_EQ(std::get<HasProfile>(*profile).user_info.username, "Notch");
}

// A silent server never holds a stored account for ever: every request that runs
// without a Cancel on the screen ends as a timeout after the stall limit, and the
// account's status says so.
TEST_F(MicrosoftAccount, ARequestWithoutCancelOnASilentServerEndsTimedOut) {
    // stall_limit is shortened to 200 ms. With a reply held at the gate, the server sends nothing,
    // so every step must end in an error that classify_auth_error counts as TimedOut.
    for (const UncancellableStep& step : uncancellable_steps) {
        SCOPED_TRACE(step.name);
        auto s = services();
        s.stall_limit = 200ms;
        const auto result = run_step(step, Reply{.hold_for_gate = true}, s);
        ASSERT_FALSE(result);
        EXPECT_EQ(launcher::app::auth_state::classify_auth_error(result.error()),
                  launcher::app::auth_state::AccountStatus::TimedOut)
            << result.error().detailed();
    }
}

// A server that sends a byte now and then never pauses long enough for the stall
// limit, yet every request without a Cancel on the screen ends as a timeout at the
// whole-request limit.
TEST_F(MicrosoftAccount, ARequestWithoutCancelOnADrippingServerEndsTimedOut) {
    for (const UncancellableStep& step : uncancellable_steps) {
        SCOPED_TRACE(step.name);
        auto s = services();
        // A 2-second limit on the whole request. The drip keeps the stall limit from firing, so
        // only this limit can end the request.
        s.request_limit = 2s;
        const auto started = std::chrono::steady_clock::now();
        const auto result = run_step(step, test_support::dripping_reply(), s);
        // Finishing well before the drip itself would end shows that the request limit ended the
        // request.
        EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::DRIPPING_SECONDS * 3 / 4);
        ASSERT_FALSE(result);
        EXPECT_EQ(launcher::app::auth_state::classify_auth_error(result.error()),
                  launcher::app::auth_state::AccountStatus::TimedOut)
            << result.error().detailed();
    }
}

// The poll limit holds however long one poll takes: a token endpoint that never
// answers ends the login with AuthTimeout once the limit has passed.
TEST_F(MicrosoftAccount, APollThatNeverEndsStillEndsWithThePollLimit) {
    server_.on("/oauth20_connect.srf", json_reply(200, device_reply(5)));
    server_.on("/oauth20_token.srf", Reply{.hold_for_gate = true});
    auto s = services();
    // Here the fake clock never moves, because the poll never returns to sleep. The 300 ms limit
    // must still end the login with AuthTimeout after a single request.
    s.poll_limit = 300ms;
    auto result = MicrosoftAuthProvider(s).authenticate(*flow_, {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().as<shared::AuthTimeout>(), nullptr) << result.error().detailed();
    EXPECT_EQ(server_.count("/oauth20_token.srf"), 1U);
}

TEST_F(MicrosoftAccount, ProfileStatusesStayRecognisable) {
    struct Case {
        Reply reply;
        std::optional<int> status;
        std::string error;  // empty: the profile reads
    };
    // Error statuses keep their HTTP status on the error. A profile with no name is a decoding
    // error with no status.
    const Case cases[] = {
        {json_reply(200, R"({"id":"069a79f444e94726a5befca90e38aaf5","name":"Notch","skins":[],"capes":[]})"), {}, ""},
        {json_reply(401, R"({"id":"a","name":"b"})"), 401, "HTTP status 401"},
        {json_reply(404, ""), 404, "HTTP status 404"},
        {json_reply(500, ""), 500, "HTTP status 500"},
        {json_reply(200, R"({"id":"a"})"), {}, "error decoding response body: missing field `name`"},
    };
    for (const auto& c : cases) {
        server_.on("/minecraft/profile", c.reply);
        auto result = MicrosoftAuthProvider(services()).fetch_profile("mc-token", {});
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error().detailed();
            const auto& user = std::get<HasProfile>(*result).user_info;
            EXPECT_EQ(user.uuid, "069a79f444e94726a5befca90e38aaf5");
            EXPECT_EQ(user.username, "Notch");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().http_status(), c.status);
            EXPECT_EQ(result.error().message().rfind(c.error, 0), 0U) << result.error().message();
        }
    }
    // The profile request sends the game token as a Bearer token.
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer mc-token");
}

// A default-constructed provider names itself and needs no authlib-injector address.
TEST(MicrosoftProvider, NamesItselfAndNeedsNoAgent) {
    const MicrosoftAuthProvider provider;
    EXPECT_EQ(provider.display_name(), "Microsoft");
    EXPECT_EQ(provider.authlib_injector_url(), std::nullopt);
}

}  // namespace
