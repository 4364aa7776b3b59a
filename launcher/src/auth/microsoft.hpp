#pragma once
// Microsoft accounts: the device-code login, the refresh-token grant and the game
// services' profile.
//
// The login asks the Microsoft account service for a user code, opens the
// verification page with the code in its address, shows the link and the code in
// the account panel and polls the token endpoint until the player has confirmed.
// The Microsoft token is then traded for a game-services token through Xbox Live.
// The provider holds only where the services are and how it waits; every
// operation makes its own HTTP clients. No token, code or device code is logged.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_provider.hpp"
#include "auth/login_support.hpp"
#include "auth/xbox.hpp"
#include "shared/http.hpp"

namespace launcher::auth::microsoft {

using auth_provider::AuthStep;

// Polling the token endpoint gives up after this long, whatever the service said
// about the code's lifetime.
inline constexpr std::chrono::seconds DEVICE_POLL_LIMIT{300};
// The poll interval when the service names none.
inline constexpr std::uint64_t DEFAULT_POLL_INTERVAL_SECONDS = 5;
// What "slow_down" adds to the interval.
inline constexpr std::uint64_t SLOW_DOWN_STEP_SECONDS = 5;
// The interval after a poll without an answer grows to at most this.
inline constexpr std::uint64_t FAILED_POLL_INTERVAL_CAP_SECONDS = 10;

// Where the operations go and how they wait. The defaults are the live services
// and the real clock; tests point the addresses at loopback and replace the waits.
struct MicrosoftServices {
    std::string client_id;
    std::string device_authorization_url;  // the connect endpoint ".../oauth20_connect.srf"
    std::string token_url;                 // ".../oauth20_token.srf"
    std::string profile_url;               // ".../minecraft/profile"
    // "service::<Xbox Live user authentication host>::MBI_SSL".
    std::string scope;
    xbox::XboxEndpoints xbox;
    std::chrono::milliseconds poll_limit = DEVICE_POLL_LIMIT;
    // No byte for this long, or no complete reply within `request_limit`, ends a
    // request that no Cancel is shown for (all but the polls, which the poll limit
    // bounds, each one included).
    std::chrono::milliseconds stall_limit = login_support::LOGIN_STALL_LIMIT;
    std::chrono::milliseconds request_limit = login_support::LOGIN_REQUEST_LIMIT;
    login_support::WallClock now = login_support::system_now;
    login_support::Sleeper sleep = shared::sleep_or_stop;
    login_support::LinkOpener open_link = login_support::system_link_opener();
    // Settings of every HTTP client the operations make (a test CA).
    shared::http::ClientOptions client{};
};

MicrosoftServices default_microsoft_services();

class MicrosoftAuthProvider final : public auth_provider::AuthProvider {
public:
    explicit MicrosoftAuthProvider(MicrosoftServices services = default_microsoft_services());

    // microsoft_device_code_login.
    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    // microsoft_refresh.
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    // fetch_minecraft_profile.
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // None: the game talks to Microsoft's services itself.
    std::optional<std::string> authlib_injector_url() const override;
    // "Microsoft".
    std::string display_name() const override;

private:
    MicrosoftServices services_;
};

// The device-code login, then the Xbox Live exchange: HasTokens with the game
// services' token and the Microsoft refresh token (none when the service gave
// none). A code that expires, or a poll that reaches the poll limit, fails with
// AuthTimeout; a failed exchange with its XboxAuthError. Blocks; `stop` ends every
// wait at once.
shared::Result<AuthStep> microsoft_device_code_login(const MicrosoftServices& services, auth_flow::AuthFlowState& flow,
                                                     std::stop_token stop);

// The refresh-token grant, then the Xbox Live exchange; no browser, no message.
shared::Result<AuthStep> microsoft_refresh(const MicrosoftServices& services, std::string refresh_token,
                                           std::stop_token stop);

// The game services' profile: HasProfile with `id` as uuid and `name` as username,
// both as received; a status from 400 to 599 is the HTTP client's status error.
shared::Result<AuthStep> fetch_minecraft_profile(const MicrosoftServices& services, const std::string& access_token,
                                                 std::stop_token stop);

// The player's game profile as the game services send it.
struct MinecraftProfileResponse {
    std::string id;
    std::string name;
};

// `verification_uri` parsed as a URL, with the pair "otc" = `user_code`
// form-encoded into its query (after "&" when the query has something in it,
// else as the whole query), written out as the parser writes URLs (host in lower
// case). Fails when the address is no URL or holds a control character (a NUL
// among them).
shared::Result<std::string> device_login_link(std::string_view verification_uri, std::string_view user_code);

}  // namespace launcher::auth::microsoft

template <>
struct shared::json::Record<launcher::auth::microsoft::MinecraftProfileResponse> {
    using T = launcher::auth::microsoft::MinecraftProfileResponse;
    static constexpr std::string_view name = "MinecraftProfileResponse";
    static constexpr auto fields = std::make_tuple(field("id", &T::id), field("name", &T::name));
};
