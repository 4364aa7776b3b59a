#include "platform/links.hpp"

#include <sys/stat.h>

namespace platform {

bool is_link(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace platform
