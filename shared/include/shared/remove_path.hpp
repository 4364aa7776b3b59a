#pragma once
// Removal of one file, for the download code, and of a whole tree.

#include <filesystem>
#include <system_error>

#include "shared/error.hpp"

namespace shared::files {

// Deletes the file at `path`; when nothing is there, nothing happens. A symbolic
// link is removed itself, never what it points to. The file system's error is
// passed on unchanged.
Status remove_path(const std::filesystem::path& path);

// Deletes `path` and, when it is a folder, everything below it. Links (on Windows
// junctions too) are removed as links and never entered, so nothing outside the tree
// is touched. Nothing there is success; otherwise the first error of the file system.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace shared::files
