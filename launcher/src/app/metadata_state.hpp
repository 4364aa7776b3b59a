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
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/adaptive_download.hpp"
#include "shared/lang.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/complete_version_metadata.hpp"
#include "version/instance_storage.hpp"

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

struct MetadataState {
    // Completed metadata by instance display name, for this run.
    version::instance_storage::InstanceMetadataMap metadata{};
    // The entry each cached metadata was made from: a later fetch of the name with
    // another entry (the catalogue changed it, or a new instance took a deleted
    // one's name) must not be answered from the cache.
    std::unordered_map<std::string, VersionInfo> made_from{};
    std::optional<background_task::BackgroundTask<MetadataResult>> task{};
    MetadataStatus status = MetadataStatus::NotLoaded;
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

// Status NotLoaded at once and a fetch of `info`'s metadata in place of a running
// one, which is cancelled and never applied. The cached metadata of the name is
// used only when it was made from this very entry; otherwise it is dropped at once.
void start_metadata_fetch(MetadataState& state, background_task::Runtime& runtime,
                          const config::runtime_config::Config& config, const VersionInfo& info,
                          const gui_context::GuiContextHandle& context);

// Takes a finished fetch: a cancelled one leaves NotLoaded; otherwise the status is
// the result's, and its metadata replaces the cache entry of the entry it was
// started for (a result without metadata removes that entry), whichever instance is
// selected by now.
background_task::TakeOutcome apply_metadata_result(MetadataState& state);

// Empties the cache: status NotLoaded, no entries. A running task is left alone.
void reset_metadata_cache(MetadataState& state);

// Drops the cached metadata of one instance (being deleted).
void forget_instance_metadata(MetadataState& state, const std::string& name);

// The status line for every status but Loaded (whose line is the synchronisation
// status): "Getting metadata..." or "No metadata" while NotLoaded, else the way the
// copies were had, each in its colour for the theme.
void show_metadata_status(const MetadataState& state, ui::Ui& ui, shared::Language language);

}  // namespace launcher::app::metadata_state
