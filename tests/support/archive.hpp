#pragma once
// ZIP and tar.gz archives built in memory by tests, entry by entry: files,
// folders, symbolic links and hard links, with names exactly as given (escaping,
// absolute and backslashed names included).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ArchiveEntry {
    enum class Kind { file, dir, symlink, hardlink };
    std::string name{};
    std::string content{};  // a file's bytes
    // The kind's usual mode when absent: 0644 for files and hard links, 0755 for
    // folders, 0777 for symbolic links.
    std::optional<unsigned> mode{};
    Kind kind = Kind::file;
    std::string link{};  // the target of a link
};

ArchiveEntry dir_entry(std::string name);
ArchiveEntry link_entry(std::string name, std::string target);

struct ArchiveOptions {
    // A ZIP's entries stored uncompressed rather than deflated.
    bool store = false;
    // Zeros after the data up to a whole block of 10240 bytes, as libarchive pads
    // what it writes to a stream; without, the archive ends where its data ends, as
    // a file written by an archiver does.
    bool padded = false;
};

// The bytes of an archive of `entries`: "tar.gz" (a gzip-compressed pax tar) or
// else a ZIP. Throws when libarchive refuses an entry.
std::string build_archive(std::string_view type, const std::vector<ArchiveEntry>& entries,
                          ArchiveOptions options = {});

// The bytes of an archive that stores its names as the bytes given, with no mark of
// their character set, as archivers on Linux write them: a ZIP as Info-ZIP's zip makes
// it (no UTF-8 flag, no Unicode path field; made on Unix, entries stored), or for
// "tar.gz" a gzip-compressed GNU-format tar (no pax header). Files and folders only;
// a tar name is at most 100 bytes. Throws on anything else.
std::string build_unmarked_archive(std::string_view type, const std::vector<ArchiveEntry>& entries);

}  // namespace test_support
