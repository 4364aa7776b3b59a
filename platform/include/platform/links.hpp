#pragma once
// Whether a path is a link, as the operating system sees it.

#include <filesystem>

namespace platform {

// True when `path` itself (not what it points to) is a symbolic link or, on
// Windows, any other reparse point such as a junction: something that would lead
// a walk or a write elsewhere. False when nothing is there.
bool is_link(const std::filesystem::path& path) noexcept;

}  // namespace platform
