#include "platform/console_text.hpp"

namespace platform {

bool write_text(std::FILE* stream, std::string_view text) noexcept {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace platform
