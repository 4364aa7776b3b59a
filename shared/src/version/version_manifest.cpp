/*
 * Holds the accessors of a catalogue entry and the parse step for a whole catalogue. Parsing
 * rejects the catalogue when any entry's id, display name or inherited id is not a plain name. The
 * id and inherited ids become directory names, so later path joins can rely on them.
 */
#include "shared/version/version_manifest.hpp"

#include "shared/json/json.hpp"
#include "shared/paths.hpp"

namespace shared::version::version_manifest {

const std::string& VersionInfo::display_name() const noexcept {
    // Falls back to the id when the entry gives no name.
    return name ? *name : id;
}

MetadataInfo VersionInfo::metadata_source() const {
    // When the entry has parents, the first inherited entry is the one whose document is fetched;
    // otherwise it is the entry's own id, url and sha1.
    if (!inherits_from.empty()) return inherits_from.front();
    return MetadataInfo{.id = id, .url = url, .sha1 = sha1};
}

std::vector<MetadataInfo> VersionInfo::metadata_sources() const {
    // Parents come first, in their listed order, and the entry itself comes last.
    std::vector<MetadataInfo> sources = inherits_from;
    sources.push_back(MetadataInfo{.id = id, .url = url, .sha1 = sha1});
    return sources;
}

Status check_version_info(const VersionInfo& info) {
    // The id names the versions and instance directories, the display name the
    // instance and extra-metadata files, each inherited id a versions directory.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(info.id));
    if (info.name) ALMAROQ_TRY_STATUS(paths::check_plain_name(*info.name));
    for (const MetadataInfo& parent : info.inherits_from)
        ALMAROQ_TRY_STATUS(paths::check_plain_name(parent.id));
    return {};
}

Result<VersionManifest> parse_version_manifest(std::string_view bytes) {
    auto parsed = json::parse<VersionManifest>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    // One bad entry fails the whole catalogue, not just that entry.
    for (const VersionInfo& info : parsed->versions) ALMAROQ_TRY_STATUS(check_version_info(info));
    return std::move(*parsed);
}

}  // namespace shared::version::version_manifest
