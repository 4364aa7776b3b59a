#pragma once
// Synchronising the selected instance from the window: the task that runs the
// synchronisation job with a fresh progress bar, the status line, the "Sync
// instance" window with its forced overwrite, the progress window with its cancel
// button, the top bar's synchronisation button, and how a finished job is taken.
//
// The task remembers the instance it was started for: its outcome belongs to that
// instance, whichever is selected when it is taken, and the status and the window
// follow it only while that instance is still the selected one.
// Log target: launcher::app::instance_sync_state.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/metadata_state.hpp"
#include "app/progress_bar.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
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

struct InstanceSyncState {
    std::optional<background_task::BackgroundTask<shared::Status>> task{};
    // The instance the task was started for (its metadata's instance name).
    std::string task_instance{};
    // The bar of the current or last synchronisation; a job still running keeps its own.
    std::shared_ptr<progress_bar::ProgressBar> progress_bar{};
    InstanceSyncStatus status = InstanceSyncStatus::NotSynced;
    bool window_open = false;
    bool force_overwrite = false;
    // Set once by the launcher state from its endpoints.
    version::sync::SyncOptions options{};
};

// No task, a fresh bar without unit, NotSynced, both flags off.
InstanceSyncState make_instance_sync_state(const gui_context::GuiContextHandle& context);

// The task's body: "Checking files..." on the bar, then the synchronisation job with
// the bar as its reporter. Blocks the calling thread; a stop ends it at its next wait.
shared::Status sync_instance_task(const std::filesystem::path& data_dir, const std::filesystem::path& assets_dir,
                                  std::shared_ptr<shared::ProgressReporter> bar,
                                  std::shared_ptr<const CompleteVersionMetadata> metadata, bool force_overwrite,
                                  const version::sync::SyncOptions& options = {}, std::stop_token stop = {});

// A fresh bar, the running synchronisation cancelled, and a new one started whose
// completion finishes the new bar. The status does not change.
void start_instance_sync(InstanceSyncState& state, background_task::Runtime& runtime,
                         std::shared_ptr<const CompleteVersionMetadata> metadata, bool force_overwrite,
                         const gui_context::GuiContextHandle& context, const config::runtime_config::Config& config);

// Takes a finished synchronisation. A failure other than a connection failure is
// logged with its full report. While the instance it was started for is
// `selected`, the window closes and the status follows the outcome: cancelled
// gives NotSynced, a connection failure NoConnection, another failure Error,
// success Synced; for another instance both stay as they are. Answers the
// synchronised instance's name for a success (the caller then marks that instance
// downloaded), nothing otherwise.
std::optional<std::string> apply_sync_result(InstanceSyncState& state, const std::optional<std::string>& selected);

// Drops the task when it was started for `instance` (being deleted): the job is
// cancelled and its outcome never taken.
void forget_instance_sync(InstanceSyncState& state, std::string_view instance);

// The status line (the metadata's line unless the metadata is Loaded), the "Sync
// instance" window while it is open and the progress window while a task exists.
void show_sync_status(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                      metadata_state::MetadataState& metadata, InstanceSyncState& state,
                      const gui_context::GuiContextHandle& context);

// The top bar's "Sync instance" button: enabled only with no task, the window
// closed and the selected instance's metadata at hand; while Synced it opens the
// window, otherwise it starts a synchronisation without forced overwrite.
void sync_button(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                 metadata_state::MetadataState& metadata, InstanceSyncState& state,
                 const gui_context::GuiContextHandle& context);

}  // namespace launcher::app::instance_sync_state
