#include "auth/offline.hpp"

namespace launcher::auth::offline {

shared::Result<AuthStep> OfflineAuthProvider::authenticate(auth_flow::AuthFlowState&, std::stop_token) {
    return shared::fail("Offline login is not available");
}

shared::Result<AuthStep> OfflineAuthProvider::refresh(std::string, std::stop_token) {
    return auth_provider::NeedsLogin{};
}

shared::Result<AuthStep> OfflineAuthProvider::fetch_profile(const std::string&, std::stop_token) {
    return shared::fail("Offline profiles are not available");
}

std::optional<std::string> OfflineAuthProvider::authlib_injector_url() const { return std::nullopt; }

std::string OfflineAuthProvider::display_name() const { return "Offline"; }

}  // namespace launcher::auth::offline
