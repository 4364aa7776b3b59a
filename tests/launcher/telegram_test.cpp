// The Telegram bot login against a scripted login service on loopback.

#include "auth/telegram.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/auth_state.hpp"
#include "auth/auth_flow.hpp"
#include "shared/logs.hpp"
#include "support/account_services.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using launcher::auth::auth_flow::AuthFlowState;
using launcher::auth::auth_provider::HasProfile;
using launcher::auth::auth_provider::HasTokens;
using launcher::auth::auth_provider::NeedsLogin;
using launcher::auth::telegram::TelegramAuthBackend;
using launcher::auth::telegram::TelegramAuthProvider;
using launcher::auth::telegram::TelegramServices;
using test_support::json_reply;
using test_support::Reply;

// Never answered: the poll ends as a time-out at the test's poll limit.
const Reply held{.status = 200, .body = "{}", .content_type = "application/json", .hold_for_gate = true};
// Every poll gets this reply by default in SetUp. It carries the token that a successful login
// returns as `HasTokens`.
const Reply confirmed = json_reply(200, R"({"ok":true,"user":{"id":7,"access_token":"tg-token"}})");

// SetUp gives each test a service whose three login routes complete a login at once. Tests change
// one route with a later `server_.on` for the same path before calling `login()`.
class TelegramLogin : public ::testing::Test {
protected:
    // The loop tests call SetUp again to restore these three routes before each case changes one
    // of them.
    void SetUp() override {
        // A failing status does not matter while the body is right.
        server_.on("/info", json_reply(500, R"({"bot_username":"almaroq_bot","name":"x"})"));
        server_.on("/login/start", json_reply(200, R"({"code":"c-1","intermediate_token":"it-1"})"));
        server_.on("/login/poll", confirmed);
    }

    // Each call builds a new provider with fresh services. Those services still write into this
    // fixture's `waits_` and `opened_` through `this`.
    TelegramAuthProvider provider(const std::string& base) { return TelegramAuthProvider({.auth_base_url = base}, services()); }

    TelegramServices services() {
        TelegramServices s;
        s.link_host = "https://t.me/";
        // A poll held this long counts as timed out, so each `held` reply costs about 300 ms.
        s.poll_request_limit = 300ms;
        // Records each requested wait instead of sleeping and answers true for the first 49 calls,
        // then false from the 50th on.
        s.sleep = [this](std::chrono::milliseconds d, std::stop_token) {
            waits_.push_back(d);
            return waits_.size() < 50;
        };
        // Records each link instead of opening it, so tests can check exactly which links were
        // shown.
        s.open_link = [this](const std::string& url) { opened_.push_back(url); };
        return s;
    }

    // Runs one full authenticate against the loopback server with the shared flow state and a
    // default-constructed second argument.
    shared::Result<launcher::auth::auth_provider::AuthStep> login() {
        return provider(server_.base_url()).authenticate(*flow_, {});
    }

    test_support::HttpServer server_;
    std::vector<std::chrono::milliseconds> waits_;
    std::vector<std::string> opened_;
    // The login publishes its auth message, carrying the link, into this flow state, and tests
    // read it back from here.
    std::shared_ptr<AuthFlowState> flow_ = AuthFlowState::create(nullptr);
};

TEST_F(TelegramLogin, PollsThatTimeOutAreRepeatedUntilTheServiceAnswers) {
    // The three held polls each time out and are followed by one 1 s wait and a new poll. The
    // fourth poll is confirmed, giving three waits and four polls.
    server_.on("/login/poll", std::vector<Reply>{held, held, held, confirmed});
    auto result = login();
    ASSERT_TRUE(result) << result.error().detailed();
    EXPECT_EQ(std::get<HasTokens>(*result), (HasTokens{"tg-token", std::nullopt}));
    EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{1s, 1s, 1s}));
    EXPECT_EQ(server_.count("/login/poll"), 4U);

    // The link joins `link_host`, the bot name from /info and the start code from /login/start.
    const auto link = "https://t.me/almaroq_bot?start=c-1";
    EXPECT_EQ(opened_, std::vector<std::string>{link});
    const auto message = flow_->current_auth_message();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind(), shared::LangMessageKind::AuthMessage);
    EXPECT_EQ(message->url(), link);

    // The server keeps requests in arrival order: [0] is /info, [1] is /login/start and [2] is the
    // first poll.
    const auto requests = server_.requests();
    ASSERT_GE(requests.size(), 3U);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "");
    // No body and no content type, not even the form type the HTTP library would add.
    for (const auto& [name, value] : requests[1].headers) EXPECT_NE(name, "Content-Type") << value;
    EXPECT_EQ(requests[2].body, R"({"intermediate_token":"it-1"})");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
}

