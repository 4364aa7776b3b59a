#pragma once
// The completed metadata of instances: the fetch task that brings an instance's
// documents up to date on disk and reads them, the fallback to the copies on
// disk, the cache per instance, and the status line.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/complete_version_metadata.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::metadata_state {

inline constexpr std::string_view log_target = "launcher::app::metadata_state";

enum class MetadataStatus : std::uint8_t { NotLoaded, Loaded, LocalFetchError, LocalOffline, Failed };

struct MetadataResult {
    shared::version::version_manifest::VersionInfo version_info;
    std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata> metadata;
    MetadataStatus status = MetadataStatus::Failed;
};

struct MetadataState {
    version::instance_storage::InstanceMetadataMap metadata;
    std::optional<background_task::BackgroundTask<MetadataResult>> task;
    MetadataStatus status = MetadataStatus::NotLoaded;
};

// Starts the fetch of `info`'s metadata in place of a running one.
void start_metadata_fetch(MetadataState& state, background_task::Runtime& runtime,
                          const config::runtime_config::Config& config,
                          const shared::version::version_manifest::VersionInfo& info,
                          const gui_context::GuiContextHandle& context);

// Takes a finished fetch and records its status and metadata.
background_task::TakeOutcome apply_metadata_result(MetadataState& state);

// Empties the cache: status NotLoaded, no entries. A running task is left alone.
void reset_metadata_cache(MetadataState& state);

// The status line of the selected instance's metadata.
void show_metadata_status(const MetadataState& state, ui::Ui& ui, shared::Language language);

}  // namespace launcher::app::metadata_state
