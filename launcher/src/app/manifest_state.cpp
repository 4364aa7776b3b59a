#include "app/manifest_state.hpp"

namespace launcher::app::manifest_state {

ManifestFetchResult fetch_launcher_manifest_task(std::stop_token /*stop*/) {
    return ManifestFetchResult{std::nullopt, ManifestStatus{ManifestStatusKind::Error, "no data server"}};
}

void start_manifest_fetch(ManifestState& state, background_task::Runtime& runtime,
                          const gui_context::GuiContextHandle& context) {
    state.status = ManifestStatus{};
    state.task.emplace(
        runtime, [](std::stop_token stop) { return fetch_launcher_manifest_task(stop); },
        background_task::repaint_callback(context), [](shared::Error e) {
            return ManifestFetchResult{std::nullopt, ManifestStatus{ManifestStatusKind::Error, e.message()}};
        });
}

background_task::TakeOutcome apply_manifest_result(ManifestState& state,
                                                   version::instance_storage::InstanceStorage& storage,
                                                   config::runtime_config::Config& /*config*/) {
    if (!state.task || !state.task->has_result()) return background_task::TakeOutcome::NotReady;
    auto task = std::move(*state.task);
    state.task.reset();
    auto result = task.take_result();
    if (!result) {
        state.status = ManifestStatus{};
        return background_task::TakeOutcome::Cancelled;
    }
    state.status = result->status;
    if (result->catalogue) storage.remote_instances = result->catalogue->versions;
    return background_task::TakeOutcome::Taken;
}

}  // namespace launcher::app::manifest_state
