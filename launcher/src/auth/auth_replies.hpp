#pragma once
// The replies that the Microsoft and Telegram logins read from their services,
// and the error of the Xbox Live steps. The records are only ever read.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/error.hpp"
#include "shared/json/json.hpp"

namespace launcher::auth::auth_replies {

// A reply that carries secrets (tokens, codes) read as T. Its errors name the field
// and the expected type but never quote a value, so that logging them cannot leak
// a token that stands where another type was expected.
template <typename T>
std::expected<T, shared::json::JsonError> parse_secret_reply(std::string_view body) {
    auto record = shared::json::parse<T>(body);
    if (!record) return std::unexpected(record.error().concealed());
    return record;
}

// Claims about the user: claim group ("xui") to a list of claim objects.
using DisplayClaims = std::map<std::string, std::vector<std::map<std::string, std::string>>>;

// The reply of the Xbox Live user authentication and of the XSTS authorisation.
struct XboxLiveAuthenticationResponse {
    std::string token;
    DisplayClaims display_claims;
};

// The refusal of the XSTS authorisation (status 401).
struct XboxLiveAuthenticationResponseError {
    std::string identity;
    std::int64_t xerr = 0;
    std::string message;
    std::string redirect;
};

// The one token type the game services may name.
enum class TokenType : std::uint8_t { Bearer };

// The reply of the game services' login with an Xbox Live identity.
struct MinecraftAuthenticationResponse {
    std::string username;
    std::string access_token;
    TokenType token_type = TokenType::Bearer;
    std::uint32_t expires_in = 0;
};

// The reply of the Telegram login service's "/info".
struct BotInfo {
    std::string bot_username;
};

// The reply of the Telegram login service's "/login/start".
struct LoginStartResponse {
    std::string code;
    std::string intermediate_token;
};

// The error of the Xbox Live, XSTS and game-services steps.
class XboxAuthError {
public:
    enum class Kind : std::uint8_t { HttpError, AddToFamily, NoXbox, MissingClaims };

    static XboxAuthError http(shared::Error inner) { return XboxAuthError(Kind::HttpError, std::move(inner)); }
    static XboxAuthError add_to_family() { return XboxAuthError(Kind::AddToFamily, std::nullopt); }
    static XboxAuthError no_xbox() { return XboxAuthError(Kind::NoXbox, std::nullopt); }
    static XboxAuthError missing_claims() { return XboxAuthError(Kind::MissingClaims, std::nullopt); }

    // The case an XSTS refusal's "XErr" selects.
    static XboxAuthError from_xerr(std::int64_t xerr);

    Kind kind() const noexcept { return kind_; }
    // The HTTP client's error that HttpError carries.
    const std::optional<shared::Error>& inner() const noexcept { return inner_; }

    std::string message() const;
    // The case's name; HttpError adds the inner error's debug form in parentheses.
    std::string debug() const;

private:
    XboxAuthError(Kind kind, std::optional<shared::Error> inner) : kind_(kind), inner_(std::move(inner)) {}

    Kind kind_;
    std::optional<shared::Error> inner_;
};

// The XErr codes that name a cause of their own.
inline constexpr std::int64_t xerr_no_xbox = 2148916233;
inline constexpr std::int64_t xerr_add_to_family = 2148916238;

}  // namespace launcher::auth::auth_replies

// Unsigned 32-bit integers: 0 to 4294967295; anything else is refused as a u32.
template <>
struct shared::json::Codec<std::uint32_t> {
    static bool read(Source& src, std::uint32_t& out);
    static void write(Writer& w, std::uint32_t value) { w.number(static_cast<std::uint64_t>(value)); }
};

template <>
struct shared::json::Record<launcher::auth::auth_replies::XboxLiveAuthenticationResponse> {
    using T = launcher::auth::auth_replies::XboxLiveAuthenticationResponse;
    static constexpr std::string_view name = "XboxLiveAuthenticationResponse";
    static constexpr auto fields =
        std::make_tuple(field("Token", &T::token), field("DisplayClaims", &T::display_claims));
};

template <>
struct shared::json::Record<launcher::auth::auth_replies::XboxLiveAuthenticationResponseError> {
    using T = launcher::auth::auth_replies::XboxLiveAuthenticationResponseError;
    static constexpr std::string_view name = "XboxLiveAuthenticationResponseError";
    static constexpr auto fields = std::make_tuple(field("Identity", &T::identity), field("XErr", &T::xerr),
                                                   field("Message", &T::message), field("Redirect", &T::redirect));
};

template <>
struct shared::json::Enum<launcher::auth::auth_replies::TokenType> {
    static constexpr std::array cases{
        Case<launcher::auth::auth_replies::TokenType>{"Bearer", launcher::auth::auth_replies::TokenType::Bearer}};
};

template <>
struct shared::json::Record<launcher::auth::auth_replies::MinecraftAuthenticationResponse> {
    using T = launcher::auth::auth_replies::MinecraftAuthenticationResponse;
    static constexpr std::string_view name = "MinecraftAuthenticationResponse";
    static constexpr auto fields =
        std::make_tuple(field("username", &T::username), field("access_token", &T::access_token),
                        field("token_type", &T::token_type), field("expires_in", &T::expires_in));
};

template <>
struct shared::json::Record<launcher::auth::auth_replies::BotInfo> {
    using T = launcher::auth::auth_replies::BotInfo;
    static constexpr std::string_view name = "BotInfo";
    static constexpr auto fields = std::make_tuple(field("bot_username", &T::bot_username));
};

template <>
struct shared::json::Record<launcher::auth::auth_replies::LoginStartResponse> {
    using T = launcher::auth::auth_replies::LoginStartResponse;
    static constexpr std::string_view name = "LoginStartResponse";
    static constexpr auto fields =
        std::make_tuple(field("code", &T::code), field("intermediate_token", &T::intermediate_token));
};
