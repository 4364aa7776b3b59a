#pragma once
// The only interface that knows which operating system the launcher runs on.
// Exactly one implementation (linux/ or windows/) is compiled into a build.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// The platform that game documents (rules, natives) are judged for.
struct GamePlatform {
    std::string os_name;  // "windows" on Windows, "linux" on the Linux build
    std::string arch;     // "x86_64" on Windows, the host's architecture on Linux
};

// The user's data folder the launcher folder lives in: on Windows %APPDATA% when it
// is an absolute path, else the roaming application data known folder;
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share, on Linux. Empty when the system cannot tell. Worked out afresh at
// every call; nothing is created.
std::optional<std::filesystem::path> user_data_dir();

// The user's temporary folder. On Windows the one the system reports; on Linux a
// per-user folder with mode 0700 on the same file system as user_data_dir(), so
// that renames between the two never cross devices. Created when missing; `ec`
// holds the system's error when it cannot be had.
std::filesystem::path user_temp_dir(std::error_code& ec);

// Number of processors the system reports; never below 1.
unsigned processor_count() noexcept;

// Physical memory of the machine in bytes; 0 when the system cannot tell.
std::uint64_t total_memory_bytes() noexcept;

// Gives the memory the process has freed back to the system where its allocator
// keeps it (glibc's arenas on Linux, one per thread that allocated); the Windows
// heap gives back free pages by itself. For a process about to sit idle.
void release_free_memory() noexcept;

// The operating-system name and architecture that game documents are judged for:
// {"windows", "x86_64"} on Windows; on Linux "linux" and the host's architecture
// in the words the documents use ("x86_64", "x86", "arm64", else the machine name
// the kernel reports).
const GamePlatform& game_platform();

}  // namespace platform
