#pragma once
// Removal of one file, for the download code.

#include <filesystem>

#include "shared/error.hpp"

namespace shared::files {

// Deletes the file at `path`; when nothing is there, nothing happens. A symbolic
// link is removed itself, never what it points to. The file system's error is
// passed on unchanged.
Status remove_path(const std::filesystem::path& path);

}  // namespace shared::files
