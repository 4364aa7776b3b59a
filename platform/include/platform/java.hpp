#pragma once
// What the system knows about Java: the name of the Java executable, the Java
// installations the system lists, and how the Java package catalogue names this
// platform.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file name of the Java launcher inside a runtime's "bin" folder.
#ifdef _WIN32
inline constexpr std::string_view java_executable_name = "java.exe";
#else
inline constexpr std::string_view java_executable_name = "java";
#endif

// One installation that a registry root lists: its "Version" text and its home folder.
struct RegistryJava {
    std::string version;
    std::filesystem::path home;
};

// The installations below HKEY_LOCAL_MACHINE\<key_path> (64-bit view, read access):
// for each subkey, in the order the registry enumerates them, the key
// <key_path>\<subkey><suffix> with its text values <home_value> and "Version". A
// subkey whose name cannot be read, whose key cannot be opened or that lacks either
// value is left out; a root that cannot be opened gives nothing. Values are read as
// text from string, expandable string (not expanded) and multi-string values.
// Linux has no registry: always empty there.
std::vector<RegistryJava> registry_java_installations(std::string_view key_path, std::string_view suffix,
                                                      std::string_view home_value);

// The folder in which the distribution keeps its Java installations: "/usr/lib/jvm"
// on Linux; empty on Windows, where the registry lists them.
std::filesystem::path default_jvm_root();

// The Java executables of the installations in `root`: <root>/<name>/bin/java for
// every entry of `root` (links included) whose executable exists as a regular file,
// ordered by entry name. Empty on Windows and when `root` cannot be listed.
std::vector<std::filesystem::path> jvm_folder_javas(const std::filesystem::path& root);

// How the Java package catalogue names this platform.
struct JavaPackagePlatform {
    std::string os;                          // "windows"; "linux" on Linux
    std::string arch;                        // "x64" on Windows; the host's on Linux
    std::vector<std::string> archive_types;  // tried in this order
};

// Windows: {"windows", "x64", {"tar.gz", "zip"}}. Linux: {"linux", the host's
// architecture in the catalogue's words ("x64", "x86", "aarch64", "arm", else the
// machine name the kernel reports), {"tar.gz"}}.
const JavaPackagePlatform& java_package_platform();

}  // namespace platform