// Any reply that answers a poll ends the login at once with no retry wait. That holds for an error
// status, a missing or wrongly typed field, or a body that is not an object.
TEST_F(TelegramLogin, AnsweredPollsAreFinal) {
    struct Case {
        Reply reply;
        std::string error;
        std::optional<int> status;
    };
    const Case cases[] = {
        {json_reply(404, R"({"user":{"access_token":"t"}})"), "HTTP status 404", 404},
        {json_reply(200, R"({"ok":true})"), "Telegram login reply has no `user`", std::nullopt},
        {json_reply(200, R"({"user":{"id":1}})"), "Telegram login reply has no `user.access_token`", std::nullopt},
        {json_reply(200, R"({"user":{"access_token":5}})"), "Telegram login reply: `user.access_token` is no text",
         std::nullopt},
        {json_reply(200, R"([1])"), "invalid type: sequence, expected a map", std::nullopt},
    };
    for (const auto& c : cases) {
        // The poll count is cumulative across cases on the same server, so each case compares
        // against its own starting value.
        const auto before = server_.count("/login/poll");
        server_.on("/login/poll", c.reply);
        auto result = login();
        ASSERT_FALSE(result) << c.reply.body;
        // `rfind` from position 0 can only match at the start, so this checks that the message
        // begins with the expected text.
        EXPECT_EQ(result.error().message().rfind(c.error, 0), 0U) << result.error().message();
        // Only the failing-status case carries an HTTP status; decoding failures carry none.
        EXPECT_EQ(result.error().http_status(), c.status);
        EXPECT_EQ(server_.count("/login/poll"), before + 1) << "no further poll";
    }
    // None of the answered polls led to any wait.
    EXPECT_TRUE(waits_.empty());
}

