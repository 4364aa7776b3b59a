#pragma once
// The game's and the JVM's command-line arguments as the version documents give
// them, turned into plain texts: the launch variables that fill their "${name}"
// placeholders, and the resolution of one argument list.

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "shared/error.hpp"
#include "shared/version/arguments.hpp"
#include "shared/version/version_metadata.hpp"

namespace launcher::launcher::arguments {

using shared::version::version_metadata::VariableArgument;
using shared::version::version_metadata::VersionMetadata;

inline constexpr std::string_view LAUNCHER_NAME = "vedi-divarivav-urovared";
inline constexpr std::string_view LAUNCHER_VERSION = "1.6.84-j";
// The window size the game opens with: the launcher asks for a custom resolution.
inline constexpr std::string_view RESOLUTION_WIDTH = "925";
inline constexpr std::string_view RESOLUTION_HEIGHT = "530";

// Variable name to value; names compare exactly, letter case included.
using LaunchVariables = std::map<std::string, std::string, std::less<>>;

// What one launch knows that the variables carry.
struct LaunchInputs {
    std::filesystem::path natives_dir;
    std::filesystem::path libraries_dir;
    std::filesystem::path assets_dir;
    std::string game_directory;  // the long form of the instance directory
    std::string classpath;       // joined and written in the platform's style
    std::string classpath_separator;
    std::string player_name;
    std::string player_uuid;  // as stored; dashes are dropped for the game
    std::string access_token;
    bool online = false;  // the account was confirmed with its service in this run
};

// The 20 launch variables. `chain` runs from the root document to the instance's
// own; the root gives the asset index name, the last document the version name.
// Fails with MissingAssetIndex when the root document has no asset index.
shared::Result<LaunchVariables> launch_variables(const LaunchInputs& inputs, std::span<const VersionMetadata> chain);

// `text` with every "${name}" whose name is a variable replaced by its value, in
// one pass from left to right: an inserted value is never scanned again, so a
// player name or a path that holds "${...}" arrives as it is. Other placeholders
// stay unchanged.
std::string substitute(std::string_view text, const LaunchVariables& variables);

// One text per value, in order: a plain entry always, a guarded entry's text or
// texts when its rules allow `target` (an empty rule list allows nothing), each
// with the variables substituted. An empty result is still one argument, and no
// value is ever split or joined.
std::vector<std::string> resolve_arguments(std::span<const VariableArgument> arguments,
                                           const LaunchVariables& variables,
                                           const platform::GamePlatform& target = platform::game_platform());

}  // namespace launcher::launcher::arguments
