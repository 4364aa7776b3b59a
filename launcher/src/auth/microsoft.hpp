#pragma once
// Microsoft accounts: the device-code login, the refresh-token grant and the game
// services' profile.

#include <optional>
#include <stop_token>
#include <string>

#include "auth/auth_provider.hpp"

namespace launcher::auth::microsoft {

using auth_provider::AuthStep;

class MicrosoftAuthProvider final : public auth_provider::AuthProvider {
public:
    MicrosoftAuthProvider() = default;

    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // None: the game talks to Microsoft's services itself.
    std::optional<std::string> authlib_injector_url() const override;
    // "Microsoft".
    std::string display_name() const override;
};

}  // namespace launcher::auth::microsoft
