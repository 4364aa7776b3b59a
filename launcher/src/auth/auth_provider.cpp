/*
 * Gives each login step its case name for printing, and builds the concrete provider that matches
 * an account backend variant.
 */
#include "auth/auth_provider.hpp"

#include <type_traits>

#include "auth/elyby.hpp"
#include "auth/microsoft.hpp"
#include "auth/offline.hpp"
#include "auth/telegram.hpp"

namespace launcher::auth::auth_provider {

namespace backends = shared::version::extra_version_metadata;

std::string_view step_name(const AuthStep& step) noexcept {
    // The names must follow the order of the AuthStep alternatives, because index() selects the
    // name; for example, HasTokens has index 2.
    static constexpr std::string_view names[] = {"NeedsLogin", "NeedsRefresh", "HasTokens", "HasProfile"};
    return names[step.index()];
}

std::ostream& operator<<(std::ostream& out, const AuthStep& step) { return out << step_name(step); }

std::unique_ptr<AuthProvider> auth_provider_for_backend(const backends::AuthBackend& backend) {
    return std::visit(
        [](const auto& b) -> std::unique_ptr<AuthProvider> {
            using B = std::remove_cvref_t<decltype(b)>;
            // Each backend alternative gets its own branch. The static_assert in the last branch
            // turns a new backend case into a compile error instead of an offline provider.
            if constexpr (std::is_same_v<B, backends::TelegramAuthBackend>) {
                return std::make_unique<telegram::TelegramAuthProvider>(b);
            } else if constexpr (std::is_same_v<B, backends::ElyByAuthBackend>) {
                return std::make_unique<elyby::ElyByAuthProvider>(b);
            } else if constexpr (std::is_same_v<B, backends::MicrosoftAuthBackend>) {
                // The Microsoft and offline providers are built without any backend data.
                return std::make_unique<microsoft::MicrosoftAuthProvider>();
            } else {
                static_assert(std::is_same_v<B, backends::OfflineAuthBackend>);
                return std::make_unique<offline::OfflineAuthProvider>();
            }
        },
        backend);
}

}  // namespace launcher::auth::auth_provider
