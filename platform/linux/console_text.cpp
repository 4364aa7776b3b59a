/*
 * Writes text to a C stream with a flush, and tells a terminal, which may show colour, from other
 * outputs.
 */
#include "platform/console_text.hpp"

#include <unistd.h>

namespace platform {

bool write_text(std::FILE* stream, std::string_view text) noexcept {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The flush runs even after a short write, and either failure gives false.
    return std::fflush(stream) == 0 && written;
}

bool console_shows_colour(std::FILE* stream) noexcept {
    const int fd = ::fileno(stream);
    return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace platform
