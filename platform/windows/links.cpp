#include "platform/links.hpp"

#include <windows.h>

namespace platform {

bool is_link(const std::filesystem::path& path) noexcept {
    // The attributes of the entry itself: a reparse point is never followed here.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::error_code remove_link(const std::filesystem::path& path) {
    // A link to a folder (or a junction) is removed as a folder, any other as a file.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {static_cast<int>(::GetLastError()), std::system_category()};
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str())
                                                                      : ::DeleteFileW(path.c_str());
    if (!removed) return {static_cast<int>(::GetLastError()), std::system_category()};
    return {};
}

std::error_code create_link(const std::filesystem::path& target, const std::filesystem::path& link, bool directory) {
    // Without the privilege that symbolic links usually need, in developer mode.
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const std::filesystem::path native_target = target.is_absolute() ? target : target.lexically_normal();
    if (!::CreateSymbolicLinkW(link.c_str(), native_target.c_str(), flags)) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    // A system without links (Wine has no reparse points) may report success and make
    // nothing: a link that is not there was not made.
    if (!is_link(link)) return std::make_error_code(std::errc::operation_not_supported);
    return {};
}

}  // namespace platform
