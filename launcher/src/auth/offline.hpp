#pragma once
// Offline accounts: the player types a nickname; the nickname is the account's
// name and credential, and its UUID is derived from the nickname alone, so the
// same nickname gives the same UUID on every machine. No server is asked.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_provider.hpp"

namespace launcher::auth::offline {

using auth_provider::AuthStep;

class OfflineAuthProvider final : public auth_provider::AuthProvider {
public:
    OfflineAuthProvider() = default;

    // offline_login.
    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    // NeedsLogin at once; the token is dropped.
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    // HasProfile with offline_uuid of the nickname and the nickname itself, at once.
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // None: offline games need no agent.
    std::optional<std::string> authlib_injector_url() const override;
    // "Offline", in every interface language.
    std::string display_name() const override;
};

// Waits for the nickname the account panel sends (counting one awaited input):
// HasTokens with the nickname as access token and no refresh token. Blocks; fails
// only when `stop` cancels the login.
shared::Result<AuthStep> offline_login(auth_flow::AuthFlowState& flow, std::stop_token stop);

// The name-based UUID (version 3, MD5) of `nickname`'s UTF-8 bytes in the DNS
// name space, as 36 lowercase characters with hyphens. The nickname is taken as
// it is: no trimming, no change of letter case.
std::string offline_uuid(std::string_view nickname);

}  // namespace launcher::auth::offline
