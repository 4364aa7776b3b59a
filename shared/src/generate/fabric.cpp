/*
 * Generates a Fabric instance: it fetches and stores the vanilla game document, settles on a
 * loader version and saves the loader profile fetched from the Fabric meta service. Both meta
 * requests start from loader_list_url; the profile address appends the encoded loader version and
 * "/profile/json". Without an explicit loader version, the first entry of the loader list for the
 * game version is used. The output lists the vanilla document first and the loader profile second.
 */
#include "shared/generate/fabric.hpp"

#include <utility>

#include <fmt/format.h>

#include "generate/generate_common.hpp"
#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"

namespace shared::loader_generator::fabric {

namespace {

constexpr std::string_view log_target = "shared::loader_generator::fabric";

// Trailing slashes of meta_url are trimmed so exactly one slash precedes "v2": base "M/" and game
// version G give "M/v2/versions/loader/" followed by the encoded G.
std::string loader_list_url(std::string_view meta_url, std::string_view game_version) {
    return fmt::format("{}/v2/versions/loader/{}", detail::trim_trailing_slashes(meta_url),
                       detail::encode_path_segment(game_version));
}

}  // namespace

std::string FabricError::message() const {
    return fmt::format("No Fabric versions found for game version {}", game_version);
}

std::string FabricError::debug() const { return fmt::format("NoVersionsFound({})", debug_quote(game_version)); }

// An empty JSON array parses as an empty list; the caller turns that case into FabricError.
Result<std::vector<FabricVersionMeta>> fetch_fabric_versions(std::string_view meta_url, std::string_view game_version,
                                                             const FetchOptions& options) {
    ALMAROQ_TRY(const std::string body, detail::fetch_body(loader_list_url(meta_url, game_version), options));
    auto list = json::parse<std::vector<FabricVersionMeta>>(body);
    // Parse failures are wrapped into this module's Error type.
    if (!list) return fail(Error(std::move(list).error()));
    return std::move(*list);
}

Result<VersionMetadata> fetch_fabric_version_metadata(std::string_view meta_url, std::string_view game_version,
                                                      std::string_view loader_version,
                                                      const std::filesystem::path& base_dir,
                                                      const FetchOptions& options) {
    const std::string url = fmt::format("{}/{}/profile/json", loader_list_url(meta_url, game_version),
                                        detail::encode_path_segment(loader_version));
    ALMAROQ_TRY(const std::string body, detail::fetch_body(url, options));
    // The id comes from the server and then names a directory and a file under versions, so the
    // document is stored only after that check passes.
    ALMAROQ_TRY(VersionMetadata profile, VersionMetadata::deserialize(body));
    ALMAROQ_TRY(const std::filesystem::path versions, paths::checked::versions_dir(base_dir));
    // The id names the profile's directory and file.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(profile.id));
    ALMAROQ_TRY_STATUS(version::version_metadata::save_version_metadata(profile, versions));
    return profile;
}

Result<GeneratorOutput> FabricGenerator::generate(const std::filesystem::path& base_dir,
                                                  const GenerateOptions& options) const {
    const std::string game_version = version_info_.id;
    logs::info(log_target, "Generating Fabric instance \"{}\", minecraft version {}", name_, game_version);
    logs::info(log_target, "Downloading vanilla version metadata");
    ALMAROQ_TRY(const std::filesystem::path versions, paths::checked::versions_dir(base_dir));
    ALMAROQ_TRY(VersionMetadata vanilla, detail::fetch_game_document(version_info_, versions, options));

    std::string loader_version;
    // An explicit loader version is used as given, without checking it against the list.
    if (loader_version_) {
        loader_version = *loader_version_;
    } else {
        ALMAROQ_TRY(const std::vector<FabricVersionMeta> list,
                    fetch_fabric_versions(options.endpoints.fabric_meta, game_version, options.fetch()));
        // An empty list means the meta service knows no loader for this game version.
        if (list.empty()) return fail(FabricError{game_version});
        // The first list entry is taken as the latest, as the log line states.
        loader_version = list.front().loader.version;
        logs::info(log_target, "Loader version not specified, using latest version: {}", loader_version);
    }

    logs::info(log_target, "Downloading Fabric version metadata");
    ALMAROQ_TRY(VersionMetadata profile, fetch_fabric_version_metadata(options.endpoints.fabric_meta, game_version,
                                                                       loader_version, base_dir, options.fetch()));
    logs::info(log_target, "Fabric version \"{}\" generated", name_);

    GeneratorOutput output;
    output.versions.push_back(std::move(vanilla));
    output.versions.push_back(std::move(profile));
    return output;
}

}  // namespace shared::loader_generator::fabric
