#include "app/launcher_app.hpp"

#include <utility>

namespace launcher::app::launcher_app {

LauncherApp::~LauncherApp() { runtime.reset(); }

std::unique_ptr<LauncherApp> LauncherApp::create(config::runtime_config::Config config,
                                                 gui_context::GuiContextHandle context, bool launch,
                                                 services::Services services) {
    auto app = std::make_unique<LauncherApp>();
    app->runtime = std::make_unique<background_task::Runtime>();
    app->config = std::move(config);
    app->java_state = java_state::make_java_state(context);
    app->instance_sync_state = instance_sync_state::make_instance_sync_state(context);
    app->launch_state = launch_state::make_launch_state(context, launch);
    app->services = std::move(services);
    // Every fetch the instance screens start goes where the services say.
    const instance_endpoints::InstanceEndpoints& endpoints = app->services.endpoints;
    app->manifest_state.source = {.data_server_url = endpoints.data_server_url, .ca_file = endpoints.ca_file};
    app->new_instance_state.sources = {
        .game_versions_url = endpoints.game_versions_url, .loaders = endpoints.loaders, .ca_file = endpoints.ca_file};
    app->instance_sync_state.options = endpoints.sync;
    return app;
}

void show_top_bar(LauncherApp& /*app*/, ui::Ui& /*ui*/, const gui_context::GuiContextHandle& /*context*/) {}

void show_main_panel(LauncherApp& /*app*/, ui::Ui& /*ui*/, const gui_context::GuiContextHandle& /*context*/) {}

}  // namespace launcher::app::launcher_app
