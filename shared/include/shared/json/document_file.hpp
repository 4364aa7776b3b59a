#pragma once
// The files of the documents the launcher writes itself: written whole through a
// temporary file and a rename, so that a reader (or the next start after a crash)
// finds the old content or the new one, never a part; and a file that cannot be
// parsed is set aside before a save would overwrite it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
// directory must exist. Temporaries of `path` that a killed write left behind (no
// writer holds them) are removed first; the temporary has the access the file
// gets.
Status write_document_file(const std::filesystem::path& path, std::string_view bytes,
                           FileAccess access = FileAccess::normal);

// Renames the file at `path` aside and gives the new path: "<path>.bad", or, when
// an earlier copy holds that name, "<path>.<UTC time>.bad", so that no earlier
// copy is lost.
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

// Before a save replaces `path`: when the file there holds something that the
// launcher cannot read (`problem` gives the reason for a text, or nothing when the
// text is fine), it is renamed aside (set_aside_unreadable) with a warning on `log_target` that
// names it as `what` ("Config file"), so that the save does not lose it. A file
// that is missing or cannot be read now is left to the write that follows (a
// store whose load could not read its file sets it aside with set_aside_unread).
void set_aside_before_save(const std::filesystem::path& path, std::string_view what, std::string_view log_target,
                           const std::function<std::optional<std::string>(std::string_view text)>& problem);

// The whole content of a file, or the system's error (Error::io).
Result<std::string> read_document_file(const std::filesystem::path& path);

// The whole content of a file, or none when nothing is at `path`; fails with the
// system's error (Error::io) when something is there that cannot be read (no read
// permission, another program holding it without sharing).
Result<std::optional<std::string>> read_document_file_if_present(const std::filesystem::path& path);

// For a file that was there but could not be read when its store was loaded, before
// a save would replace it: renames it aside (set_aside_unreadable), which needs no
// read access, so that what it may hold is kept. Gives the new path, or none when
// nothing is at `path` any more; fails, leaving the file where it is, when it cannot
// be moved (then the save must not write).
Result<std::optional<std::filesystem::path>> set_aside_unread(const std::filesystem::path& path);

}  // namespace shared::json
