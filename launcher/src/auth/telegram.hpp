#pragma once
// Telegram accounts: the bot login through a login service named by the
// instance. The launcher asks the service for its bot and a one-time code, opens
// the bot's link, and polls until the service reports that the player confirmed
// in Telegram. The service's token is the account's whole credential: there is no
// refresh token. Tokens and codes are never logged.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_provider.hpp"
#include "auth/login_support.hpp"
#include "shared/error.hpp"
#include "shared/http.hpp"
#include "shared/version/auth_backend.hpp"

namespace launcher::auth::telegram {

using auth_provider::AuthStep;
using shared::version::extra_version_metadata::TelegramAuthBackend;

// A poll request that gets no byte for this long counts as the service's
// time-out; the next poll follows after POLL_RETRY_WAIT.
inline constexpr std::chrono::seconds POLL_REQUEST_LIMIT{30};
inline constexpr std::chrono::seconds POLL_RETRY_WAIT{1};

// How the provider reaches Telegram and waits; tests replace the waits, the
// opener and the client settings.
struct TelegramServices {
    // Telegram's public link host, ending with "/": the bot link is this, the bot's
    // user name, "?start=" and the code.
    std::string link_host;
    std::chrono::milliseconds poll_request_limit = POLL_REQUEST_LIMIT;
    std::chrono::milliseconds poll_retry_wait = POLL_RETRY_WAIT;
    // No byte for this long, or no complete reply within `request_limit`, ends a
    // request that no Cancel is shown for (those before the link, and the profile).
    std::chrono::milliseconds stall_limit = login_support::LOGIN_STALL_LIMIT;
    std::chrono::milliseconds request_limit = login_support::LOGIN_REQUEST_LIMIT;
    login_support::Sleeper sleep = shared::sleep_or_stop;
    login_support::LinkOpener open_link = login_support::system_link_opener();
    shared::http::ClientOptions client{};
};

TelegramServices default_telegram_services();

class TelegramAuthProvider final : public auth_provider::AuthProvider {
public:
    // Copies the service address. The provider's own HTTP client is made on its
    // first request: the account panel builds providers every frame just to name
    // their account system, and those must cost no client and no thread.
    explicit TelegramAuthProvider(const TelegramAuthBackend& backend,
                                  TelegramServices services = default_telegram_services());

    // The bot login: HasTokens with the service's token and no refresh token.
    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    // NeedsLogin at once; the token is dropped.
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    // "/login/profile" with the token as bearer credential: HasProfile, or the
    // status error of a refused request.
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // The service address, unchanged.
    std::optional<std::string> authlib_injector_url() const override;
    // "Telegram".
    std::string display_name() const override;

private:
    // The provider's own client, made on the first call; or the error of making it.
    shared::Result<std::shared_ptr<shared::http::Client>> client();

    std::mutex client_mutex_;
    std::optional<shared::Result<std::shared_ptr<shared::http::Client>>> client_;
    std::string auth_base_url_;
    TelegramServices services_;
};

// The bot's link: `link_host`, the bot's user name, "?start=" and the code, both
// percent-encoded.
std::string bot_link(std::string_view link_host, std::string_view bot_username, std::string_view code);

}  // namespace launcher::auth::telegram
