#pragma once
// The Forge and NeoForge generator: the loader version settled against the public
// catalogues, the loader's own installer run with a suitable Java in an install
// directory of its own (<base_dir>/.forge/<game>-<loader> or .neoforge/...), and
// the installed version document and libraries copied out of it. The installed
// document is stored beside the game version's document without merging the two.
// Log target: shared::loader_generator::forge (Forge and NeoForge alike).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/generate/loader_generator.hpp"
#include "shared/json/codec.hpp"
#include "shared/progress.hpp"

namespace shared::loader_generator::forge {

enum class ForgeErrorKind : std::uint8_t {
    NoForgeProfiles,       // 0
    ForgeVersionNotFound,  // 1
};

struct ForgeError {
    ForgeErrorKind kind = ForgeErrorKind::NoForgeProfiles;
    std::string version{};    // ForgeVersionNotFound: the version sought
    std::string minecraft{};  // ForgeVersionNotFound: the game version

    static ForgeError no_forge_profiles() { return ForgeError{}; }
    static ForgeError version_not_found(std::string version, std::string minecraft) {
        return ForgeError{ForgeErrorKind::ForgeVersionNotFound, std::move(version), std::move(minecraft)};
    }

    // "No forge profiles found", "Forge version 47.1.0 not found for minecraft 1.20.1"
    std::string message() const;
    // NoForgeProfiles, ForgeVersionNotFound("47.1.0", "1.20.1")
    std::string debug() const;
    bool operator==(const ForgeError&) const = default;
};

// ---- Catalogues -------------------------------------------------------------------

// The Forge promotions: "<game version>-recommended" or "-latest" to a Forge version.
struct ForgePromotions {
    std::unordered_map<std::string, std::string> promos{};

    bool operator==(const ForgePromotions&) const = default;
};

// Game version to its Forge versions, each "<game version>-<forge version>", in
// document order.
using ForgeVersionMap = std::unordered_map<std::string, std::vector<std::string>>;

// The NeoForge Maven metadata, as far as it is read: root/versioning/versions and
// the texts of its `version` elements.
struct Versions {
    std::vector<std::string> version{};
    bool operator==(const Versions&) const = default;
};
struct Versioning {
    Versions versions{};
    bool operator==(const Versioning&) const = default;
};
struct NeoforgeMavenMetadata {
    Versioning versioning{};
    bool operator==(const NeoforgeMavenMetadata&) const = default;
};

// The documents as the servers give them. Each fails with the reader's error.
Result<ForgePromotions> parse_forge_promotions(std::string_view bytes);
Result<ForgeVersionMap> parse_forge_version_map(std::string_view bytes);
// The NeoForge Maven metadata (XML, decoded as UTF-8 with replacement): the texts of
// the `version` elements of root/versioning/versions, trimmed, in document order.
Result<NeoforgeMavenMetadata> parse_neoforge_maven_metadata(std::string_view bytes);
// Its version list alone.
Result<std::vector<std::string>> parse_neoforge_versions(std::string_view bytes);

// GET <files_url>/net/minecraftforge/forge/promotions_slim.json
Result<ForgePromotions> fetch_forge_promotions(std::string_view files_url, const FetchOptions& options = {});
// GET <files_url>/net/minecraftforge/forge/maven-metadata.json
Result<ForgeVersionMap> fetch_forge_versions(std::string_view files_url, const FetchOptions& options = {});
// GET <maven_url>/releases/net/neoforged/neoforge/maven-metadata.xml
Result<std::vector<std::string>> fetch_neoforge_versions(std::string_view maven_url,
                                                         const FetchOptions& options = {});

// The promoted version of `kind` ("recommended" or "latest") for the game version.
std::optional<std::string> promoted_forge_version(const std::unordered_map<std::string, std::string>& promos,
                                                  std::string_view game_version, std::string_view kind);

// Whether the map lists exactly "<game version>-<forge version>" for the game version.
bool forge_version_listed(const ForgeVersionMap& map, std::string_view game_version,
                          std::string_view forge_version);

// The Forge versions of a game version's list, last first, without their
// "<game version>-"; entries of other game versions are left out.
std::vector<std::string> forge_versions_for_minecraft(const std::vector<std::string>& list,
                                                      std::string_view game_version);

// The NeoForge versions that belong to a game version, last first. Game version
// 1.X.Y belongs to the versions X.Y, X.Y.<anything> and X.Y-<anything> (1.X to X.0);
// a version that merely begins with the same digits (21.10.3 for 1.21.1) does not.
// A game version that does not begin with "1." belongs to the versions that begin
// with it padded to three parts and a full stop (26.1 to 26.1.0.<anything>).
std::vector<std::string> neoforge_versions_for_minecraft(const std::vector<std::string>& list,
                                                         std::string_view game_version);

bool neoforge_version_listed(const std::vector<std::string>& list, std::string_view version);

// The version with the greatest numeric parts (the runs of ASCII digits, each read
// as an unsigned 32-bit number, runs that do not fit left out), compared element by
// element, a proper prefix being smaller. Of equal ones the last in the list wins.
// Nothing for an empty list.
std::optional<std::string> pick_highest_version(const std::vector<std::string>& list);

// ---- Installer run ----------------------------------------------------------------

// launcher_profiles.json as the installer leaves it.
struct ProfileInfo {
    std::string last_version_id{};  // "lastVersionId"
};
struct LauncherProfiles {
    std::unordered_map<std::string, ProfileInfo> profiles{};
};

// The installer's version: "<game version>-<loader version>" for Forge, the loader
// version for NeoForge.
std::string installer_version(ForgeKind kind, std::string_view game_version, std::string_view loader_version);

// "<lower-case kind>-<installer version>-installer.jar"
std::string installer_file_name(ForgeKind kind, std::string_view installer_version);

// <repository>/net/minecraftforge/forge/<installer version>/<file name> for Forge,
// <repository>/releases/net/neoforged/neoforge/<installer version>/<file name> for
// NeoForge, the version and the file name percent-encoded as path segments.
std::string installer_url(ForgeKind kind, std::string_view installer_version, const Endpoints& endpoints);

// Downloads the installer into the install directory and gives its path. Only an
// https address is fetched (certificates checked, no redirect to http): the file
// is run afterwards.
Result<std::filesystem::path> download_forge_installer(std::string_view installer_version,
                                                       const std::filesystem::path& install_dir, ForgeKind kind,
                                                       const GenerateOptions& options = {});

// Runs `java -jar <installer> --installClient .` in the install directory, and once
// more as `java -jar <installer>` when the installer says it does not know the
// option. The installer is killed when options.stop asks.
Status run_forge_installer(const std::filesystem::path& java, const std::filesystem::path& installer,
                           const std::filesystem::path& install_dir, std::stop_token stop = {});

// The canonical absolute form of an existing path as text, without the "\\?\"
// prefix that Windows puts before it.
Result<std::string> canonicalize_without_verbatim_prefix(const std::filesystem::path& path);

// Installs the loader into `install_dir` (unless its "forge.lock" marker says it is
// installed already) and gives the version id the installer registered in
// launcher_profiles.json. Finds or fetches a Java of the major version the game
// version's document asks for; `progress` goes to a Java download. Runs on one
// install directory never overlap within the process: a second one waits for the
// first and then finds the marker.
Result<std::string> install_forge(const std::filesystem::path& install_dir, const std::filesystem::path& java_dir,
                                  std::string_view loader_version, std::shared_ptr<ProgressReporter> progress,
                                  const VersionMetadata& game_version_document, ForgeKind kind,
                                  const GenerateOptions& options = {});

// ---- Generator --------------------------------------------------------------------

// The loader version to install: a requested one when the catalogue lists it (for
// Forge also in its long "<version>-<game version>" form), else the highest NeoForge
// version of the game version or the recommended Forge promotion. Fails with
// ForgeVersionNotFound.
Result<std::string> choose_loader_version(std::string_view game_version,
                                          const std::optional<std::string>& loader_version, ForgeKind kind,
                                          const GenerateOptions& options = {});

class ForgeGenerator final : public LoaderGenerator {
public:
    ForgeGenerator(std::string name, VersionInfo version_info, std::optional<std::string> loader_version,
                   std::shared_ptr<ProgressReporter> progress, ForgeKind kind)
        : name_(std::move(name)), version_info_(std::move(version_info)),
          loader_version_(std::move(loader_version)), progress_(std::move(progress)), kind_(kind) {}

