#pragma once
// The whole state of the launcher window: its runtime, the settings, the instance
// lists and one record per screen, each with that screen's running tasks. Made
// once when the window enters launcher mode; every frame the window draws the top
// bar and the main panel from it. Lives on the window's thread only.

#include <memory>

#include "app/auth_state.hpp"
#include "app/background_task.hpp"
#include "app/folder_opening.hpp"
#include "app/gui_context.hpp"
#include "app/instance_settings_state.hpp"
#include "app/instance_sync_state.hpp"
#include "app/java_state.hpp"
#include "app/launch_state.hpp"
#include "app/manifest_state.hpp"
#include "app/metadata_state.hpp"
#include "app/new_instance_state.hpp"
#include "app/services.hpp"
#include "app/settings_save.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::launcher_app {

struct LauncherApp {
    std::unique_ptr<background_task::Runtime> runtime;
    config::runtime_config::Config config;
    version::instance_storage::InstanceStorage instance_storage;
    instance_settings_state::InstanceSettingsState settings_state;
    auth_state::AuthState auth_state;
    manifest_state::ManifestState manifest_state;
    metadata_state::MetadataState metadata_state;
    java_state::JavaState java_state;
    instance_sync_state::InstanceSyncState instance_sync_state;
    launch_state::LaunchState launch_state;
    new_instance_state::NewInstanceState new_instance_state;
    // The top bar's request to show the data folder, and its failure line.
    folder_opening::FolderOpening data_folder;
    // The latest settings save of the main window (language, instance choice,
    // deletion, the catalogue's own choice), shown below the top bar when it failed.
    settings_save::SaveFailure settings_save;
    // How the screens open folders and links.
    services::Services services;

    LauncherApp() = default;
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;
    // The runtime goes first: its shutdown asks every job to stop and waits for
    // them, before the records their results would go to are freed. Then the account
    // saves still queued are finished.
    ~LauncherApp();

    // Builds the state in this order: the runtime, the account record (its store
    // read in the background, as opening a token may wait on the keyring), the
    // catalogue record with its fetch started, the metadata, Java, synchronisation,
    // launch and new-instance records (the dialog's catalogue fetch started), then
    // the local instance list read from disk. `launch` is the command line's
    // --launch request.
    static std::unique_ptr<LauncherApp> create(config::runtime_config::Config config,
                                               gui_context::GuiContextHandle context, bool launch,
                                               services::Services services);
};

// The window's top panel, once per frame before the main panel.
void show_top_bar(LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context);

// The window's central panel, once per frame: takes the finished results of the
// screens' tasks in a fixed order and draws the instance row, the synchronisation
// status, the account panel and the launch panel.
void show_main_panel(LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context);

}  // namespace launcher::app::launcher_app
