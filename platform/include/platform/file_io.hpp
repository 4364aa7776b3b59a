#pragma once
// File operations whose guarantees only the operating system can give: a file
// whose bytes have reached the disk, a rename that replaces its target in one
// step, one that never replaces it, and what one look at a path tells.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Creates `path`, which must not exist yet, writes all of `bytes` into it and
// flushes them to the disk before closing it. With `owner_only` the file is
// created readable and writable by its owner alone (mode 0600 on Linux; on Windows
// an access list of its own, not inherited, that lets only the user the process
// runs as open it). On failure the
// partly written file is removed and the system's error returned.
std::error_code write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, bool owner_only);

// Renames `from` to `to`, replacing an existing `to` in one step. On Windows a
// rename that another program's handle on either file refuses for a moment (a
// sharing or access error) is tried again for about half a second, as a
// download's commit is.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the file `from` to `to` unless something is at `to` (a link that leads
// nowhere counts), which is never replaced: then std::errc::file_exists. Held
// files are tried again as by replace_file. On Linux a file system that refuses
// the no-replace rename gets a hard link and the removal of the old name instead,
// and one without hard links a look at `to` before a plain rename.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file or a directory. On Windows an existing `to`, a link that leads
// nowhere included, is never replaced; Linux replaces what rename(2) replaces (a
// file by a file, an empty folder by a folder). A move to another volume or file
// system, which a rename cannot do, fails with std::errc::cross_device_link on
// every platform.
std::error_code move_path(const std::filesystem::path& from, const std::filesystem::path& to);

// One look at `path`, following links: the size in bytes of what is there, when
// its metadata can be read and it is no directory; nothing when the path is
// missing, cannot be read or names a directory.
std::optional<std::uint64_t> existing_file_size(const std::filesystem::path& path) noexcept;

// Reads the whole file into `out`.
std::error_code read_whole_file(const std::filesystem::path& path, std::string& out);

}  // namespace platform
