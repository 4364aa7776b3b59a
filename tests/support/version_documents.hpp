#pragma once
// Game-version documents for tests: where the launcher keeps them, and small ones
// built in memory.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/version/version_metadata.hpp"

namespace test_support {

// <versions>/<id>/<id>.json
inline std::filesystem::path version_document_path(const std::filesystem::path& versions,
                                                   std::string_view id) {
    return versions / std::string(id) / (std::string(id) + ".json");
}

// A game-version document of `id` with `libraries`, a main class and nothing else.
inline shared::version::version_metadata::VersionMetadata version_document(
    std::string id, std::vector<shared::version::version_metadata::Library> libraries) {
    shared::version::version_metadata::VersionMetadata metadata;
    metadata.id = std::move(id);
    metadata.main_class = "Main";
    metadata.libraries = std::move(libraries);
    return metadata;
}

}  // namespace test_support
