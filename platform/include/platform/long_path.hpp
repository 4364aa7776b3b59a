#pragma once
// The long form of a path: on Windows each short 8.3 component ("PROGRA~1") spelled
// out as the file system names it; on Linux every path is already in its long form.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// `path` (UTF-8) in its long form (UTF-8). On Windows the path must exist; the
// system's error is returned otherwise. On Linux the text comes back unchanged.
std::expected<std::string, std::error_code> get_long_path(std::string_view path);

}  // namespace platform
