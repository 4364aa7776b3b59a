#include "shared/version/extra_version_metadata.hpp"

#include "shared/json/json.hpp"
#include "shared/paths.hpp"

namespace shared::version::extra_version_metadata {

Status check_instance_relative_path(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view component =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!paths::is_plain_name(component)) {
            return fail("Not a relative path below the instance directory: {}", debug_quote(path));
        }
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

Result<ExtraVersionMetadata> parse_extra_version_metadata(std::string_view bytes) {
    auto parsed = json::parse<ExtraVersionMetadata>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    for (const Include& set : parsed->include) {
        ALMAROQ_TRY_STATUS(check_instance_relative_path(set.path));
        for (const Object& object : set.objects)
            ALMAROQ_TRY_STATUS(check_instance_relative_path(object.path));
    }
    return std::move(*parsed);
}

std::string serialize_extra_version_metadata(const ExtraVersionMetadata& metadata) {
    return json::to_json(metadata);
}

}  // namespace shared::version::extra_version_metadata
