#pragma once
// Offline accounts: the player types a nickname; the profile is made from it.

#include <optional>
#include <stop_token>
#include <string>

#include "auth/auth_provider.hpp"

namespace launcher::auth::offline {

using auth_provider::AuthStep;

class OfflineAuthProvider final : public auth_provider::AuthProvider {
public:
    OfflineAuthProvider() = default;

    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    // NeedsLogin at once; the token is dropped.
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // None: offline games need no agent.
    std::optional<std::string> authlib_injector_url() const override;
    // "Offline".
    std::string display_name() const override;
};

}  // namespace launcher::auth::offline
