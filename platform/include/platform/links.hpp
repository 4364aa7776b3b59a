#pragma once
// Links in the file system: symbolic links on Linux; on Windows symbolic links and
// junctions, which the C++ library of the Windows build neither creates nor detects.
// Code that must never write or delete through a link asks here.

#include <filesystem>
#include <system_error>

namespace platform {

// True when `path` itself, not followed, is a link: a symbolic link, or on Windows any
// reparse point (symbolic link or junction). A dangling link is a link. False when
// nothing is there or it cannot be examined.
bool is_link(const std::filesystem::path& path) noexcept;

// Removes the link at `path` itself, never what it points to.
std::error_code remove_link(const std::filesystem::path& path);

// Creates a link named `link` that points at `target`, a folder when `directory` is
// true. For setting up situations the launcher must handle. Fails with
// std::errc::operation_not_supported where the system cannot make links.
std::error_code create_link(const std::filesystem::path& target, const std::filesystem::path& link, bool directory);

}  // namespace platform
