#pragma once
// One file to bring into place, and one file that still has to be fetched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace shared {

// A URL, a target path and an optional expected SHA-1 (40 lowercase hex characters).
struct DownloadEntry {
    std::string url;
    std::filesystem::path path;
    std::optional<std::string> sha1;
    // Whether an existing file is hashed against `sha1` when the downloads are
    // selected. Without, an existing file counts as up to date and `sha1` only
    // checks the bytes of a download (asset objects, whose name is their digest,
    // are too many to hash on every run).
    bool verify_existing = true;
    // The file's size in bytes, when the document that names it gives one. An
    // existing file of another size is fetched again whatever `verify_existing`
    // says: a file cut short (a rename into place outlives a power cut that its
    // bytes did not) is caught without hashing it.
    std::optional<std::uint64_t> size{};

    bool operator==(const DownloadEntry&) const = default;
};

// What the selection hands to the downloader. It keeps the expected SHA-1 of its
// entry so that the bytes can be checked while they stream in.
struct PendingDownload {
    std::string url;
    std::filesystem::path path;
    std::optional<std::string> sha1;

    bool operator==(const PendingDownload&) const = default;
};

}  // namespace shared
