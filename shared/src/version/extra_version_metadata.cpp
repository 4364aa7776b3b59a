/*
 * Checks that a path text stays below the instance directory, and reads and writes
 * ExtraVersionMetadata as JSON. The path is split on either kind of slash. Empty and "." parts are
 * skipped, while a leading slash or any part that is not a plain name refuses the whole path.
 */
#include "shared/version/extra_version_metadata.hpp"

#include <algorithm>

#include "shared/json/json.hpp"
#include "shared/paths.hpp"

namespace shared::version::extra_version_metadata {

// The returned views point into path, so the caller must keep that text alive while using them.
Result<std::vector<std::string_view>> instance_relative_components(std::string_view path) {
    const auto refused = [&] {
        return fail("Not a relative path below the instance directory: {}", debug_quote(path));
    };
    if (path.starts_with('/') || path.starts_with('\\')) return refused();
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Using <= visits the text after the last separator. For "mods/a.jar" (size 10), the parts are
    // "mods" and then "a.jar", and start becomes 11, which ends the loop. An empty path yields no
    // parts and is accepted.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;  // "mods/", "./config", "config//a"
        // "..", a drive ("C:"), and names no system could hold.
        if (!paths::is_plain_name(part)) return refused();
        parts.push_back(part);
    }
    return parts;
}

Status check_instance_relative_path(std::string_view path) {
    ALMAROQ_TRY_STATUS(instance_relative_components(path));
    return {};
}

Result<ExtraVersionMetadata> parse_extra_version_metadata(std::string_view bytes) {
    auto parsed = json::parse<ExtraVersionMetadata>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    return std::move(*parsed);
}

std::string serialize_extra_version_metadata(const ExtraVersionMetadata& metadata) {
    return json::to_json(metadata);
}

}  // namespace shared::version::extra_version_metadata
