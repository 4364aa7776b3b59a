#pragma once
// The instance row (selector, settings, new and delete buttons, folder button),
// the new-instance dialog with the catalogues it offers, the creation task, and
// the delete-instance dialog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "shared/generate/fabric.hpp"
#include "shared/generate/forge.hpp"
#include "shared/version/version_manifest.hpp"

namespace launcher::app::launcher_app {
struct LauncherApp;
}

namespace launcher::app::new_instance_state {

inline constexpr std::string_view log_target = "launcher::app::new_instance_state";

struct NewInstanceCatalogues {
    shared::version::version_manifest::VersionManifest version_manifest;
    shared::loader_generator::forge::ForgeVersionMap forge_versions;
    shared::loader_generator::forge::ForgePromotions forge_promotions;
    std::vector<std::string> neoforge_versions;
};

using FabricLoaders = std::vector<shared::loader_generator::fabric::FabricVersionMeta>;

struct CatalogueNotLoaded {};
struct CatalogueErrorOffline {};
struct CatalogueError {};
template <typename T>
using CatalogueState = std::variant<CatalogueNotLoaded, T, CatalogueErrorOffline, CatalogueError>;

enum class CreateError : std::uint8_t { NoError, NoConnection, Failed };

struct NewInstanceState {
    std::string instance_name;
    std::string game_version;
    std::string loader;
    std::string loader_version;
    std::string delete_selection;
    CatalogueState<NewInstanceCatalogues> catalogues;
    CatalogueState<FabricLoaders> fabric_loaders;
    std::optional<background_task::BackgroundTask<shared::Result<NewInstanceCatalogues>>> catalogue_task;
    std::optional<background_task::BackgroundTask<shared::Result<FabricLoaders>>> fabric_task;
    std::optional<background_task::BackgroundTask<shared::Result<shared::version::version_manifest::VersionInfo>>>
        create_task;
    bool new_dialog_open = false;
    bool delete_dialog_open = false;
    bool delete_confirmed = false;
    CreateError create_error = CreateError::NoError;
};

struct NewInstanceRequest {
    std::vector<shared::version::version_manifest::VersionInfo> mojang_versions;
    std::string game_version;
    std::string loader;
    std::string loader_version;
    std::string instance_name;
    std::filesystem::path base_dir;
};

shared::Result<NewInstanceCatalogues> fetch_new_instance_lists(std::stop_token stop);
shared::Result<FabricLoaders> fetch_fabric_loaders_task(const std::string& game_version, std::stop_token stop);

// Starts the catalogue fetch for the dialog in place of a running one.
void start_catalogue_fetch(NewInstanceState& state, background_task::Runtime& runtime,
                           const gui_context::GuiContextHandle& context);

shared::Result<shared::version::version_manifest::VersionInfo> generate_new_instance(NewInstanceRequest request,
                                                                                     std::stop_token stop);

// The instance row and its dialogs, drawn once per frame by the main panel.
void show_new_instance_screen(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context);

// What the delete-instance dialog hands back each frame.
struct DeleteDialogOutcome {
    std::optional<std::string> delete_name;
    bool close = false;
};

DeleteDialogOutcome delete_instance_dialog(NewInstanceState& state, const std::vector<std::string>& sorted_local_names,
                                           shared::Language language, ui::Ui& ui,
                                           const config::runtime_config::Config& config);

}  // namespace launcher::app::new_instance_state
