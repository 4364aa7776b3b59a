#pragma once
// Telegram accounts: the bot login through the launcher's login service.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/auth_provider.hpp"
#include "shared/error.hpp"
#include "shared/http.hpp"
#include "shared/version/auth_backend.hpp"

namespace launcher::auth::telegram {

using auth_provider::AuthStep;
using shared::version::extra_version_metadata::TelegramAuthBackend;

class TelegramAuthProvider final : public auth_provider::AuthProvider {
public:
    // Makes the provider's own HTTP client, then copies the service address.
    explicit TelegramAuthProvider(const TelegramAuthBackend& backend);

    shared::Result<AuthStep> authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) override;
    // NeedsLogin at once; the token is dropped.
    shared::Result<AuthStep> refresh(std::string refresh_token, std::stop_token stop) override;
    shared::Result<AuthStep> fetch_profile(const std::string& access_token, std::stop_token stop) override;
    // The service address, unchanged.
    std::optional<std::string> authlib_injector_url() const override;
    // "Telegram".
    std::string display_name() const override;

    // The provider's own client, or the error of making it.
    const shared::Result<std::shared_ptr<shared::http::Client>>& client() const noexcept { return client_; }

private:
    shared::Result<std::shared_ptr<shared::http::Client>> client_;
    std::string auth_base_url_;
};

}  // namespace launcher::auth::telegram
