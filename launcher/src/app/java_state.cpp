#include "app/java_state.hpp"

namespace launcher::app::java_state {

JavaState make_java_state(const gui_context::GuiContextHandle& context) {
    JavaState state;
    state.download_progress = progress_bar::make_progress_bar(context);
    state.download_progress->set_unit_label(std::pair<std::string, std::uint64_t>{"MB", 1048576});
    return state;
}

void start_java_check(JavaState& state, background_task::Runtime& runtime,
                      const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& /*metadata*/,
                      const config::runtime_config::Config& /*config*/, const gui_context::GuiContextHandle& context) {
    state.status = JavaStatus::Checking;
    state.check_task.emplace(
        runtime, [](std::stop_token) -> std::optional<std::filesystem::path> { return std::nullopt; },
        background_task::repaint_callback(context),
        [](shared::Error) -> std::optional<std::filesystem::path> { return std::nullopt; });
}

}  // namespace launcher::app::java_state
