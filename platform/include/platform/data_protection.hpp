#pragma once
// Sealing secrets for the signed-in user, so that a copied file of tokens is of
// no use to anyone else.
//
// On Windows the user's data-protection service seals the bytes. On Linux a
// random per-user key lives in the system's secret service (found through
// libsecret) and seals the bytes with AES-256-GCM; the service is first asked when
// a value is sealed or opened, the key is created by the first seal and read once
// per process. A machine without a secret service that answers (a headless one)
// has no protection: the operations then fail with `unavailable` and the caller
// decides what to store. A service that answers and refuses (a locked keyring)
// fails them with `failed`, as a damaged key does; so does one that leaves its
// unlock prompt unanswered past a limit of seconds, and one that answered earlier
// in the run and cannot be reached any more. No operation waits on the service
// longer than that limit.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform {

struct DataProtectionFailure {
    enum class Kind : std::uint8_t {
        // No protection facility answers on this machine: only where one may be
        // missing (Linux without a secret service); Windows always has one, so
        // every failure there is `failed`.
        unavailable,
        failed,       // the facility answered but refused, or the sealed bytes are not ours
    };
    Kind kind = Kind::failed;
    std::string detail;  // the system's words; never holds the secret
};

// The sealed form of `plain` (opaque bytes, not text).
std::expected<std::string, DataProtectionFailure> protect_for_user(std::string_view plain);

// The bytes that protect_for_user sealed. Bytes sealed for another user, on
// another machine's key, or changed in any way fail.
std::expected<std::string, DataProtectionFailure> unprotect_for_user(std::string_view sealed);

}  // namespace platform
