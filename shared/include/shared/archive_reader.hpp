#pragma once
// What every reader of archives through libarchive needs: a reader that is freed
// with its owner, opening a file by its native name, an entry's names as UTF-8, and
// the reader's error text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_locale.hpp"

struct archive;
struct archive_entry;

namespace shared::archive_reader {

// A libarchive reader, freed with the object; `a` is null when libarchive could
// not set one up. While it lives, its thread converts names in UTF-8.
struct ReadArchive {
    platform::Utf8ThreadLocale utf8_names;
    ::archive* a;
    ReadArchive();
    ReadArchive(const ReadArchive&) = delete;
    ReadArchive& operator=(const ReadArchive&) = delete;
    ~ReadArchive();
};

// Opens the archive file at `path` for reading. libarchive takes native path
// names: wide ones on Windows (so that names outside the ANSI code page survive),
// bytes elsewhere. Gives libarchive's result code.
int open_file(::archive* a, const std::filesystem::path& path);

// An entry's name, the target of a hard link and the target of a symbolic link, as
// UTF-8; nothing when the entry has no such name. A name marked as UTF-8 reads so, and
// so do stored bytes that are UTF-8 with no mark, as archivers on Linux write them.
// Other bytes: on Windows libarchive's wide form of them, elsewhere the bytes as the
// archive stores them.
std::optional<std::string> pathname(::archive_entry* entry);
std::optional<std::string> hardlink(::archive_entry* entry);
std::optional<std::string> symlink(::archive_entry* entry);

// The last error libarchive recorded on `a` (a reader or a writer), or `fallback`
// when there is none (or no `a`).
std::string error_text(::archive* a, std::string_view fallback);

}  // namespace shared::archive_reader
