#include "app/instance_sync_state.hpp"

#include "shared/lang.hpp"

namespace launcher::app::instance_sync_state {

InstanceSyncState make_instance_sync_state(const gui_context::GuiContextHandle& context) {
    InstanceSyncState state;
    state.progress_bar = progress_bar::make_progress_bar(context);
    return state;
}

void start_instance_sync(InstanceSyncState& state, background_task::Runtime& runtime,
                         std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata> /*metadata*/,
                         bool /*force_overwrite*/, const gui_context::GuiContextHandle& context,
                         const config::runtime_config::Config& /*config*/) {
    state.progress_bar = progress_bar::make_progress_bar(context);
    if (state.task) state.task->cancel();
    state.task.emplace(
        runtime, [](std::stop_token) -> shared::Status { return shared::fail("not available"); },
        progress_bar::finish_progress(state.progress_bar));
}

bool apply_sync_result(InstanceSyncState& state) {
    if (!state.task || !state.task->has_result()) return false;
    auto task = std::move(*state.task);
    state.task.reset();
    auto result = task.take_result();
    if (!result) {
        state.status = InstanceSyncStatus::NotSynced;
        return false;
    }
    state.status = *result ? InstanceSyncStatus::Synced : InstanceSyncStatus::Error;
    return result->has_value();
}

void show_sync_status(ui::Ui& /*ui*/, background_task::Runtime& /*runtime*/, config::runtime_config::Config& /*config*/,
                      metadata_state::MetadataState& /*metadata*/, InstanceSyncState& /*state*/,
                      const gui_context::GuiContextHandle& /*context*/) {}

void sync_button(ui::Ui& ui, background_task::Runtime& /*runtime*/, config::runtime_config::Config& config,
                 metadata_state::MetadataState& /*metadata*/, InstanceSyncState& /*state*/,
                 const gui_context::GuiContextHandle& /*context*/) {
    ui.button(shared::lang_text(shared::LangMessage::SyncInstance(), config.lang), ui::ButtonOptions{.enabled = false});
}

}  // namespace launcher::app::instance_sync_state
