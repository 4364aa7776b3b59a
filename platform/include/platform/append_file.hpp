#pragma once
// A file opened for appending that never stands in the way of its folder: while it is
// open it can be renamed or deleted, on Windows as on Linux.

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

// Opens `path` (any characters; on Windows by its wide name) for appending in binary
// mode, creating it when missing and never truncating it. Null with `ec` set when it
// cannot be opened. The caller closes the stream with std::fclose.
std::FILE* open_for_append(const std::filesystem::path& path, std::error_code& ec);

}  // namespace platform
