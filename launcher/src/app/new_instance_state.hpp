#pragma once
// The instance row and the new-instance dialog: the public catalogues the dialog
// offers (Mojang's game versions, the Forge and NeoForge version lists, the Forge
// promotions, and per game version the Fabric loaders), the name rules of a new
// instance, and the creation job behind "Create instance".
// Log target: launcher::app::new_instance_state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/generate/fabric.hpp"
#include "shared/generate/forge.hpp"
#include "shared/generate/loader_generator.hpp"
#include "shared/generate/new_instance.hpp"
#include "shared/version/version_manifest.hpp"

namespace launcher::app::new_instance_state {

using shared::loader_generator::fabric::FabricVersionMeta;
using shared::loader_generator::forge::ForgePromotions;
using shared::loader_generator::forge::ForgeVersionMap;
using shared::version::version_manifest::VersionInfo;
using shared::version::version_manifest::VersionManifest;

inline constexpr std::string_view log_target = "launcher::app::new_instance_state";

// Mojang's version catalogue as the build was configured.
std::string_view default_game_versions_url() noexcept;

// Where the dialog's catalogues come from.
struct CatalogueSources {
    std::string game_versions_url = std::string(default_game_versions_url());
    shared::loader_generator::Endpoints loaders{};
    // Certificates to trust instead of the system's (a test CA), for every request
    // of the dialog and of the creation job.
    std::optional<std::filesystem::path> ca_file{};
};

// The catalogue task's result.
struct NewInstanceCatalogues {
    VersionManifest version_manifest{};
    ForgeVersionMap forge_versions{};
    ForgePromotions forge_promotions{};
    std::vector<std::string> neoforge_versions{};
};

using FabricLoaders = std::vector<FabricVersionMeta>;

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

// ---- Queries of the dialog -------------------------------------------------------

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
// catalogue instances, compared exactly).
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

// The creation job: shared::generate::generate_new_instance with the dialog's
// sources. Blocks the calling thread; a stop ends it at its next wait.
shared::Result<VersionInfo> generate_new_instance(shared::generate::NewInstanceRequest request,
                                                  const CatalogueSources& sources, std::stop_token stop = {});

}  // namespace launcher::app::new_instance_state
