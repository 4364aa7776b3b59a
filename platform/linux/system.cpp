#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include "platform/platform.hpp"

namespace platform {

std::optional<std::filesystem::path> user_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share";
}

std::filesystem::path user_temp_dir(std::error_code& ec) {
    ec.clear();
    auto data = user_data_dir();
    if (!data) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    // Kept beside the data folder rather than in /tmp: renames into it never
    // cross devices, and no other user can see or plant files in it.
    std::filesystem::path dir = *data / ".almaroq_tmp";
    std::filesystem::create_directories(dir, ec);
    if (ec) return {};
    if (::chmod(dir.c_str(), 0700) != 0) {
        ec = std::error_code(errno, std::system_category());
        return {};
    }
    return dir;
}

unsigned processor_count() noexcept {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1U;
}

std::uint64_t total_memory_bytes() noexcept {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

const GamePlatform& game_platform() {
    static const GamePlatform platform = [] {
        struct utsname u {};
        std::string arch = "x86_64";
        if (::uname(&u) == 0) arch = u.machine;
        return GamePlatform{"linux", arch};
    }();
    return platform;
}

}  // namespace platform
