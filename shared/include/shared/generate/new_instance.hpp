#pragma once
// Instance creation: the job behind the new-instance dialog's create button. It
// picks the generator for the chosen loader, lets it write the version documents,
// writes the instance's extra-metadata document and builds the instance's
// catalogue entry from the files it left. Blocks the calling thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/generate/loader_generator.hpp"

namespace shared::generate {

using loader_generator::VersionInfo;
using loader_generator::VersionMetadata;

struct NewInstanceRequest {
    std::vector<VersionInfo> mojang_versions{};  // the game-version catalogue
    std::string game_version{};
    std::string loader{};          // "Vanilla", "Fabric", "Forge" or "NeoForge"
    std::string loader_version{};  // as typed; may be empty
    std::string instance_name{};
    std::filesystem::path base_dir{};  // the data directory in effect
};

// In this order: the first catalogue entry whose id is the game version
// (VersionNotFound without one), the generator for the loader ("Unknown loader"),
// the instance name checked as a plain name, the generation, the extra-metadata
// document, then the catalogue entry (generate_manifest_entry without a base
// address). Errors pass unchanged; files already written stay.
Result<VersionInfo> generate_new_instance(NewInstanceRequest request,
                                          const loader_generator::GenerateOptions& options = {});

// The catalogue entry of an instance whose documents are `versions` (its own last):
// each document's location <base>/versions/<id>/<id>.json and the SHA-1 of its
// file; the extra-metadata document's location and SHA-1 when its file exists. The
// base is "empty-url" when none is given. Fails with "No child metadata" for an
// empty list, or with the error of reading a file.
Result<VersionInfo> generate_manifest_entry(const std::vector<VersionMetadata>& versions,
                                            std::string_view instance_name, const std::filesystem::path& base_dir,
                                            std::optional<std::string_view> url_base = std::nullopt);

}  // namespace shared::generate
