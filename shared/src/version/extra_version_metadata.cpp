#include "shared/version/extra_version_metadata.hpp"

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

}  // namespace shared::version::extra_version_metadata
