/*
 * Runs one instance synchronisation at a time and reports its outcome for the selected instance.
 * start_instance_sync replaces any running task with a fresh progress bar and a background job
 * that first resolves the folders, then syncs the files. apply_sync_result, polled later, takes a
 * finished outcome and changes the status only when the task's instance is still selected,
 * returning the name on success. show_sync_status and sync_button draw the status line, the
 * confirmation and progress windows, and the button that either syncs at once or, after a
 * successful sync, first asks about force overwrite.
 */
#include "app/instance_sync_state.hpp"

#include <utility>

#include "app/config_dirs.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::instance_sync_state {

namespace {

using shared::LangMessage;

// Only Synced has no colour: has_color is cleared, and the returned colour is not used.
ui::Color status_color(InstanceSyncStatus status, bool dark, bool& has_color) {
    has_color = true;
    switch (status) {
        case InstanceSyncStatus::NotSynced:
            return ui::ColorPair{ui::rgb(255, 255, 224), ui::rgb(128, 128, 0)}.pick(dark);
        case InstanceSyncStatus::Error:
            return ui::ColorPair{ui::rgb(255, 0, 0), ui::rgb(128, 0, 0)}.pick(dark);
        case InstanceSyncStatus::NoConnection:
            return ui::ColorPair{ui::rgb(255, 255, 0), ui::rgb(128, 128, 0)}.pick(dark);
        case InstanceSyncStatus::Synced:
            break;
    }
    has_color = false;
    return {};
}

// NotSynced, like any value not listed, falls through to the not-synced message.
LangMessage status_message(InstanceSyncStatus status) {
    switch (status) {
        case InstanceSyncStatus::Synced:
            return LangMessage::InstanceSynced();
        case InstanceSyncStatus::Error:
            return LangMessage::InstanceSyncError();
        case InstanceSyncStatus::NoConnection:
            return LangMessage::NoConnectionToSyncServer();
        case InstanceSyncStatus::NotSynced:
            break;
    }
    return LangMessage::InstanceNotSynced();
}

void sync_status_line(const InstanceSyncState& state, ui::Ui& ui, shared::Language language) {
    bool has_color = false;
    const ui::Color color = status_color(state.status, ui.dark_mode(), has_color);
    ui.label(shared::lang_text(status_message(state.status), language),
             has_color ? std::optional<ui::Color>(color) : std::nullopt);
}

}  // namespace

InstanceSyncState make_instance_sync_state(const gui_context::GuiContextHandle& context) {
    InstanceSyncState state;
    state.progress_bar = progress_bar::make_progress_bar(context);
    return state;
}

shared::Status sync_instance_task(const std::filesystem::path& data_dir, const std::filesystem::path& assets_dir,
                                  std::shared_ptr<shared::ProgressReporter> bar,
                                  std::shared_ptr<const CompleteVersionMetadata> metadata, bool force_overwrite,
                                  const version::sync::SyncOptions& options, std::stop_token stop) {
    bar->set_message(LangMessage::CheckingFiles());
    // The metadata pointer is dereferenced, so it must not be null.
    return version::sync::sync_instance_files(data_dir, assets_dir, std::move(bar), *metadata, force_overwrite,
                                              std::move(stop), options);
}

void start_instance_sync(InstanceSyncState& state, background_task::Runtime& runtime,
                         std::shared_ptr<const CompleteVersionMetadata> metadata, bool force_overwrite,
                         const gui_context::GuiContextHandle& context, const config::runtime_config::Config& config) {
    // Each run gets its own bar, so the replaced job, which still holds its old bar, cannot write
    // into the new one.
    state.progress_bar = progress_bar::make_progress_bar(context);
    state.task.reset();  // cancels the running job; its outcome is never taken
    // The name is kept so that the result can later be matched against the selection.
    state.task_instance = metadata->instance_name;
    state.task.emplace(
        runtime,
        [folders = config_dirs::FolderSettings(config), bar = state.progress_bar, metadata = std::move(metadata),
         force_overwrite, options = state.options](std::stop_token stop) -> shared::Status {
            // A folder that cannot be made is the failure of this synchronisation.
            ALMAROQ_TRY(const std::filesystem::path data_dir, config_dirs::checked_data_dir_of(folders));
            ALMAROQ_TRY(const std::filesystem::path assets_dir, config_dirs::checked_assets_dir_of(folders));
            return sync_instance_task(data_dir, assets_dir, bar, metadata, force_overwrite, options, stop);
        },
        progress_bar::finish_progress(state.progress_bar));
}

