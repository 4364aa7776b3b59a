#include "shared/remove_path.hpp"

#include <system_error>

namespace shared::files {

Status remove_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(Error::io(ec));
    return {};
}

}  // namespace shared::files