    const std::string& name() const noexcept { return name_; }
    const VersionInfo& version_info() const noexcept { return version_info_; }
    const std::optional<std::string>& loader_version() const noexcept { return loader_version_; }
    const std::shared_ptr<ProgressReporter>& progress() const noexcept { return progress_; }
    ForgeKind kind() const noexcept { return kind_; }

    // The game version's document, then the installed loader document; the jar
    // files the installer left below its libraries folder are copied into
    // <base_dir>/libraries and listed in extra_forge_libs.
    Result<GeneratorOutput> generate(const std::filesystem::path& base_dir,
                                     const GenerateOptions& options = {}) const override;

private:
    std::string name_;
    VersionInfo version_info_;
    std::optional<std::string> loader_version_;
    std::shared_ptr<ProgressReporter> progress_;
    ForgeKind kind_;
};

}  // namespace shared::loader_generator::forge

template <>
struct shared::json::Record<shared::loader_generator::forge::ForgePromotions> {
    using T = shared::loader_generator::forge::ForgePromotions;
    static constexpr std::string_view name = "ForgePromotions";
    static constexpr auto fields = std::make_tuple(field("promos", &T::promos));
};

template <>
struct shared::json::Record<shared::loader_generator::forge::ProfileInfo> {
    using T = shared::loader_generator::forge::ProfileInfo;
    static constexpr std::string_view name = "ProfileInfo";
    static constexpr auto fields = std::make_tuple(field("lastVersionId", &T::last_version_id));
};

template <>
struct shared::json::Record<shared::loader_generator::forge::LauncherProfiles> {
    using T = shared::loader_generator::forge::LauncherProfiles;
    static constexpr std::string_view name = "LauncherProfiles";
    static constexpr auto fields = std::make_tuple(field("profiles", &T::profiles));
};
