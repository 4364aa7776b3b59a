/*
 * Passes a path straight to the platform layer's long-path lookup and returns its text or its
 * error as they come.
 */
#include "launcher/compat.hpp"

#include "platform/long_path.hpp"

namespace launcher::launcher::compat {

std::expected<std::string, std::error_code> get_long_path(std::string_view path) {
    return platform::get_long_path(path);
}

}  // namespace launcher::launcher::compat
