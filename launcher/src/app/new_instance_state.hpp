#pragma once
// The instance row (selector, settings, new and delete buttons, folder button), the
// new-instance dialog with the public catalogues it offers (Mojang's game versions,
// the Forge and NeoForge version lists, the Forge promotions, and per game version
// the Fabric loaders), the name rules of a new instance, the creation job behind
// "Create instance", and the delete-instance dialog with the deletion.
// Log target: launcher::app::new_instance_state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "shared/generate/fabric.hpp"
#include "shared/generate/forge.hpp"
#include "shared/generate/loader_generator.hpp"
#include "shared/generate/new_instance.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::launcher_app {
struct LauncherApp;
}

namespace launcher::app::new_instance_state {

using shared::loader_generator::fabric::FabricVersionMeta;
using shared::loader_generator::forge::ForgePromotions;
using shared::loader_generator::forge::ForgeVersionMap;
using shared::version::version_manifest::VersionInfo;
using shared::version::version_manifest::VersionManifest;
using NewInstanceRequest = shared::generate::NewInstanceRequest;

inline constexpr std::string_view log_target = "launcher::app::new_instance_state";

// The catalogue task's result.
struct NewInstanceCatalogues {
    VersionManifest version_manifest{};
    ForgeVersionMap forge_versions{};
    ForgePromotions forge_promotions{};
    std::vector<std::string> neoforge_versions{};
};

using FabricLoaders = std::vector<FabricVersionMeta>;

struct CatalogueNotLoaded {};
struct CatalogueErrorOffline {};
struct CatalogueError {};
// No result applied yet (or the last task was cancelled), the result, or why the
// last task failed.
template <typename T>
using CatalogueState = std::variant<CatalogueNotLoaded, T, CatalogueErrorOffline, CatalogueError>;

enum class CreateError : std::uint8_t { NoError, NoConnection, Failed };

// Where the dialog's catalogues come from. Empty addresses fail at once, sending
// nothing.
struct CatalogueSources {
    std::string game_versions_url{};
    shared::loader_generator::Endpoints loaders{.fabric_meta = {}, .forge_files = {}, .forge_maven = {},
                                                .neoforge_maven = {}};
    // Certificates to trust instead of the system's (a test CA), for the catalogues
    // and the creation job.
    std::optional<std::filesystem::path> ca_file{};
};

struct NewInstanceState {
    std::string instance_name{};
    std::string game_version{};
    std::string loader{};
    std::string loader_version{};
    std::string delete_selection{};
    CatalogueState<NewInstanceCatalogues> catalogues{};
    CatalogueState<FabricLoaders> fabric_loaders{};
    std::optional<background_task::BackgroundTask<shared::Result<NewInstanceCatalogues>>> catalogue_task{};
    std::optional<background_task::BackgroundTask<shared::Result<FabricLoaders>>> fabric_task{};
    std::optional<background_task::BackgroundTask<shared::Result<VersionInfo>>> create_task{};
    bool new_dialog_open = false;
    bool delete_dialog_open = false;
    bool delete_confirmed = false;
    CreateError create_error = CreateError::NoError;
    // Set once by the launcher state from its endpoints.
    CatalogueSources sources{};
};

// ---- Tasks -------------------------------------------------------------------------

// The four catalogue requests at once, each with a client of its own; the first to
// fail ends the fetch with its error and the others are stopped. Reply statuses are
// not looked at: a body that is not the expected document fails. The game-version
// entries are read as they come; one that cannot become a path fails only its own
// creation. Blocks the calling thread.
shared::Result<NewInstanceCatalogues> fetch_new_instance_lists(const CatalogueSources& sources,
                                                               std::stop_token stop = {});

// The Fabric loaders of a game version, in the service's order.
shared::Result<FabricLoaders> fetch_fabric_loaders_task(const CatalogueSources& sources, std::string game_version,
                                                        std::stop_token stop = {});

// The creation job: shared::generate::generate_new_instance with the dialog's
// sources. Blocks the calling thread; a stop ends it at its next wait.
shared::Result<VersionInfo> generate_new_instance(NewInstanceRequest request, const CatalogueSources& sources,
                                                  std::stop_token stop = {});

// A new catalogue fetch in place of the running one.
void start_catalogue_fetch(NewInstanceState& state, background_task::Runtime& runtime,
                           const gui_context::GuiContextHandle& context);
// A new Fabric fetch for `game_version` in place of the running one.
void start_fabric_fetch(NewInstanceState& state, background_task::Runtime& runtime, std::string game_version,
                        const gui_context::GuiContextHandle& context);

// Takes a finished task into its state: cancelled gives NotLoaded, a result Loaded,
// a connection failure ErrorOffline (silently), another failure Error (logged as
// "Error getting metadata:\n{}"). Answers whether a task was taken.
bool apply_catalogue_result(std::optional<background_task::BackgroundTask<shared::Result<NewInstanceCatalogues>>>& task,
                            CatalogueState<NewInstanceCatalogues>& state);
bool apply_catalogue_result(std::optional<background_task::BackgroundTask<shared::Result<FabricLoaders>>>& task,
                            CatalogueState<FabricLoaders>& state);

// Takes a finished creation, as the main panel does each frame: cancelled clears
// the error; a failure is logged as "Error creating instance:\n" with its full
// report and shown as NoConnection or Failed with the dialog left open; a created
// instance closes the dialog, clears the error and joins the saved local list as
// Outdated without becoming selected. Answers whether a task was taken.
bool apply_create_result(NewInstanceState& state, version::instance_storage::InstanceStorage& storage,
                         const config::runtime_config::Config& config, background_task::Runtime& runtime);

// ---- Queries of the dialog ---------------------------------------------------------

// The display names of the game-version catalogue, in its order.
std::vector<std::string> game_versions(const NewInstanceCatalogues& catalogues);
// The Forge versions of a game version, last listed first, without their prefix.
std::vector<std::string> forge_versions_of(const NewInstanceCatalogues& catalogues, std::string_view game_version);
// The NeoForge versions of a game version, last listed first.
std::vector<std::string> neoforge_versions_of(const NewInstanceCatalogues& catalogues, std::string_view game_version);
// The loader versions, in the reply's order.
std::vector<std::string> fabric_versions_of(const FabricLoaders& loaders);

// The display names of the data server's entries that are not local, in catalogue
// order; nothing without a catalogue.
std::vector<std::string> remote_only_instance_names(const std::optional<std::vector<VersionInfo>>& catalogue,
                                                    const std::set<std::string>& local_names);

// Why no create button is offered for a typed name, checked in this order.
enum class NameProblem : std::uint8_t {
    None,
    Empty,        // nothing shown
    NotUsable,    // not a single path component: nothing shown
    AlreadyUsed,  // "Instance name already exists"
};

// The rule for a new instance's name against the names already known (local and
// catalogue instances). A name equal to a known one but for the case of its
// letters counts as known: where the file system ignores case the two would share
// one folder and one extra-metadata file.
NameProblem new_instance_name_problem(std::string_view name, const std::set<std::string>& known_names);

// A version's line in the loader-version list: the version itself, or for Forge the
// version followed by " (recommended)" or " (latest)" when promoted so (a version
// promoted both ways shows "latest").
std::string loader_version_label(const NewInstanceCatalogues& catalogues, std::string_view loader,
                                 std::string_view game_version, std::string_view version);

// The loader version chosen when none is: for Forge the recommended promotion, else
// the latest; otherwise, or when neither is promoted, the first of `versions`.
std::string default_loader_version(const NewInstanceCatalogues& catalogues, std::string_view loader,
                                   std::string_view game_version, const std::vector<std::string>& versions);

// ---- Screens -----------------------------------------------------------------------

// The instance row and its dialogs, drawn once per frame by the main panel inside a
// right-to-left row: the folder, "-", "+" and settings buttons, the three windows
// and the instance selector. A new selection is saved, cancels a running
// synchronisation and starts the instance's metadata fetch.
void show_new_instance_screen(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context);

// What the delete-instance dialog hands back each frame.
struct DeleteDialogOutcome {
    std::optional<std::string> delete_name;
    bool close = false;
};

// The delete-instance window's content. "Delete" is enabled once a local instance
// is chosen and the box is ticked; its click names the instance, clears the
// dialog and the selection of `config`, and asks for the window to close.
DeleteDialogOutcome delete_instance_dialog(NewInstanceState& state, const std::vector<std::string>& sorted_local_names,
                                           shared::Language language, ui::Ui& ui, config::runtime_config::Config& config);

// Deletes a local instance: its account choice is forgotten and "config.json"
// saved, its folder moved away (unless it is Outdated) and its entries removed from
// the saved list; the synchronisation and metadata statuses start over.
void delete_instance(launcher_app::LauncherApp& app, const std::string& name);

// The line that tells of the instance list file, drawn by the top bar while the
// list has a notice: that it could not be read at load, or where it was moved.
void show_list_notice(ui::Ui& ui, const version::instance_storage::InstanceStorage& storage,
                      shared::Language language);

}  // namespace launcher::app::new_instance_state
