#pragma once
// One file to bring into place, and one file that still has to be fetched.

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
