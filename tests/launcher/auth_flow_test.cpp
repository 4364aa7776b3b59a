/*
 * Tests the login flow's shared state and the loop that drives an auth provider through its steps.
 * AuthFlowState holds one link message for the screen and passes typed text from the GUI side to a
 * login that waits in read_input. Several tests run that blocking read on a second thread with
 * std::async, then poll until the state reports a waiting request. run_auth_loop is fed scripted
 * providers that record each call, so every case checks both the order of provider calls and the
 * account or error the loop ends with. Cancellation travels through a std::stop_token and comes
 * back as operation_canceled.
 */
#include "auth/auth_flow.hpp"

#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/http.hpp"
#include "shared/lang.hpp"
#include "support/counting_gui_context.hpp"

namespace {

using namespace std::chrono_literals;
using launcher::auth::auth_flow::AuthFlowHandle;
using launcher::auth::auth_flow::AuthFlowState;
using launcher::auth::auth_flow::run_auth_loop;
using launcher::auth::auth_provider::AuthData;
using launcher::auth::auth_provider::AuthProvider;
using launcher::auth::auth_provider::AuthStep;
using launcher::auth::auth_provider::HasProfile;
using launcher::auth::auth_provider::HasTokens;
using launcher::auth::auth_provider::UserInfo;
using shared::LangMessage;
using Reply = shared::Result<AuthStep>;

// Waits, a bounded number of times, until the login asks for text.
bool wait_for_input_request(const AuthFlowState& flow) {
    // Polls every 2 ms, at most 5000 times (about ten seconds), so a read that never starts fails
    // the test instead of hanging it. The final check reports the state as it was when the loop
    // ended.
    for (int i = 0; i < 5000 && !flow.input_requested(); ++i) std::this_thread::sleep_for(2ms);
    return flow.input_requested();
}

TEST(AuthFlowState, StartsEmptyAndKeepsTheLatestLink) {
    auto gui = test_support::counting_gui_context();
    const auto flow = AuthFlowState::create(gui);
    EXPECT_EQ(flow->current_auth_message(), std::nullopt);
    EXPECT_FALSE(flow->input_requested());

    // Each publish repaints once, and the second message replaces the first. Two publishes
    // therefore give two repaints and one stored message, and clearing makes the count three.
    flow->publish_auth_url(LangMessage::AuthMessage("https://first.test/"));
    flow->publish_auth_url(LangMessage::DeviceAuthMessage("https://second.test/", "ABCD-1234"));
    EXPECT_EQ(flow->current_auth_message(), LangMessage::DeviceAuthMessage("https://second.test/", "ABCD-1234"));
    EXPECT_EQ(gui->repaints(), 2);

    flow->clear_auth_message();
    EXPECT_EQ(flow->current_auth_message(), std::nullopt);
    EXPECT_EQ(gui->repaints(), 3);
}

TEST(AuthFlowStateDeathTest, RefusesMessagesThatAreNoLink) {
    const auto flow = AuthFlowState::create(test_support::counting_gui_context());
    // Publishing a message kind other than a link or device link aborts the process, which is why
    // this case is a death test.
    EXPECT_DEATH(flow->publish_auth_url(LangMessage::AuthTimeout()), "Expected AuthMessage, got AuthTimeout");
}

TEST(AuthFlowState, TypedTextReachesTheWaitingLogin) {
    auto gui = test_support::counting_gui_context();
    const auto flow = AuthFlowState::create(gui);
    // The read blocks, so it runs on another thread. The reference captures stay valid because
    // nickname.get() waits for that thread before the test returns.
    auto nickname = std::async(std::launch::async, [&] { return flow->read_input({}); });
    ASSERT_TRUE(wait_for_input_request(*flow));
    // A read that has started and is waiting counts as one pending input.
    EXPECT_EQ(flow->pending_inputs(), 1u);

    flow->send_input("Steve");
    const auto text = nickname.get();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "Steve");
    EXPECT_FALSE(flow->input_requested());
    // Handing text to a waiting read causes no repaint of the screen.
    EXPECT_EQ(gui->repaints(), 0);
}

TEST(AuthFlowState, TextSentWithoutARequestWaitsForTheNextReadAndLeavesTheCountAtZero) {
    const auto flow = AuthFlowState::create(test_support::counting_gui_context());
    // Text sent before any read is kept and returned by the next read at once. The count rises
    // only when a read starts, so here it goes from 0 to 1 because of the read, not the send.
    flow->send_input("Alex");
    EXPECT_EQ(flow->pending_inputs(), 0u);
    const auto text = flow->read_input({});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "Alex");
    EXPECT_EQ(flow->pending_inputs(), 1u);
}

