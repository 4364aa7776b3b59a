#include "auth/microsoft.hpp"

namespace launcher::auth::microsoft {

shared::Result<AuthStep> MicrosoftAuthProvider::authenticate(auth_flow::AuthFlowState&, std::stop_token) {
    return shared::fail("Microsoft login is not available");
}

shared::Result<AuthStep> MicrosoftAuthProvider::refresh(std::string, std::stop_token) {
    return shared::fail("Microsoft login is not available");
}

shared::Result<AuthStep> MicrosoftAuthProvider::fetch_profile(const std::string&, std::stop_token) {
    return shared::fail("Microsoft login is not available");
}

std::optional<std::string> MicrosoftAuthProvider::authlib_injector_url() const { return std::nullopt; }

std::string MicrosoftAuthProvider::display_name() const { return "Microsoft"; }

}  // namespace launcher::auth::microsoft
