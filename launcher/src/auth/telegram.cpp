#include "auth/telegram.hpp"

namespace launcher::auth::telegram {

TelegramAuthProvider::TelegramAuthProvider(const TelegramAuthBackend& backend)
    : client_(shared::http::Client::create()), auth_base_url_(backend.auth_base_url) {}

shared::Result<AuthStep> TelegramAuthProvider::authenticate(auth_flow::AuthFlowState&, std::stop_token) {
    return shared::fail("Telegram login is not available");
}

shared::Result<AuthStep> TelegramAuthProvider::refresh(std::string, std::stop_token) {
    return auth_provider::NeedsLogin{};
}

shared::Result<AuthStep> TelegramAuthProvider::fetch_profile(const std::string&, std::stop_token) {
    return shared::fail("Telegram login is not available");
}

std::optional<std::string> TelegramAuthProvider::authlib_injector_url() const { return auth_base_url_; }

std::string TelegramAuthProvider::display_name() const { return "Telegram"; }

}  // namespace launcher::auth::telegram
