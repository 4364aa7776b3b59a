#include "shared/version/version_manifest.hpp"

namespace shared::version::version_manifest {

const std::string& VersionInfo::display_name() const noexcept { return name ? *name : id; }

MetadataInfo VersionInfo::metadata_source() const {
    if (!inherits_from.empty()) return inherits_from.front();
    return MetadataInfo{.id = id, .url = url, .sha1 = sha1};
}

std::vector<MetadataInfo> VersionInfo::metadata_sources() const {
    std::vector<MetadataInfo> sources = inherits_from;
    sources.push_back(MetadataInfo{.id = id, .url = url, .sha1 = sha1});
    return sources;
}

}  // namespace shared::version::version_manifest
