#pragma once
// Synchronising the selected instance from the window: the task with its progress
// bar, the status line, the "Sync instance" window, the progress window and the
// top bar's button.

#include <cstdint>
#include <memory>
#include <optional>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/metadata_state.hpp"
#include "app/progress_bar.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::app::instance_sync_state {

inline constexpr std::string_view log_target = "launcher::app::instance_sync_state";

enum class InstanceSyncStatus : std::uint8_t { NotSynced, Synced, Error, NoConnection };

struct InstanceSyncState {
    std::optional<background_task::BackgroundTask<shared::Status>> task;
    std::shared_ptr<progress_bar::ProgressBar> progress_bar;
    InstanceSyncStatus status = InstanceSyncStatus::NotSynced;
    bool window_open = false;
    bool force_overwrite = false;
};

// No task, a fresh bar without unit, NotSynced, both flags off.
InstanceSyncState make_instance_sync_state(const gui_context::GuiContextHandle& context);

// A fresh bar, the running synchronisation cancelled, and a new one started.
void start_instance_sync(InstanceSyncState& state, background_task::Runtime& runtime,
                         std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata> metadata,
                         bool force_overwrite, const gui_context::GuiContextHandle& context,
                         const config::runtime_config::Config& config);

// Takes a finished synchronisation and sets the status from it. Answers true for
// a synchronisation that succeeded (the caller then marks the instance downloaded).
bool apply_sync_result(InstanceSyncState& state);

// The status line and the two windows.
void show_sync_status(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                      metadata_state::MetadataState& metadata, InstanceSyncState& state,
                      const gui_context::GuiContextHandle& context);

// The top bar's "Sync instance" button.
void sync_button(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                 metadata_state::MetadataState& metadata, InstanceSyncState& state,
                 const gui_context::GuiContextHandle& context);

}  // namespace launcher::app::instance_sync_state