TEST(AuthFlowState, CancelledReadReturnsAndStaysCounted) {
    const auto flow = AuthFlowState::create(test_support::counting_gui_context());
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] { return flow->read_input(stop.get_token()); });
    ASSERT_TRUE(wait_for_input_request(*flow));
    // A stop requested while the read waits ends it with operation_canceled. The request stays
    // marked afterwards, as the last check shows.
    stop.request_stop();
    const auto text = reading.get();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().io_code(), std::errc::operation_canceled);
    EXPECT_TRUE(flow->input_requested());
}

// A provider that plays back scripted replies and records what it was asked. The
// last reply of each list answers every further call.
class ScriptedProvider final : public AuthProvider {
public:
    ScriptedProvider(std::vector<Reply> logins, std::vector<Reply> refreshes, std::vector<Reply> profiles,
                     std::vector<std::string>& calls)
        : logins_(std::move(logins)), refreshes_(std::move(refreshes)), profiles_(std::move(profiles)), calls_(calls) {}

    Reply authenticate(launcher::auth::auth_flow::AuthFlowState&, std::stop_token) override {
        calls_.push_back("authenticate");
        return next(logins_);
    }
    Reply refresh(std::string refresh_token, std::stop_token) override {
        calls_.push_back("refresh " + refresh_token);
        return next(refreshes_);
    }
    Reply fetch_profile(const std::string& access_token, std::stop_token) override {
        calls_.push_back("fetch_profile " + access_token);
        return next(profiles_);
    }
    std::optional<std::string> authlib_injector_url() const override { return std::nullopt; }
    std::string display_name() const override { return "Scripted"; }

private:
    // Returns the front reply and drops it only while another reply follows, so a list of one
    // answers forever. For example, profiles {401} makes every fetch_profile fail the same way. An
    // empty list yields a failure result rather than throwing.
    static Reply next(std::vector<Reply>& replies) {
        if (replies.empty()) return shared::fail("no reply scripted");
        Reply reply = replies.front();
        if (replies.size() > 1) replies.erase(replies.begin());
        return reply;
    }

    std::vector<Reply> logins_;
    std::vector<Reply> refreshes_;
    std::vector<Reply> profiles_;
    // The call log is owned by the test case, which compares it after the loop returns, so it must
    // outlive the provider.
    std::vector<std::string>& calls_;
};

// Builds a HasTokens step. With no refresh token, a later refused profile skips refresh and goes
// straight back to a login, as the table below shows.
Reply tokens(std::string access, std::optional<std::string> refresh = std::nullopt) {
    return HasTokens{std::move(access), std::move(refresh)};
}
const UserInfo steve{"069a79f4-44e9-4726-a5be-fca90e38aaf5", "Steve"};
Reply profile() { return HasProfile{steve}; }
// A failed reply carrying an HTTP status. In the cases below, 401 and 403 send the loop to refresh
// or to a new login, while 500 ends it.
Reply status(int code) { return std::unexpected(shared::http::status_error(code, "http://127.0.0.1:1/profile")); }

// One scripted run: the stored account the loop starts from, the provider's replies, the calls
// expected in order, and either the resulting account or the start of the error message.
struct LoopCase {
    std::string name;
    std::optional<AuthData> stored;
    std::vector<Reply> logins;
    std::vector<Reply> refreshes;
    std::vector<Reply> profiles;
    std::vector<std::string> calls;
    std::optional<AuthData> account;  // none: the loop fails with `error`
    std::string error{};
};

