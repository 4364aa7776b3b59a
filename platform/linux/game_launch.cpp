// What starting a game differs in on Linux.

#include "platform/game_process.hpp"
#include "platform/long_path.hpp"

namespace platform {

const ClasspathStyle& classpath_style() noexcept {
    static const ClasspathStyle style{":", false};
    return style;
}

std::expected<std::string, std::error_code> get_long_path(std::string_view path) { return std::string(path); }

}  // namespace platform
