#include "app/new_instance_state.hpp"

#include "app/launcher_app.hpp"
#include "shared/lang.hpp"

namespace launcher::app::new_instance_state {

shared::Result<NewInstanceCatalogues> fetch_new_instance_lists(std::stop_token /*stop*/) {
    return shared::fail("not available");
}

shared::Result<FabricLoaders> fetch_fabric_loaders_task(const std::string& /*game_version*/, std::stop_token /*stop*/) {
    return shared::fail("not available");
}

void start_catalogue_fetch(NewInstanceState& state, background_task::Runtime& runtime,
                           const gui_context::GuiContextHandle& context) {
    state.catalogue_task.emplace(
        runtime, [](std::stop_token stop) { return fetch_new_instance_lists(stop); },
        background_task::repaint_callback(context));
}

shared::Result<shared::version::version_manifest::VersionInfo> generate_new_instance(NewInstanceRequest /*request*/,
                                                                                     std::stop_token /*stop*/) {
    return shared::fail("not available");
}

void show_new_instance_screen(launcher_app::LauncherApp& app, ui::Ui& ui,
                              const gui_context::GuiContextHandle& /*context*/) {
    const auto& name = app.config.selected_instance_name;
    ui.label(name ? *name : shared::lang_text(shared::LangMessage::NotSelected(), app.config.lang));
}

DeleteDialogOutcome delete_instance_dialog(NewInstanceState& /*state*/,
                                           const std::vector<std::string>& /*sorted_local_names*/,
                                           shared::Language /*language*/, ui::Ui& /*ui*/,
                                           const config::runtime_config::Config& /*config*/) {
    return {};
}

}  // namespace launcher::app::new_instance_state
