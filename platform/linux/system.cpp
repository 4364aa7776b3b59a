#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace platform {

namespace {

bool is_absolute(const char* text) { return text != nullptr && text[0] == '/'; }

// The home directory: $HOME when it is an absolute path, else the one the user
// database names.
std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); is_absolute(home)) return std::filesystem::path(home);

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        if (buffer.size() >= (1U << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || !is_absolute(found->pw_dir)) return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

std::error_code last_error() { return {errno, std::system_category()}; }

// The words game documents use for the machine names the kernel reports.
std::string document_arch(std::string_view machine) {
    if (machine == "x86_64" || machine == "amd64") return "x86_64";
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" && machine[1] >= '3' &&
        machine[1] <= '6') {
        return "x86";
    }
    if (machine == "aarch64" || machine == "arm64") return "arm64";
    return std::string(machine);
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir() {
    // A relative $XDG_DATA_HOME is invalid by the base-directory rules and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); is_absolute(xdg)) return std::filesystem::path(xdg);
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

std::filesystem::path user_temp_dir(std::error_code& ec) {
    ec.clear();
    auto data = user_data_dir();
    if (!data) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    // Kept inside the data folder rather than in /tmp: renames into it never cross
    // devices, and no other user can see or plant files in it.
    std::filesystem::create_directories(*data, ec);
    if (ec) return {};
    std::filesystem::path dir = *data / ".almaroq_tmp";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = last_error();
        return {};
    }
    // An existing entry must be our own directory, not a link or someone else's.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        ec = last_error();
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        ec = last_error();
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

void release_free_memory() noexcept { ::malloc_trim(0); }

const GamePlatform& game_platform() {
    static const GamePlatform platform = [] {
        struct utsname u {};
        if (::uname(&u) != 0) {
#if defined(__x86_64__)
            return GamePlatform{"linux", "x86_64"};
#elif defined(__i386__)
            return GamePlatform{"linux", "x86"};
#elif defined(__aarch64__)
            return GamePlatform{"linux", "arm64"};
#else
            return GamePlatform{"linux", "unknown"};
#endif
        }
        return GamePlatform{"linux", document_arch(u.machine)};
    }();
    return platform;
}

}  // namespace platform
