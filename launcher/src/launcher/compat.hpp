#pragma once
// What the game launch needs the operating system's own spelling of: the long form of
// a path, which the game is given as its game directory. The system call itself lives
// in the platform layer.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace launcher::launcher::compat {

// `path` (UTF-8) in its long form (UTF-8): on Windows every short 8.3 component spelled
// out as the file system names it, or the system's error (the path must exist); on
// Linux the text unchanged.
std::expected<std::string, std::error_code> get_long_path(std::string_view path);

}  // namespace launcher::launcher::compat