// A reply that carries a secret in a shape the login does not expect fails the
// login, and the failure that reaches the log quotes none of it.
TEST_F(TelegramLogin, ASecretInAWrongShapeNeverReachesTheLog) {
    const test_support::TempDir dir;
    // All cases log into this one file, which is read once after the loop.
    shared::logs::init_logging(dir / "launcher.log");
    struct Case {
        const char* shape;
        std::string path;
        Reply reply;
    };
    const Case cases[] = {
        {"bare string", "/login/poll", json_reply(200, R"("TG-SECRET-1")")},
        {"in an array", "/login/poll", json_reply(200, R"(["TG-SECRET-2"])")},
        {"user of a wrong type", "/login/poll", json_reply(200, R"({"user":"TG-SECRET-3"})")},
        {"token of a wrong type", "/login/poll", json_reply(200, R"({"user":{"access_token":["TG-SECRET-4"]}})")},
        {"plain text", "/login/poll", Reply{.status = 200, .body = "TG-SECRET-5", .content_type = "text/plain"}},
        {"start token of a wrong type", "/login/start", json_reply(200, R"({"code":"c","intermediate_token":{"t":"TG-SECRET-6"}})")},
        {"start token as a number text", "/login/start", json_reply(200, R"({"code":"c","intermediate_token":7e99999})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // SetUp restores the default routes, so only this case's path carries the wrongly shaped
        // reply.
        SetUp();
        server_.on(c.path, c.reply);
        // `auth_task` is used rather than `authenticate` because the log checked below is written
        // through it.
        const auto result = launcher::app::auth_state::auth_task(
            std::nullopt, shared::version::extra_version_metadata::TelegramAuthBackend{server_.base_url()},
            std::make_unique<TelegramAuthProvider>(
                shared::version::extra_version_metadata::TelegramAuthBackend{server_.base_url()}, services()), AuthFlowState::create(nullptr), {});
        EXPECT_EQ(result.status, launcher::app::auth_state::AccountStatus::Failed);
    }
    const std::string log = test_support::read_file(dir / "launcher.log");
    // At least one failure must have been logged, yet no case's secret text may appear anywhere in
    // the log.
    EXPECT_NE(log.find("Auth error"), std::string::npos) << log;
    EXPECT_EQ(log.find("TG-SECRET"), std::string::npos) << log;
}

// The service is a third party's: one that sends the poll to a long address and
// refuses it there fails the login, and the address reaches the log without its
// query.
TEST_F(TelegramLogin, ARefusalAtALongAddressIsLoggedWithoutItsQuery) {
    const test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    // 90 × 1024 = 92160 characters of query.
    const std::string query(90 * 1024, 'q');
    // The loopback server itself refuses an address this long (status 414).
    server_.on("/login/poll", Reply::redirect("/login/refused?" + query));
    const TelegramAuthBackend backend{server_.base_url()};
    const auto result = launcher::app::auth_state::auth_task(
        std::nullopt, backend, std::make_unique<TelegramAuthProvider>(backend, services()),
        AuthFlowState::create(nullptr), {});
    EXPECT_EQ(result.status, launcher::app::auth_state::AccountStatus::Failed);
    const std::string log = test_support::read_file(dir / "launcher.log");
    // The logged address keeps its path, shows "…" where the query was, and no run of the query's
    // characters appears.
    EXPECT_NE(log.find(server_.url("/login/refused?…")), std::string::npos) << log.substr(0, 1000);
    EXPECT_EQ(log.find("qqqq"), std::string::npos);
}

// Without a Cancel on the screen (before the link is shown), a silent service ends
// the login as a timeout.
TEST_F(TelegramLogin, ASilentServiceBeforeTheLinkEndsTimedOut) {
    // /info never answers. The services here are plain defaults with only a 200 ms stall limit, so
    // the first request stalls out.
    server_.on("/info", held);
    TelegramServices s;
    s.stall_limit = 200ms;
    auto result = TelegramAuthProvider({.auth_base_url = server_.base_url()}, s).authenticate(*flow_, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(launcher::app::auth_state::classify_auth_error(result.error()),
              launcher::app::auth_state::AccountStatus::TimedOut);
}

// A service that sends a byte now and then never pauses long enough for the stall
// limit, yet every request without a Cancel on the screen ends as a timeout at the
// whole-request limit.
TEST_F(TelegramLogin, ADrippingServiceWithoutCancelEndsTimedOut) {
    // Each of the three routes drips in turn while the other two keep their SetUp replies. The 2 s
    // request limit must end the request well before the drip would end by itself.
    for (const std::string path : {"/info", "/login/start", "/login/profile"}) {
        SCOPED_TRACE(path);
        SetUp();
        server_.on(path, test_support::dripping_reply());
        TelegramServices s = services();
        s.request_limit = 2s;
        TelegramAuthProvider provider({.auth_base_url = server_.base_url()}, s);
        const auto started = std::chrono::steady_clock::now();
        // The profile is fetched directly, while /info and /login/start are reached through
        // authenticate before any link exists.
        auto result = path == "/login/profile" ? provider.fetch_profile("tg-token", {})
                                               : provider.authenticate(*flow_, {});
        // Finishing in under three quarters of the drip's length shows that the request limit, not
        // the end of the reply, stopped the request.
        EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::DRIPPING_SECONDS * 3 / 4);
        ASSERT_FALSE(result);
        EXPECT_EQ(launcher::app::auth_state::classify_auth_error(result.error()),
                  launcher::app::auth_state::AccountStatus::TimedOut)
            << result.error().detailed();
    }
    // `opened_` gathers links across all three cases, and none of them produced one.
    EXPECT_TRUE(opened_.empty()) << "no link before the start reply";
}

TEST_F(TelegramLogin, UnreadableStartRepliesEndTheLoginBeforeAnyLink) {
    const std::pair<std::string, std::string> cases[] = {
        {"/info", "missing field `bot_username`"},
        {"/login/start", "missing field `intermediate_token`"},
    };
    for (const auto& [path, error] : cases) {
        SetUp();
        // The same body lacks `bot_username` for /info and `intermediate_token` for /login/start,
        // and each fails with a "missing field" message.
        server_.on(path, json_reply(200, R"({"code":"c"})"));
        auto result = login();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message().rfind(error, 0), 0U) << result.error().message();
    }
    EXPECT_TRUE(opened_.empty());
    // Failing before the link also means no auth message was published to the flow.
    EXPECT_FALSE(flow_->current_auth_message());
}

TEST_F(TelegramLogin, TheBaseAddressIsUsedAsItIsAndTheLinkPartsAreEncoded) {
    // A base address ending in "/" is joined unchanged, so the routes become "//info" and so on.
    server_.on("//info", json_reply(200, R"({"bot_username":"bot&x=1/.."})"));
    server_.on("//login/start", json_reply(200, R"({"code":"a b#c","intermediate_token":"it"})"));
    server_.on("//login/poll", confirmed);
    auto p = provider(server_.base_url() + "/");
    ASSERT_TRUE(p.authenticate(*flow_, {}));
    EXPECT_EQ(server_.count("//login/poll"), 1U);
    // The bot name and the code are percent-encoded into the link: "&" becomes %26, "=" becomes
    // %3D, "/" becomes %2F, a space becomes %20 and "#" becomes %23, while "." stays as it is.
    EXPECT_EQ(opened_, std::vector<std::string>{"https://t.me/bot%26x%3D1%2F..?start=a%20b%23c"});
    // The authlib-injector address is the base exactly as given, trailing slash kept.
    EXPECT_EQ(p.authlib_injector_url(), server_.base_url() + "/");
}

TEST_F(TelegramLogin, ProfileAndRefresh) {
    // The first profile reply has an extra field, which is ignored. The second has a valid body
    // but status 401, so it must still fail.
    server_.on("/login/profile", std::vector<Reply>{json_reply(200, R"({"uuid":"u-1","username":"Steve","extra":1})"),
                                                    json_reply(401, R"({"uuid":"u-1","username":"Steve"})")});
    auto p = provider(server_.base_url());
    auto profile = p.fetch_profile("tg-token", {});
    ASSERT_TRUE(profile) << profile.error().detailed();
    EXPECT_EQ(std::get<HasProfile>(*profile).user_info.username, "Steve");
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer tg-token");

    auto refused = p.fetch_profile("tg-token", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().http_status(), 401);

    const auto before = server_.requests().size();
    // Refresh sends no request whatever token it gets and always asks for a new login.
    auto refreshed = p.refresh("whatever", {});
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(std::holds_alternative<NeedsLogin>(*refreshed));
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_EQ(p.display_name(), "Telegram");
}

}  // namespace
