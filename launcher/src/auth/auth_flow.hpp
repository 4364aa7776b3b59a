#pragma once
// The login exchange between a running login and the account screen, and the
// login loop that drives one provider to an account.
//
// A login runs on a worker thread while the account screen draws on the window's
// thread; they meet only here. The login puts a link (or a link with a code) into
// the message slot and asks for a repaint; every frame the screen copies the
// message and asks whether typed text is wanted, and sends the typed nickname
// through the exchange's channel. Every holder of a lock keeps it only for a copy,
// a count change, a send or a repaint request, never across a wait. The screen
// makes a new exchange for every login it starts or cancels.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/auth_provider.hpp"
#include "shared/error.hpp"
#include "shared/errors.hpp"
#include "shared/lang.hpp"
#include "utils/repaint.hpp"

namespace launcher::auth::auth_flow {

using auth_provider::AuthData;
using auth_provider::AuthProvider;
using shared::InfiniteAuthLoop;

// Passes the login loop makes before it gives up with InfiniteAuthLoop.
inline constexpr unsigned MAX_AUTH_PASSES = 10;

class AuthFlowState {
public:
    // A new exchange: no message, no pending input request, an empty channel.
    static std::shared_ptr<AuthFlowState> create(utils::repaint::RepaintHandle gui);

    explicit AuthFlowState(utils::repaint::RepaintHandle gui);
    AuthFlowState(const AuthFlowState&) = delete;
    AuthFlowState& operator=(const AuthFlowState&) = delete;

    // Shows a link to the player, replacing any earlier message, and asks for a
    // repaint. Only AuthMessage and DeviceAuthMessage belong here; any other
    // message is a programming error that ends the program.
    void publish_auth_url(shared::LangMessage message);

    // A copy of the message to show, or none.
    std::optional<shared::LangMessage> current_auth_message() const;

    // Empties the message slot and asks for a repaint.
    void clear_auth_message();

    // The next text the player sends. Counts one more pending request first, so
    // the screen offers its input field, then waits without a limit. Fails with
    // shared::cancelled_error() when `stop` asks first; the request stays counted
    // (the next login gets a new exchange). A second reader waits until the first
    // has its text.
    shared::Result<std::string> read_input(std::stop_token stop);

    // Whether a read_input is waiting for text.
    bool input_requested() const;

    // Requests for text not answered yet.
    std::uint32_t pending_inputs() const;

    // Answers one pending request with `text`. The screen sends only while
    // input_requested() is true; a send without a pending request still queues the
    // text but leaves the count at 0 rather than wrapping it.
    void send_input(std::string text);

private:
    utils::repaint::RepaintHandle gui_;

    // The message slot.
    mutable std::mutex slot_mutex_;
    std::optional<shared::LangMessage> message_;
    std::uint32_t pending_inputs_ = 0;

    // The input channel; the exchange holds both of its ends, so it never closes.
    // One reader at a time waits on it (`receiver_busy_`), so texts go to readers
    // in the order they started waiting.
    std::mutex channel_mutex_;
    std::condition_variable channel_changed_;
    std::deque<std::string> channel_;
    bool receiver_busy_ = false;
};

using AuthFlowHandle = std::shared_ptr<AuthFlowState>;

// Drives `provider` from step to step until it holds the profile that belongs to a
// working pair of tokens. With a stored account its tokens are tried first (its
// profile is fetched again), then its refresh token, then a login by the player;
// without one it starts with a login. A profile request refused with a status from
// 400 to 499 leads to a refresh; every other error ends the loop unchanged. After
// MAX_AUTH_PASSES passes without an account it fails with InfiniteAuthLoop. The
// provider and the loop's handle of the exchange are dropped when it returns; the
// loop never touches the message slot itself.
shared::Result<AuthData> run_auth_loop(std::unique_ptr<AuthProvider> provider, AuthFlowHandle flow,
                                       std::optional<AuthData> stored, std::stop_token stop);

}  // namespace launcher::auth::auth_flow
