#pragma once
// Synchronising the selected instance from the window: the task that runs the
// synchronisation job with a progress bar, the status line, the "Sync instance"
// window with its forced overwrite, the progress window with its cancel button and
// the top bar's synchronisation button.
// Log target: launcher::app::instance_sync_state.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string_view>

#include "shared/error.hpp"
#include "shared/progress.hpp"
#include "version/complete_version_metadata.hpp"
#include "version/sync.hpp"

namespace launcher::app::instance_sync_state {

using version::complete_version_metadata::CompleteVersionMetadata;

inline constexpr std::string_view log_target = "launcher::app::instance_sync_state";

enum class InstanceSyncStatus : std::uint8_t {
    NotSynced,     // not confirmed up to date, or the last synchronisation was cancelled
    Synced,        // up to date
    Error,         // the last synchronisation failed
    NoConnection,  // the last synchronisation failed for want of a connection
};

// The task's body: "Checking files..." on the bar, then the synchronisation job with
// the bar as its reporter. Blocks the calling thread; a stop ends it at its next wait.
shared::Status sync_instance_task(const std::filesystem::path& data_dir, const std::filesystem::path& assets_dir,
                                  std::shared_ptr<shared::ProgressReporter> bar,
                                  std::shared_ptr<const CompleteVersionMetadata> metadata, bool force_overwrite,
                                  const version::sync::SyncOptions& options = {}, std::stop_token stop = {});

}  // namespace launcher::app::instance_sync_state
