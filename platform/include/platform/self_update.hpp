#pragma once
// What the self-update needs of the operating system: the names of the update
// files, the executable signature, the running program's own path and arguments,
// the replacement of the running executable and the restart.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// The word in the update server's version file name ("version_<word>.txt"):
// "windows" on Windows, "linux" on the Linux build.
std::string_view update_platform_word() noexcept;

// What the served executable's file name ends with: ".exe" on Windows, nothing on
// Linux (so the two builds never fetch each other's program).
std::string_view executable_suffix() noexcept;

// The first bytes of every executable of this platform: "MZ" on Windows, the ELF
// magic on Linux.
std::string_view executable_signature() noexcept;

// The path of the running program's executable, as the system reports it. On Linux,
// once another process has replaced the file, the path the system reports carries
// " (deleted)": the path without it is given when a regular file stands there, and
// the system's error otherwise (see resolve_executable_path).
std::expected<std::filesystem::path, std::error_code> current_executable_path();

#ifndef _WIN32
// The executable path from `reported`, the text the system gives for the running
// image, and `running`, a path that leads to that image itself ("/proc/self/exe"):
// `reported` when it names the image (or carries no " (deleted)"), otherwise
// `reported` without " (deleted)" when a regular file stands there, else an error.
std::expected<std::filesystem::path, std::error_code> resolve_executable_path(const std::filesystem::path& reported,
                                                                              const std::filesystem::path& running);
#endif

// The process's command-line arguments as UTF-8 texts, the program's own name or
// path first (on Windows split by the system's command-line rules).
std::expected<std::vector<std::string>, std::error_code> process_arguments();

// Puts the file `replacement` in the place of `executable`, which may be the image
// of the running process, all or nothing: the new program is first written whole
// beside `executable` (executable by everyone, readable by everyone, writable by the
// owner) and synced to the disk, then renamed into place; whatever fails leaves
// `executable` as it was. On Windows the running image is renamed aside on the same
// volume first (and moved back when the new file cannot take its place); such
// images are removed by remove_stale_executables at a later start. `replacement`
// itself is left as it was.
std::error_code replace_running_executable(const std::filesystem::path& replacement,
                                           const std::filesystem::path& executable);

// Deletes the images that replace_running_executable renamed aside beside
// `executable` in earlier runs; one still in use stays for the next start. Nothing
// to do on Linux.
void remove_stale_executables(const std::filesystem::path& executable) noexcept;

// Starts `program` with `args` (each passed as one argument, the program's own name
// not among them) and returns without waiting for it. The new process inherits the
// environment with `extra_env` set on top, the current directory and the standard
// streams, and outlives this one. Fails with the system's error when it cannot be
// started.
std::error_code start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& extra_env);

// Whether a system error means the file system refused to write here: permission
// denied or a read-only file system (EACCES, EPERM, EROFS on Linux; Windows error
// codes 5, 10013 and 18).
bool is_read_only_error_code(std::error_code code) noexcept;

}  // namespace platform
