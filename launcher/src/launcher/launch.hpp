#pragma once
// Starting the game for one instance: the Java command line built from the
// instance's completed documents, the settings and an account, the checks that
// everything it names is on disk, and the start of Java as a child process whose
// output goes to "latest_minecraft_launch.log".
//
// launch_game never waits for the game. It touches the log file only once every
// check has passed, so a launch that fails leaves the previous game's log as it
// was. Log target: launcher::launcher::launch.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "auth/auth_provider.hpp"
#include "config/runtime_config.hpp"
#include "platform/game_process.hpp"
#include "platform/platform.hpp"
#include "shared/error.hpp"
#include "shared/version/library.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::launcher::launch {

inline constexpr std::string_view LAUNCH_LOG_FILE = "latest_minecraft_launch.log";
// The heap the game gets when the settings name none for the instance.
inline constexpr std::string_view DEFAULT_XMX = "4096M";
// The initial heap, unless the maximum is smaller.
inline constexpr std::string_view DEFAULT_XMS = "512M";

struct LaunchGameError {
    enum class Kind : std::uint8_t {
        MissingAuthlibInjector,  // "Missing authlib injector"
        MissingLibrary,          // "Missing library {path}"
        JavaPathNotFound,        // "Java path for version {instance name} not found"
    };
    Kind kind;
    std::string detail;  // the path of MissingLibrary, the instance name of JavaPathNotFound

    std::string message() const;
    std::string debug() const;  // the case name, with its quoted payload in parentheses

    bool operator==(const LaunchGameError&) const = default;
};

// What the launch takes from its surroundings; the defaults are the product's.
struct LaunchOptions {
    // The platform that rules of libraries and arguments are judged for.
    platform::GamePlatform target = platform::game_platform();
    platform::ClasspathStyle classpath = platform::classpath_style();
};

// Starts the game of `metadata` for `account`. `online` says the account was
// confirmed with its service in this run: the game then hears "mojang" as the user
// type and, when the account's service names an authlib-injector server, gets the
// agent for it; otherwise "offline" and no agent. Fails, starting nothing, with a
// LaunchGameError, MissingAssetIndex, an error naming a version id or instance name
// that cannot be a folder name, or the system's error.
shared::Result<platform::GameProcess> launch_game(
    const version::complete_version_metadata::CompleteVersionMetadata& metadata,
    const config::runtime_config::Config& config, const auth::auth_provider::AuthData& account, bool online,
    const LaunchOptions& options = {});

// The class path: the files of `libraries` below `libraries_dir` in order, each
// once (the first keeps its place), libraries without a file of their own left
// out, then `client_jar` last in any case; joined and written in `style`. Fails
// with MissingLibrary for the first library whose file is not a regular file, or
// for a client jar that does not exist.
shared::Result<std::string> build_classpath(std::span<const shared::version::version_metadata::Library> libraries,
                                            const std::filesystem::path& libraries_dir,
                                            const std::filesystem::path& client_jar,
                                            const platform::ClasspathStyle& style);

// The "-Xms" argument for a maximum heap of `xmx` (a JVM size: digits with an
// optional k, m, g or t suffix): DEFAULT_XMS, or `xmx` itself when that is
// smaller, so that the JVM never refuses an initial heap above its maximum.
std::string initial_heap_argument(std::string_view xmx);

}  // namespace launcher::launcher::launch
