/*
 * Brings an auth backend id to its canonical form by parsing it and formatting it back. Extra
 * parts are dropped, and unknown ids become "microsoft".
 */
#include "shared/version/auth_backend_id.hpp"

#include "shared/version/auth_backend.hpp"

namespace shared::version::extra_version_metadata {

std::string canonical_auth_backend_id(std::string_view id) {
    return format_auth_backend_id(parse_auth_backend_id(id));
}

}  // namespace shared::version::extra_version_metadata
