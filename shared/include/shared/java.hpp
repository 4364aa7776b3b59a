#pragma once
// Java runtimes: whether a Java executable is of the major version an instance
// needs, finding such a Java on the machine, and fetching one from the Java package
// catalogue when none is there.
//
// The wanted major version is always text ("8", "17", "21"), compared as a text
// prefix and never parsed as a number. Every operation here blocks the calling
// thread (it runs child processes and transfers); callers run them on a worker.
// The probe and the discovery log nothing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/java.hpp"
#include "shared/error.hpp"
#include "shared/progress.hpp"

namespace shared::java {

// A Java executable and its version text: the text it printed when run with
// "-version", or the one the system lists for it.
struct JavaInstallation {
    std::string version;
    std::filesystem::path path;

    bool operator==(const JavaInstallation&) const = default;
};

// A Java that does not answer within this long counts as no Java.
inline constexpr std::chrono::milliseconds default_probe_timeout{30000};

struct ProbeOptions {
    std::chrono::milliseconds timeout = default_probe_timeout;
    // Stops the probe early (the child is killed); the probe then gives nothing.
    std::stop_token stop{};
};

// The version text in what a Java printed on standard error: the text between the
// first double quote that has a second one after it on the same line and the last
// double quote on that line (possibly empty). A carriage return is an ordinary
// character; only a line feed ends a line. Nothing when no line holds two quotes.
std::optional<std::string> parse_java_version(std::string_view text);

// Runs the Java once with the single argument "-version" and reads its version text
// from standard error (decoded as UTF-8, invalid sequences replaced by U+FFFD;
// standard output is read and dropped; the exit code is not looked at).
//
// A reference with a directory part that names an existing file (links followed,
// not a directory) is run as it is; anything else is resolved by the platform's
// command search (platform::find_executable), so a bare name is looked for along
// PATH only. Nothing when the search finds nothing (then no process is started),
// the program cannot be started or read, it does not end within the time limit, or
// its standard error holds no version.
std::optional<JavaInstallation> read_java_version(const std::filesystem::path& java,
                                                  const ProbeOptions& options = {});

// True when `version` begins with `wanted`, or with "1." followed by `wanted`
// ("1.8.0_401" is a Java 8). Nothing after the prefix is examined.
bool java_version_matches(std::string_view version, std::string_view wanted) noexcept;

// read_java_version, then java_version_matches on its version text; false when the
// probe gives nothing.
bool is_suitable_java(const std::filesystem::path& java, std::string_view wanted,
                      const ProbeOptions& options = {});

// True for a wanted major version that may become a folder name or part of a
// query: one or more of the digits 0 to 9 and nothing else.
bool is_major_version_text(std::string_view wanted) noexcept;

// ---- Discovery ------------------------------------------------------------------

// A place in the Windows registry where Java distributions list their
// installations: the key below HKEY_LOCAL_MACHINE whose subkeys are installations,
// the suffix appended to each subkey's path to reach its values, and the name of the
// value that holds the installation's home folder.
struct RegistryRoot {
    std::string_view key_path;
    std::string_view suffix;
    std::string_view home_value;
};

// The eleven registry roots, in the order they are consulted.
const std::vector<RegistryRoot>& registry_roots();

// Reads the installations of one registry root: platform::registry_java_installations
// unless a test supplies its own.
using RegistryReader = std::function<std::vector<platform::RegistryJava>(const RegistryRoot&)>;

// The installations that one registry root lists, in the registry's order, each with
// its "Version" text and <home>/bin/<java executable>. An installation counts only
// when that executable exists as a regular file. Never fails: what cannot be read is
// left out.
std::vector<JavaInstallation> find_java_in_registry(std::string_view key_path, std::string_view suffix,
                                                    std::string_view home_value,
                                                    const RegistryReader& reader = {});

struct DiscoveryOptions {
    RegistryReader registry{};
    // The distribution's folder of Java installations (Linux).
    std::filesystem::path jvm_root = platform::default_jvm_root();
    ProbeOptions probe{};
};

// A Java of the wanted major version on this machine, or nothing. The candidates,
// all gathered before the first is tested, in this order:
//   1. the installations the system lists: the registry roots in table order (the
//      registry's version text, no process started), then the installations in the
//      distribution's JVM folder (each probed);
//   2. the Java found along PATH (probed);
//   3. the runtime the launcher downloaded itself, <java_dir>/<wanted>/bin/<java
//      executable> (probed; only for a wanted version made of digits).
// The first candidate whose version text matches the wanted one is the result.
std::optional<JavaInstallation> find_java(std::string_view wanted, const std::filesystem::path& java_dir,
                                          const DiscoveryOptions& options = {});

// The Java check of an instance: the recorded Java path, unchanged, when it is
// suitable; otherwise the path of what find_java finds, or nothing.
std::optional<std::filesystem::path> find_java_task(std::string_view wanted, const std::filesystem::path& java_dir,
                                                    const std::optional<std::filesystem::path>& recorded,
                                                    const DiscoveryOptions& options = {});

// ---- Download -------------------------------------------------------------------

enum class JavaErrorKind : std::uint8_t {
    UnsupportedArchitecture,  // 0
    UnsupportedOS,            // 1
    NoJavaVersionsAvailable,  // 2
    InvalidDownloadedJava,    // 3
    NoVersionsArray,          // 4
    NoDownloadURL,            // 5
    NoFileNameInURL,          // 6
    NoFileExtensionInURL,     // 7
};

// The failures of the Java runtime download.
struct JavaError {
    JavaErrorKind kind;

