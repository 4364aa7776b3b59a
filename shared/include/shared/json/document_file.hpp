#pragma once
// The files of the documents the launcher writes itself: written whole through a
// temporary file and a rename, so that a reader (or the next start after a crash)
// finds the old content or the new one, never a part; and a file that cannot be
// parsed is set aside before a save would overwrite it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace shared::json {

enum class FileAccess : std::uint8_t {
    normal,      // as the process's defaults give
    owner_only,  // readable and writable by the owner alone (0600 on Linux); for secrets
};

// Writes `bytes` to a new temporary file beside `path` ("<name>.<random>.tmp"),
// flushes it to the disk and renames it over `path`. Fails with the system's error
// (Error::io) and leaves `path` as it was; no temporary file stays behind. The
// directory must exist.
Status write_document_file(const std::filesystem::path& path, std::string_view bytes,
                           FileAccess access = FileAccess::normal);

// Renames the file at `path` to "<path>.bad" (replacing an older one of that
// name) and gives the new path.
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

// The whole content of a file, or the system's error (Error::io).
Result<std::string> read_document_file(const std::filesystem::path& path);

}  // namespace shared::json
