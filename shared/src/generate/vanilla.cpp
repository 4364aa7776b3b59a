#include "shared/generate/vanilla.hpp"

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
    const MetadataInfo source = version_info_.metadata_source();
    adaptive_download::Options download;
    download.ca_file = options.ca_file;
    download.stop = options.stop;
    ALMAROQ_TRY(VersionMetadata document, version::version_metadata::fetch_version_metadata(
                                              source, paths::versions_dir(base_dir), download));
    logs::info(log_target, "Vanilla version \"{}\" generated", name_);
    GeneratorOutput output;
    output.versions.push_back(std::move(document));
    return output;
}

}  // namespace shared::loader_generator::vanilla
