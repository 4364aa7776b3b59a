#pragma once
// What every reader of archives through libarchive needs: a reader that is freed
// with its owner, opening a file by its native name, and the reader's error text.

#include <filesystem>
#include <string>
#include <string_view>

struct archive;

namespace shared::archive_reader {

// A libarchive reader, freed with the object; `a` is null when libarchive could
// not set one up.
struct ReadArchive {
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

// The last error libarchive recorded on `a` (a reader or a writer), or `fallback`
// when there is none (or no `a`).
std::string error_text(::archive* a, std::string_view fallback);

}  // namespace shared::archive_reader
