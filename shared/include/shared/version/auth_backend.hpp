#pragma once
// The account system an instance's players sign in with, and the short text
// identifier under which accounts of that system are filed.

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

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
using AuthBackend = std::variant<TelegramAuthBackend, ElyByAuthBackend, MicrosoftAuthBackend, OfflineAuthBackend>;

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
