#pragma once
// The selected instance's completed metadata: the background fetch that brings its
// game-version and extra-metadata documents up to date on disk and reads them, the
// fallback to the copies on disk when the data server cannot be used, the cache of
// completed metadata per instance for this run, and the status line.
// Log target: launcher::app::metadata_state.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "shared/adaptive_download.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::app::metadata_state {

using shared::version::version_manifest::VersionInfo;
using version::complete_version_metadata::CompleteVersionMetadata;
using MetadataHandle = std::shared_ptr<const CompleteVersionMetadata>;

inline constexpr std::string_view log_target = "launcher::app::metadata_state";

enum class MetadataStatus : std::uint8_t {
    NotLoaded,        // no result applied since the last start, or the task was cancelled
    Loaded,           // from the cache or from a completed fetch
    LocalFetchError,  // the fetch failed otherwise than for the connection; disk copies read
    LocalOffline,     // the fetch failed for want of a connection; disk copies read if they could be
    Failed,           // the fetch failed and the disk copies could not be read
};

// What the fetch yields: the entry it was started for, the metadata when it was had,
// and how (never NotLoaded).
struct MetadataResult {
    VersionInfo version_info;
    MetadataHandle metadata;
    MetadataStatus status = MetadataStatus::Failed;
};

// The fetch's body. With a cached handle it gives that at once. Otherwise every
// game-version document of the chain, and the extra-metadata document when the
// entry names both its address and its SHA-1, is downloaded when missing or
// different, then all are read from disk. When that fails the copies on disk are
// read instead, with the status and log record the failure calls for. An entry
// whose id, name or parent ids cannot be path components is never read or
// written: it ends Failed. A stopped fetch ends early and logs nothing (its result
// is never applied). Blocks the calling thread.
MetadataResult fetch_metadata_task(VersionInfo info, const std::filesystem::path& data_dir, MetadataHandle cached,
                                   shared::adaptive_download::Options download = {}, std::stop_token stop = {});

}  // namespace launcher::app::metadata_state
