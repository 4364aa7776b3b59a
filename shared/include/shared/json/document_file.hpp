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

// What the player is to be told about a file that a store reads and writes whole.
struct FileNotice {
    enum class Kind : std::uint8_t {
        unreadable,   // the file at `detail` could not be read or parsed at load; it is kept
        moved_aside,  // the file could not be read or parsed; it was moved to `detail`
        not_saved,    // a save failed (`detail`: why); the file is as it was
    };
    Kind kind = Kind::not_saved;
    std::string detail;

    bool operator==(const FileNotice&) const = default;
};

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
// an earlier copy holds that name, "<path>.<UTC time>.bad" ("<path>.<UTC
// time>-<n>.bad" from the second in one second on). No rename replaces what is
// there, so no earlier copy is lost, not even to a set-aside at the same moment.
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

// Before a save replaces `path`, keeps what the launcher could not read there:
// when `unread_at_load` (its store could not read the file at load), a file at
// `path` is renamed aside without being read (a rename needs no read access);
// otherwise the file is read and renamed aside when `problem` finds fault with its
// text (it gives the reason, or nothing when the text is fine). A move is warned
// of on `log_target`, naming the file as `what` ("Config file"), and gives the
// new path (set_aside_unreadable); nothing moved gives none. A file that is
// missing, or cannot be read now, is left to the write that follows. Fails,
// leaving the file where it is, when it must be moved and cannot: then the save
// must not write.
Result<std::optional<std::filesystem::path>> set_aside_before_save(
    const std::filesystem::path& path, std::string_view what, std::string_view log_target, bool unread_at_load,
    const std::function<std::optional<std::string>(std::string_view text)>& problem);

// The whole content of a file, or the system's error (Error::io).
Result<std::string> read_document_file(const std::filesystem::path& path);

// The whole content of a file, or none when nothing is at `path`; fails with the
// system's error (Error::io) when something is there that cannot be read (no read
// permission, another program holding it without sharing).
Result<std::optional<std::string>> read_document_file_if_present(const std::filesystem::path& path);

}  // namespace shared::json
