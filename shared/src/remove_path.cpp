/*
 * Deletes filesystem entries and treats a missing entry as success. remove_path deletes a single
 * entry and reports through a Status. remove_tree deletes depth-first, removing links without
 * entering them, and returns the first error it meets.
 */
#include "shared/remove_path.hpp"

#include <system_error>

#include "platform/links.hpp"

namespace shared::files {

Status remove_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(Error::io(ec));
    return {};
}

std::error_code remove_tree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    // The path is handed to platform::remove_link and the function returns before any descent, so
    // a link's target is never walked.
    if (platform::is_link(path)) return platform::remove_link(path);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // This is checked before ec, so a missing entry is success whether or not ec was set for it.
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return ec;
    if (fs::is_directory(status)) {
        fs::directory_iterator it(path, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // The first failure in any child ends the whole walk, and the directory itself is left
            // in place.
            if (const std::error_code inner = remove_tree(it->path())) return inner;
        }
        if (ec) return ec;
    }
    fs::remove(path, ec);
    return ec;
}

}  // namespace shared::files
