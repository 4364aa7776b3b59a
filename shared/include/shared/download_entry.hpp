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