std::optional<std::string> apply_sync_result(InstanceSyncState& state, const std::optional<std::string>& selected) {
    if (!state.task || !state.task->has_result()) return std::nullopt;
    // The task is moved out and cleared first, so the same result is never taken twice.
    auto task = std::move(*state.task);
    state.task.reset();
    std::string instance = std::exchange(state.task_instance, {});
    const bool current = selected == instance;
    // Only the selected instance's result closes the confirmation window and changes the status.
    // For another instance, only the logging and the returned name remain.
    if (current) state.window_open = false;
    const auto show = [&](InstanceSyncStatus status) {
        if (current) state.status = status;
    };
    auto result = task.take_result();
    // An empty result, as from a cancelled run, resets the status to NotSynced and returns
    // nothing.
    if (!result) {
        show(InstanceSyncStatus::NotSynced);
        return std::nullopt;
    }
    if (*result) {
        show(InstanceSyncStatus::Synced);
        // The name is returned even when another instance is now selected.
        return instance;
    }
    // Network failures show as no connection and are not logged. Every other error is logged with
    // its details.
    if (shared::is_network_error(result->error())) {
        show(InstanceSyncStatus::NoConnection);
    } else {
        shared::logs::error(log_target, "Error syncing instance:\n{}", result->error().detailed());
        show(InstanceSyncStatus::Error);
    }
    return std::nullopt;
}

void forget_instance_sync(InstanceSyncState& state, std::string_view instance) {
    // Only a task for this very instance is dropped. Resetting it cancels the job, and its result
    // is never applied.
    if (!state.task || state.task_instance != instance) return;
    state.task.reset();
    state.task_instance.clear();
}

void show_sync_status(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                      metadata_state::MetadataState& metadata, InstanceSyncState& state,
                      const gui_context::GuiContextHandle& context) {
    const shared::Language language = config.lang;
    if (metadata.status == metadata_state::MetadataStatus::Loaded) {
        sync_status_line(state, ui, language);
    } else {
        metadata_state::show_metadata_status(metadata, ui, language);
    }

    // The selection is looked up each time this runs, and the start button is disabled while no
    // instance is selected.
    const auto selected = version::instance_storage::find_selected_instance(metadata.metadata, config);
    if (state.window_open) {
        bool open = state.window_open;
        bool started = false;
        if (ui.begin_window("sync_instance", shared::lang_text(LangMessage::SyncInstance(), language), &open)) {
            ui.check_box(shared::lang_text(LangMessage::ForceOverwrite(), language), state.force_overwrite);
            ui.label(shared::lang_text(LangMessage::ForceOverwriteWarning(), language));
            if (ui.button(shared::lang_text(LangMessage::SyncInstance(), language),
                          ui::ButtonOptions{.enabled = selected != nullptr, .id = "sync_start"})) {
                start_instance_sync(state, runtime, selected, state.force_overwrite, context, config);
                started = true;
            }
        }
        ui.end_window();
        // Starting a sync closes the confirmation window even though its close control was not
        // used.
        state.window_open = started ? false : open;
    }

    // The progress window stays up while a task exists, including one that has finished but has
    // not been applied yet.
    if (state.task) {
        if (ui.begin_window("instance_sync_progress", shared::lang_text(LangMessage::InstanceSyncProgress(), language),
                            nullptr)) {
            progress_bar::progress_bar_ui(*state.progress_bar, ui, language);
            if (ui.button(shared::lang_text(LangMessage::CancelDownload(), language), ui::ButtonOptions{.id = "sync_cancel"}) &&
                state.task) {
                state.task->cancel();
            }
        }
        ui.end_window();
    }
}

void sync_button(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                 metadata_state::MetadataState& metadata, InstanceSyncState& state,
                 const gui_context::GuiContextHandle& context) {
    auto selected = version::instance_storage::find_selected_instance(metadata.metadata, config);
    // The button is off while a sync runs, while the confirmation is open, or when no instance is
    // selected.
    const bool enabled = !state.task && !state.window_open && selected != nullptr;
    if (!ui.button(shared::lang_text(LangMessage::SyncInstance(), config.lang), ui::ButtonOptions{.enabled = enabled, .id = "sync_button"})) {
        return;
    }
    // After a successful sync, the confirmation window asks about force overwrite first. Otherwise
    // the sync starts at once without it.
    if (state.status == InstanceSyncStatus::Synced) {
        state.window_open = true;
    } else {
        start_instance_sync(state, runtime, std::move(selected), false, context, config);
    }
}

}  // namespace launcher::app::instance_sync_state
