/*
 * Names, formats and parses the four kinds of authentication backend held in AuthBackend.
 * format_auth_backend_id writes an id as the kind, an underscore and one value.
 * parse_auth_backend_id reads that value only up to the next underscore, and it falls back to
 * Microsoft for anything it does not recognise. The stream operators print each backend, and a
 * non-empty Ely.by secret is shown only as "<hidden>".
 */
#include "shared/version/auth_backend.hpp"

#include <ostream>

#include "shared/error.hpp"
#include "shared/logs.hpp"

namespace shared::version::extra_version_metadata {

namespace {

constexpr std::string_view LOG_TARGET = "shared::version::extra_version_metadata";

// Merges several lambdas into one callable that has all their call operators, so std::visit can
// pick one per alternative.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string_view auth_backend_type(const AuthBackend& backend) noexcept {
    // Indices 0 to 2 have fixed names, and any other index gives "offline".
    switch (backend.index()) {
        case 0:
            return "telegram";
        case 1:
            return "ely.by";
        case 2:
            return "microsoft";
        default:
            return "offline";
    }
}

std::string format_auth_backend_id(const AuthBackend& backend) {
    return std::visit(Overloaded{
                          [](const TelegramAuthBackend& b) { return "telegram_" + b.auth_base_url; },
                          [](const ElyByAuthBackend& b) { return "elyby_" + b.client_id; },
                          [](const MicrosoftAuthBackend&) { return std::string("microsoft"); },
                          [](const OfflineAuthBackend&) { return std::string("offline"); },
                      },
                      backend);
}

AuthBackend parse_auth_backend_id(std::string_view id) {
    // With "elyby_abc_def" the kind is "elyby" and the value is "abc". With "microsoft" there is
    // no '_', so the kind is the whole id.
    const std::size_t first = id.find('_');
    const std::string_view kind = id.substr(0, first);
    // Anything after the kind is ignored here, so "offline_x" also gives Offline.
    if (kind == "microsoft") return MicrosoftAuthBackend{};
    if (kind == "offline") return OfflineAuthBackend{};
    if (first != std::string_view::npos) {
        std::string_view second = id.substr(first + 1);
        second = second.substr(0, second.find('_'));
        if (kind == "telegram") return TelegramAuthBackend{.auth_base_url = std::string(second)};
        // Older identifiers carry a further part after the client id; it is dropped.
        if (kind == "elyby") return ElyByAuthBackend{.client_id = std::string(second), .client_secret = {}};
    }
    // This is reached by unknown kinds, and by "telegram" or "elyby" without an underscore.
    logs::warn(LOG_TARGET, "Unknown auth backend id: {}", id);
    return MicrosoftAuthBackend{};
}

std::ostream& operator<<(std::ostream& out, const ElyByAuthBackend& backend) {
    return out << "ElyByAuthBackend { client_id: " << debug_quote(backend.client_id)
               << ", client_secret: " << (backend.client_secret.empty() ? "\"\"" : "<hidden>") << " }";
}

std::ostream& operator<<(std::ostream& out, const TelegramAuthBackend& backend) {
    return out << "TelegramAuthBackend { auth_base_url: " << debug_quote(backend.auth_base_url) << " }";
}

std::ostream& operator<<(std::ostream& out, const MicrosoftAuthBackend&) {
    return out << "Microsoft";
}
std::ostream& operator<<(std::ostream& out, const OfflineAuthBackend&) {
    return out << "Offline";
}

std::ostream& operator<<(std::ostream& out, const AuthBackend& backend) {
    std::visit([&out](const auto& b) { out << b; }, backend);
    return out;
}

}  // namespace shared::version::extra_version_metadata
