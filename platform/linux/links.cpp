/*
 * Symbolic links on Linux: `lstat` checks the link itself, not its target, and `unlink` removes
 * only the link.
 */
#include "platform/links.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool is_link(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::error_code remove_link(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return {errno, std::generic_category()};
    return {};
}

std::error_code create_link(const std::filesystem::path& target, const std::filesystem::path& link, bool directory) {
    (void)directory;  // one kind of link serves both
    std::error_code ec;
    // Fails with an error when `link` already exists; nothing is overwritten.
    std::filesystem::create_symlink(target, link, ec);
    return ec;
}

}  // namespace platform