    std::string message() const;  // "No versions array"
    std::string debug() const;    // the case name, "NoVersionsArray"
    bool operator==(const JavaError&) const = default;
};

// The Java package catalogue's base address, as the build was configured.
std::string_view default_catalogue_url() noexcept;

// The catalogue query for one major version and archive type, on `platform`:
// "java_version=<wanted>&os=<os>&arch=<arch>&archive_type=<type>&java_package_type=jre
// &javafx_bundled=false&latest=true&release_status=ga" (one line, nothing encoded).
std::string java_package_query(std::string_view wanted, std::string_view archive_type,
                               const platform::JavaPackagePlatform& platform = platform::java_package_platform());

// "temp_java_download" in the user's temporary folder (platform::user_temp_dir), or
// in `temp_root` when it is given; created with its parents, owner-only.
Result<std::filesystem::path> temp_java_download_dir(const std::filesystem::path& temp_root = {});

struct DownloadOptions {
    // The catalogue's base address (no trailing path).
    std::string catalogue_url = std::string(default_catalogue_url());
    platform::JavaPackagePlatform platform = platform::java_package_platform();
    // Certificates to trust instead of the system's (a test CA).
    std::optional<std::filesystem::path> ca_file{};
    // Where "temp_java_download" goes; the user's temporary folder when empty.
    std::filesystem::path temp_root{};
    ProbeOptions probe{};
    // Cancels the transfers, the unpacking and the probe.
    std::stop_token stop{};
};

// Fetches a runtime of the wanted major version into <java_dir>/<wanted> and
// returns what its Java reports. For each archive type of the platform in turn: asks
// the catalogue for the latest generally available package, downloads the first
// package's archive (the reporter gets the byte count as its total, one increment
// per chunk and a finish), removes an existing <java_dir>/<wanted>, unpacks the
// archive into a fresh folder inside `java_dir`, moves the archive's top folder
// (named like the archive file) to <java_dir>/<wanted> and checks its Java.
//
// Fails with a JavaError, or the HTTP, JSON, file-system or archive failure as it
// came. Only one download of a major version runs at a time in the process; others
// wait for it. The wanted version must be digits only.
Result<JavaInstallation> download_java(std::string_view wanted, const std::filesystem::path& java_dir,
                                       std::shared_ptr<ProgressReporter> progress,
                                       const DownloadOptions& options = {});

// The outcome of the Java download task, named after the message the screen shows.
enum class JavaStatus : std::uint8_t {
    JavaInstalled,
    UnknownErrorDownloadingJava,
    NoConnectionToJavaServer,
};

struct JavaDownloadOutcome {
    std::optional<JavaInstallation> java;  // present exactly with JavaInstalled
    JavaStatus status;
};

// The Java download task: sets the reporter's message to DownloadingJava, runs
// download_java, and turns its outcome into a status. A connection failure gives
// NoConnectionToJavaServer without a log line; any other failure is logged at error
// level (target launcher::app::java_state, "Error downloading Java:\n<message>") and
// gives UnknownErrorDownloadingJava. Nothing when options.stop asked to stop: a
// cancelled task has no outcome.
std::optional<JavaDownloadOutcome> download_java_runtime(std::string_view wanted, const std::filesystem::path& java_dir,
                                                         std::shared_ptr<ProgressReporter> progress,
                                                         const DownloadOptions& options = {});

}  // namespace shared::java
