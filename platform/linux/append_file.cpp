/*
 * Opens a file for appending in binary mode, reporting a failure as an error code.
 */
#include "platform/append_file.hpp"

#include <cerrno>

namespace platform {

std::FILE* open_for_append(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    // A failure that leaves errno at zero reports EIO, so a null file never comes with an empty
    // code.
    if (file == nullptr) ec = {errno != 0 ? errno : EIO, std::generic_category()};
    return file;
}

}  // namespace platform
