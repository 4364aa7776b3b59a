/*
 * Fills a byte span with random bytes from the system's preferred generator. BCryptGenRandom takes
 * at most a ULONG count per call, so a larger span is filled in pieces.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/random.hpp"

namespace platform {

std::error_code fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        // On 64-bit builds a span longer than ULONG_MAX bytes takes more than one call.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), ULONG_MAX));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), chunk,
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // A failure partway leaves the bytes filled so far in place.
        if (!BCRYPT_SUCCESS(status)) return std::make_error_code(std::errc::io_error);
        out = out.subspan(chunk);
    }
    return {};
}

}  // namespace platform
