/*
 * Implements the exchange between a running login and the account screen, and the loop that moves
 * one provider from step to step. The message and the input count share slot_mutex_, while the
 * text queue and the reader flag share channel_mutex_. send_input holds both locks, slot first;
 * read_input holds at most one at a time. run_auth_loop passes an AuthStep from pass to pass, and
 * it keeps the tokens of the last profile request so that a profile can be returned with the
 * tokens it belongs to.
 */
#include "auth/auth_flow.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "shared/progress.hpp"
#include "shared/stop_wait.hpp"

namespace launcher::auth::auth_flow {

using auth_provider::AuthStep;
using auth_provider::HasProfile;
using auth_provider::HasTokens;
using auth_provider::NeedsLogin;
using auth_provider::NeedsRefresh;

std::shared_ptr<AuthFlowState> AuthFlowState::create(utils::repaint::RepaintHandle gui) {
    return std::make_shared<AuthFlowState>(std::move(gui));
}

AuthFlowState::AuthFlowState(utils::repaint::RepaintHandle gui) : gui_(std::move(gui)) {}

void AuthFlowState::publish_auth_url(shared::LangMessage message) {
    const auto kind = message.kind();
    if (kind != shared::LangMessageKind::AuthMessage && kind != shared::LangMessageKind::DeviceAuthMessage) {
        shared::fatal("Expected AuthMessage, got " + message.debug());
    }
    std::lock_guard lock(slot_mutex_);
    message_ = std::move(message);
    if (gui_) gui_->request_repaint();
}

std::optional<shared::LangMessage> AuthFlowState::current_auth_message() const {
    std::lock_guard lock(slot_mutex_);
    return message_;
}

void AuthFlowState::clear_auth_message() {
    std::lock_guard lock(slot_mutex_);
    message_.reset();
    if (gui_) gui_->request_repaint();
}

shared::Result<std::string> AuthFlowState::read_input(std::stop_token stop) {
    {
        std::lock_guard lock(slot_mutex_);
        // The count goes up before any wait, so the screen already sees input_requested() while
        // this reader is still queued behind another.
        ++pending_inputs_;
    }
    // A cancelled login notifies nobody: the waits look at the token between bounded steps.
    std::unique_lock lock(channel_mutex_);
    // Only one reader gets past this wait at a time. A false result or a stop returns before
    // receiver_busy_ is taken, so the flag never stays set for a reader that left.
    if (!shared::wait_or_stop(lock, channel_changed_, stop, [&] { return !receiver_busy_; }) ||
        stop.stop_requested())
        return std::unexpected(shared::cancelled_error());
    receiver_busy_ = true;
    (void)shared::wait_or_stop(lock, channel_changed_, stop, [&] { return !channel_.empty(); });
    receiver_busy_ = false;
    // Wakes a second reader that waits for receiver_busy_ to clear.
    channel_changed_.notify_all();
    // The queue is empty only when the wait ended without text arriving.
    if (channel_.empty()) return std::unexpected(shared::cancelled_error());
    std::string text = std::move(channel_.front());
    channel_.pop_front();
    return text;
}

bool AuthFlowState::input_requested() const {
    std::lock_guard lock(slot_mutex_);
    return pending_inputs_ != 0;
}

std::uint32_t AuthFlowState::pending_inputs() const {
    std::lock_guard lock(slot_mutex_);
    return pending_inputs_;
}

void AuthFlowState::send_input(std::string text) {
    std::lock_guard slot(slot_mutex_);
    if (pending_inputs_ != 0) --pending_inputs_;
    // The slot lock is still held here, so the lock order is slot, then channel. read_input
    // releases the slot lock before it takes the channel lock, so the two calls cannot block each
    // other.
    std::lock_guard channel(channel_mutex_);
    channel_.push_back(std::move(text));
    channel_changed_.notify_all();
}

namespace {

// The tokens the last profile request was made with.
struct Remembered {
    std::string access_token;
    std::optional<std::string> refresh_token;
};

bool is_refused_token(const shared::Error& error) {
    const auto status = error.http_status();
    // A 401 from the profile request gives true, which leads to a refresh. A 500, or an error with
    // no status, gives false and ends the loop.
    return error.origin() == shared::ErrorOrigin::http && status && *status >= 400 && *status <= 499;
}

}  // namespace

shared::Result<AuthData> run_auth_loop(std::unique_ptr<AuthProvider> provider, AuthFlowHandle flow,
                                       std::optional<AuthData> stored, std::stop_token stop) {
    std::optional<Remembered> remembered;
    AuthStep step = NeedsLogin{};
    if (stored) {
        // The stored profile is dropped: it is fetched again with the stored token.
        remembered = Remembered{stored->access_token, stored->refresh_token};
        step = HasTokens{std::move(stored->access_token), std::move(stored->refresh_token)};
        stored.reset();
    }

    // Trace with a refused stored token: pass 1 turns HasTokens into NeedsRefresh, pass 2
    // refreshes to HasTokens, pass 3 fetches HasProfile, and pass 4 returns the account.
    for (unsigned passes = 0; passes < MAX_AUTH_PASSES; ++passes) {
        if (stop.stop_requested()) return std::unexpected(shared::cancelled_error());
        if (auto* profile = std::get_if<HasProfile>(&step)) {
            // Only fetch_profile yields a profile, and it runs only from HasTokens,
            // so tokens are always remembered here.
            return AuthData{std::move(remembered->access_token), std::move(remembered->refresh_token),
                            std::move(profile->user_info)};
        }
        shared::Result<AuthStep> next = std::visit(
            [&](const auto& current) -> shared::Result<AuthStep> {
                using S = std::remove_cvref_t<decltype(current)>;
                if constexpr (std::is_same_v<S, NeedsLogin>) {
                    return provider->authenticate(*flow, stop);
                } else if constexpr (std::is_same_v<S, NeedsRefresh>) {
                    // Without a refresh token only a new login can help; the pass
                    // counts all the same.
                    if (!remembered || !remembered->refresh_token) return NeedsLogin{};
                    return provider->refresh(*remembered->refresh_token, stop);
                } else if constexpr (std::is_same_v<S, HasTokens>) {
                    // The tokens are remembered before the request. A HasProfile is then paired
                    // with this pair, and a later NeedsRefresh uses this refresh token, not the
                    // stored one.
                    remembered = Remembered{current.access_token, current.refresh_token};
                    auto profile = provider->fetch_profile(current.access_token, stop);
                    // Only a status from 400 to 499 becomes NeedsRefresh. Any other result, a
                    // profile or an error, passes through as it is.
                    if (!profile && is_refused_token(profile.error())) return NeedsRefresh{};
                    return profile;
                } else {
                    static_assert(std::is_same_v<S, HasProfile>);
                    // This branch is never reached, because HasProfile returns at the top of the
                    // pass. The static_assert turns any new AuthStep case into a compile error
                    // here.
                    return current;
                }
            },
            step);
        // Any provider error ends the loop unchanged, including a cancellation.
        if (!next) return std::unexpected(std::move(next).error());
        step = std::move(*next);
    }
    return std::unexpected(shared::Error(InfiniteAuthLoop{}));
}

}  // namespace launcher::auth::auth_flow
