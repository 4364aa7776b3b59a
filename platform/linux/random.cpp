/*
 * Fills a byte buffer from the kernel's random source, retrying calls that a signal interrupts.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace platform {

std::error_code fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        const ssize_t got = ::getrandom(out.data(), out.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {errno, std::system_category()};
        }
        // A short read shrinks the span, so the next call asks only for the bytes still missing.
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

}  // namespace platform
