#include "app/metadata_state.hpp"

namespace launcher::app::metadata_state {

void start_metadata_fetch(MetadataState& state, background_task::Runtime& runtime,
                          const config::runtime_config::Config& /*config*/,
                          const shared::version::version_manifest::VersionInfo& info,
                          const gui_context::GuiContextHandle& context) {
    state.task.emplace(
        runtime, [info](std::stop_token) { return MetadataResult{info, nullptr, MetadataStatus::Failed}; },
        background_task::repaint_callback(context),
        [info](shared::Error) { return MetadataResult{info, nullptr, MetadataStatus::Failed}; });
}

background_task::TakeOutcome apply_metadata_result(MetadataState& state) {
    if (!state.task || !state.task->has_result()) return background_task::TakeOutcome::NotReady;
    auto task = std::move(*state.task);
    state.task.reset();
    auto result = task.take_result();
    if (!result) {
        state.status = MetadataStatus::NotLoaded;
        return background_task::TakeOutcome::Cancelled;
    }
    state.status = result->status;
    if (result->metadata) state.metadata[result->metadata->instance_name] = result->metadata;
    return background_task::TakeOutcome::Taken;
}

void reset_metadata_cache(MetadataState& state) {
    state.status = MetadataStatus::NotLoaded;
    state.metadata.clear();
}

void show_metadata_status(const MetadataState& /*state*/, ui::Ui& /*ui*/, shared::Language /*language*/) {}

}  // namespace launcher::app::metadata_state