TEST(RunAuthLoop, DrivesTheProviderFromStepToStep) {
    // The pass counts in the case names count loop passes, not provider calls. A refused token
    // with no refresh token costs one pass that calls nothing before the login. In the
    // always-refused case each round is authenticate, fetch_profile, then that silent pass. Passes
    // 1 to 9 make three rounds, pass 10 is a fourth authenticate, and then the loop gives up with
    // seven calls recorded.
    const std::vector<LoopCase> cases{
        {"new login: 3 passes", std::nullopt, {tokens("a1")}, {}, {profile()},
         {"authenticate", "fetch_profile a1"}, AuthData{"a1", std::nullopt, steve}},
        {"stored token accepted: 2 passes", AuthData{"s", "sr", {"old", "Old"}}, {}, {}, {profile()},
         {"fetch_profile s"}, AuthData{"s", "sr", steve}},
        {"stored token refused, refreshed: 4 passes", AuthData{"s", "sr", steve}, {}, {tokens("a2", "r2")},
         {status(401), profile()}, {"fetch_profile s", "refresh sr", "fetch_profile a2"},
         AuthData{"a2", "r2", steve}},
        {"stored token refused, no refresh token: 5 passes", AuthData{"s", std::nullopt, steve}, {tokens("a1")}, {},
         {status(403), profile()}, {"fetch_profile s", "authenticate", "fetch_profile a1"},
         AuthData{"a1", std::nullopt, steve}},
        {"profile always refused: 10 passes", std::nullopt, {tokens("a1")}, {}, {status(401)},
         {"authenticate", "fetch_profile a1", "authenticate", "fetch_profile a1", "authenticate", "fetch_profile a1",
          "authenticate"},
         std::nullopt, "Auth loop exceeded max iterations"},
        {"server error ends the loop", AuthData{"s", "sr", steve}, {}, {}, {status(500)}, {"fetch_profile s"},
         std::nullopt, "HTTP status 500"},
        {"failed refresh starts no login", AuthData{"s", "sr", steve}, {tokens("a1")},
         {shared::fail("refresh refused")}, {status(401)}, {"fetch_profile s", "refresh sr"}, std::nullopt,
         "refresh refused"},
        {"failed login ends the loop", std::nullopt, {shared::fail("login refused")}, {}, {}, {"authenticate"},
         std::nullopt, "login refused"},
    };
    // Each case gets a fresh provider and call log, so the repeating last replies of one case
    // cannot leak into the next. SCOPED_TRACE names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        auto provider = std::make_unique<ScriptedProvider>(c.logins, c.refreshes, c.profiles, calls);
        const auto result = run_auth_loop(std::move(provider), AuthFlowState::create(test_support::counting_gui_context()),
                                          c.stored, {});
        // Comparing the whole call log also shows what the loop skipped. A failed refresh ends the
        // loop with no login even though one is scripted, and status 500 ends it after a single
        // fetch_profile with no refresh.
        EXPECT_EQ(calls, c.calls);
        if (c.account) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(*result, *c.account);
        } else {
            ASSERT_FALSE(result.has_value());
            // Only the start of the message is fixed by each case, so only that prefix is
            // compared.
            EXPECT_TRUE(result.error().message().starts_with(c.error)) << result.error().message();
        }
    }
}

TEST(RunAuthLoop, GivesUpWithItsOwnError) {
    std::vector<std::string> calls;
    auto provider = std::make_unique<ScriptedProvider>(std::vector{tokens("a")}, std::vector<Reply>{},
                                                       std::vector{status(401)}, calls);
    // A null GUI context works here because this scripted provider never touches the flow state.
    const auto result = run_auth_loop(std::move(provider), AuthFlowState::create(nullptr), std::nullopt, {});
    ASSERT_FALSE(result.has_value());
    // Running out of passes yields a distinct InfiniteAuthLoop error, which callers can detect by
    // its type and not only by its text.
    EXPECT_NE(result.error().as<shared::InfiniteAuthLoop>(), nullptr);
    EXPECT_EQ(result.error().debug(), "InfiniteAuthLoop");
}

// Logs in with the text the player types, like an offline account.
class TypedNameProvider final : public AuthProvider {
public:
    // Blocks in read_input until the screen sends text or the stop fires. A cancelled read's error
    // is passed on unchanged, which is how the loop ends up reporting operation_canceled.
    Reply authenticate(launcher::auth::auth_flow::AuthFlowState& flow, std::stop_token stop) override {
        auto name = flow.read_input(stop);
        if (!name) return std::unexpected(name.error());
        return HasTokens{*name, std::nullopt};
    }
    // Never refreshes, so a refused token always leads back to typing a name.
    Reply refresh(std::string, std::stop_token) override { return launcher::auth::auth_provider::NeedsLogin{}; }
    Reply fetch_profile(const std::string& access_token, std::stop_token) override {
        // The token is the typed name itself, so the profile is built from it without any request.
        return HasProfile{UserInfo{"uuid-of-" + access_token, access_token}};
    }
    std::optional<std::string> authlib_injector_url() const override { return std::nullopt; }
    std::string display_name() const override { return "Typed"; }
};

TEST(RunAuthLoop, WaitsForTheScreenAndStopsWhenCancelled) {
    const AuthFlowHandle flow = AuthFlowState::create(test_support::counting_gui_context());
    // The loop runs on its own thread because authenticate blocks in read_input until the test
    // sends a name.
    auto login = std::async(std::launch::async, [flow] {
        return run_auth_loop(std::make_unique<TypedNameProvider>(), flow, std::nullopt, {});
    });
    ASSERT_TRUE(wait_for_input_request(*flow));
    flow->send_input("Steve");
    const auto account = login.get();
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(*account, (AuthData{"Steve", std::nullopt, UserInfo{"uuid-of-Steve", "Steve"}}));

    const AuthFlowHandle next = AuthFlowState::create(test_support::counting_gui_context());
    std::stop_source stop;
    // The stop token is captured by value. Requesting stop through the source reaches the read
    // inside authenticate, and the loop returns that cancellation as its own error.
    auto cancelled = std::async(std::launch::async, [next, token = stop.get_token()] {
        return run_auth_loop(std::make_unique<TypedNameProvider>(), next, std::nullopt, token);
    });
    ASSERT_TRUE(wait_for_input_request(*next));
    stop.request_stop();
    const auto result = cancelled.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().io_code(), std::errc::operation_canceled);
}

}  // namespace
