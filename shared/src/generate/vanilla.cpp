/*
 * Generates a vanilla instance: it fetches the game version's document into the checked versions
 * directory under base_dir and returns that document as the only one in the output.
 */
#include "shared/generate/vanilla.hpp"

#include "generate/generate_common.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"

namespace shared::loader_generator::vanilla {

namespace {
constexpr std::string_view log_target = "shared::loader_generator::vanilla";
}

Result<GeneratorOutput> VanillaGenerator::generate(const std::filesystem::path& base_dir,
                                                   const GenerateOptions& options) const {
    logs::info(log_target, "Generating vanilla version \"{}\", minecraft version {}", name_, version_info_.id);
    logs::info(log_target, "Downloading version metadata");
    // The versions directory is checked before any download starts.
    ALMAROQ_TRY(const std::filesystem::path versions, paths::checked::versions_dir(base_dir));
    ALMAROQ_TRY(VersionMetadata document, detail::fetch_game_document(version_info_, versions, options));
    logs::info(log_target, "Vanilla version \"{}\" generated", name_);
    GeneratorOutput output;
    output.versions.push_back(std::move(document));
    return output;
}

}  // namespace shared::loader_generator::vanilla
