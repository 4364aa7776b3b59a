#include "auth/elyby.hpp"

#include "auth/auth_flow.hpp"

namespace launcher::auth::elyby {

std::string ElyByAuthError::message() const {
    switch (kind) {
        case Kind::InvalidCode:
            return "Invalid code";
        case Kind::InvalidTokenType:
            return "Invalid token type";
        case Kind::MissingAccessToken:
            return "Missing access token";
        case Kind::RequestError:
            return "Request error";
        case Kind::AuthTimeout:
            return "Timeout during authentication";
        case Kind::MissingQueryString:
            return "Missing query string";
    }
    return {};
}

std::string ElyByAuthError::debug() const {
    switch (kind) {
        case Kind::InvalidCode:
            return "InvalidCode";
        case Kind::InvalidTokenType:
            return "InvalidTokenType";
        case Kind::MissingAccessToken:
            return "MissingAccessToken";
        case Kind::RequestError:
            return "RequestError";
        case Kind::AuthTimeout:
            return "AuthTimeout";
        case Kind::MissingQueryString:
            return "MissingQueryString";
    }
    return {};
}

ElyByAuthProvider::ElyByAuthProvider(ElyByAuthBackend backend, ElyByServices services)
    : backend_(std::move(backend)), services_(std::move(services)) {}

shared::Result<AuthStep> ElyByAuthProvider::authenticate(auth_flow::AuthFlowState& flow, std::stop_token stop) {
    return elyby_login(backend_, flow, services_, std::move(stop));
}

shared::Result<AuthStep> ElyByAuthProvider::refresh(std::string, std::stop_token) {
    return auth_provider::NeedsLogin{};
}

shared::Result<AuthStep> ElyByAuthProvider::fetch_profile(const std::string& access_token, std::stop_token stop) {
    return fetch_elyby_user_info(access_token, services_, std::move(stop));
}

std::optional<std::string> ElyByAuthProvider::authlib_injector_url() const {
    return services_.authlib_injector_url;
}

std::string ElyByAuthProvider::display_name() const { return "Ely.by"; }

shared::Result<AuthStep> elyby_login(const ElyByAuthBackend&, auth_flow::AuthFlowState&, const ElyByServices&,
                                     std::stop_token) {
    return shared::fail("Ely.by login is not available yet");
}

shared::Result<AuthStep> fetch_elyby_user_info(const std::string&, const ElyByServices&, std::stop_token) {
    return shared::fail("Ely.by profiles are not available yet");
}

}  // namespace launcher::auth::elyby
