#pragma once
// The account system an instance's players sign in with, and the short text
// identifier under which accounts of that system are filed.

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

#include "shared/json/codec.hpp"

namespace shared::version::extra_version_metadata {

struct TelegramAuthBackend {
    // Base address of the login service; also the authlib-injector server address.
    std::string auth_base_url{};

    bool operator==(const TelegramAuthBackend&) const = default;
};

struct ElyByAuthBackend {
    std::string client_id{};
    // Used for the token exchange only. Never part of an identifier, a log line or
    // debug output.
    std::string client_secret{};

    bool operator==(const ElyByAuthBackend&) const = default;
};

struct MicrosoftAuthBackend {
    bool operator==(const MicrosoftAuthBackend&) const = default;
};

struct OfflineAuthBackend {
    bool operator==(const OfflineAuthBackend&) const = default;
};

// `Telegram`, `ElyBy`, `Microsoft`, `Offline`, in this order.
using AuthBackend =
    std::variant<TelegramAuthBackend, ElyByAuthBackend, MicrosoftAuthBackend, OfflineAuthBackend>;

// The value of "type" in the JSON form.
std::string_view auth_backend_type(const AuthBackend& backend) noexcept;

// "microsoft", "offline", "telegram_" + base address, or "elyby_" + client id.
std::string format_auth_backend_id(const AuthBackend& backend);

// The backend an identifier names, by its first "_" part; the second part is the
// address or client id, anything after it is dropped. A backend parsed from an
// identifier carries no client secret. An identifier that names no usable backend
// is logged as a warning and read as Microsoft.
AuthBackend parse_auth_backend_id(std::string_view id);

// Debug forms that show the client secret only as masked.
std::ostream& operator<<(std::ostream& out, const ElyByAuthBackend& backend);
std::ostream& operator<<(std::ostream& out, const TelegramAuthBackend& backend);
std::ostream& operator<<(std::ostream& out, const MicrosoftAuthBackend& backend);
std::ostream& operator<<(std::ostream& out, const OfflineAuthBackend& backend);
std::ostream& operator<<(std::ostream& out, const AuthBackend& backend);

}  // namespace shared::version::extra_version_metadata

template <>
struct shared::json::Record<shared::version::extra_version_metadata::TelegramAuthBackend> {
    using T = shared::version::extra_version_metadata::TelegramAuthBackend;
    static constexpr std::string_view name = "TelegramAuthBackend";
    static constexpr auto fields = std::make_tuple(field("auth_base_url", &T::auth_base_url));
};

template <>
struct shared::json::Record<shared::version::extra_version_metadata::ElyByAuthBackend> {
    using T = shared::version::extra_version_metadata::ElyByAuthBackend;
    static constexpr std::string_view name = "ElyByAuthBackend";
    static constexpr auto fields =
        std::make_tuple(field("client_id", &T::client_id), field("client_secret", &T::client_secret));
};

template <>
struct shared::json::Record<shared::version::extra_version_metadata::MicrosoftAuthBackend> {
    static constexpr std::string_view name = "MicrosoftAuthBackend";
    static constexpr auto fields = std::make_tuple();
};

template <>
struct shared::json::Record<shared::version::extra_version_metadata::OfflineAuthBackend> {
    static constexpr std::string_view name = "OfflineAuthBackend";
    static constexpr auto fields = std::make_tuple();
};

template <>
struct shared::json::Tagged<shared::version::extra_version_metadata::AuthBackend> {
    static constexpr std::string_view name = "AuthBackend";
    static constexpr std::string_view tag_key = "type";
    static constexpr std::array<std::string_view, 4> tags{"telegram", "ely.by", "microsoft", "offline"};
};
