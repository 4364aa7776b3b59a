#pragma once
// The canonical form of a stored account backend identifier.

#include <string>
#include <string_view>

namespace shared::version::extra_version_metadata {

// The identifier of the backend that `id` names: "microsoft", "offline",
// "telegram_<address>" or "elyby_<client id>", so that an identifier stored with
// a further "_" part after the client id ("elyby_<client id>_<anything>") reads
// as "elyby_<client id>". An identifier that names no usable backend is logged as
// a warning and reads as "microsoft" (see parse_auth_backend_id).
std::string canonical_auth_backend_id(std::string_view id);

}  // namespace shared::version::extra_version_metadata
