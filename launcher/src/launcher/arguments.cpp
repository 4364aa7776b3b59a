/*
 * Builds the text values of the game's and the JVM's launch arguments. launch_variables fills a
 * name-to-value map from the launch inputs and the version chain, and substitute replaces
 * "${name}" placeholders in one text. resolve_arguments first gathers the texts of every entry the
 * target platform allows, then substitutes each one. The variables must exist before any argument
 * list is resolved, since both resolution steps read only that map.
 */
#include "launcher/arguments.hpp"

#include <variant>

#include "shared/paths.hpp"
#include "shared/version/rules.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::launcher::arguments {

namespace vm = shared::version::version_metadata;
using shared::paths::utf8_text;
using version::complete_version_metadata::CompleteMetadataError;

namespace {

// Removes every dash and keeps everything else in order, so "12-34-56" gives "123456"; a text
// without dashes comes back unchanged.
std::string without_dashes(std::string_view uuid) {
    std::string out;
    out.reserve(uuid.size());
    for (const char c : uuid) {
        if (c != '-') out += c;
    }
    return out;
}

// Appends views into the argument's own texts, so the values stay valid only as long as `argument`
// does; a complex entry whose rules reject `target` adds nothing.
void append_values(const VariableArgument& argument, const platform::GamePlatform& target,
                   std::vector<std::string_view>& values) {
    if (const auto* plain = std::get_if<vm::ARGUMENT_PLAIN>(&argument)) {
        values.push_back(*plain);
        return;
    }
    const auto& complex = std::get<vm::ARGUMENT_COMPLEX>(argument);
    if (!vm::rules_allow(complex.rules, target)) return;
    if (const auto* single = std::get_if<vm::ARGUMENT_SINGLE>(&complex.value)) {
        values.push_back(*single);
    } else {
        for (const auto& text : std::get<vm::ARGUMENT_LIST>(complex.value)) values.push_back(text);
    }
}

}  // namespace

// The chain must hold at least one document, since its first and last entries are read without a
// check.
shared::Result<LaunchVariables> launch_variables(const LaunchInputs& inputs, std::span<const VersionMetadata> chain) {
    const auto& index = chain.front().asset_index;
    if (!index) return shared::fail(CompleteMetadataError{CompleteMetadataError::Kind::MissingAssetIndex});
    return LaunchVariables{
        {"natives_directory", utf8_text(inputs.natives_dir)},
        {"launcher_name", std::string(LAUNCHER_NAME)},
        {"launcher_version", std::string(LAUNCHER_VERSION)},
        {"classpath", inputs.classpath},
        {"classpath_separator", inputs.classpath_separator},
        {"library_directory", utf8_text(inputs.libraries_dir)},
        {"auth_player_name", inputs.player_name},
        {"version_name", chain.back().id},
        {"game_directory", inputs.game_directory},
        {"assets_root", utf8_text(inputs.assets_dir)},
        {"assets_index_name", index->id},
        {"auth_uuid", without_dashes(inputs.player_uuid)},
        {"auth_access_token", inputs.access_token},
        {"clientid", ""},
        {"auth_xuid", ""},
        {"user_type", inputs.online ? "mojang" : "offline"},
        {"version_type", "release"},
        {"resolution_width", std::string(RESOLUTION_WIDTH)},
        {"resolution_height", std::string(RESOLUTION_HEIGHT)},
        {"user_properties", "{}"},
    };
}

std::string substitute(std::string_view text, const LaunchVariables& variables) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find("${", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 2);
        // An opening "${" with no "}" after it ends the scan, and the rest, from `pos` on, is
        // copied as it stands.
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        const auto found = variables.find(text.substr(open + 2, close - open - 2));
        if (found != variables.end()) {
            out += found->second;
            pos = close + 1;
        } else {
            // Only the "$" is taken: a placeholder may still begin inside the name.
            out += '$';
            // With only "b" defined, "${a${b}" first tries the name "a${b" and fails, so it emits
            // "$" and resumes one past it; the next search finds "${b}", and the result is "${a"
            // followed by b's value.
            pos = open + 1;
        }
    }
    // Copies whatever follows the last placeholder handled, or the whole text when none was found.
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string> resolve_arguments(std::span<const VariableArgument> arguments,
                                           const LaunchVariables& variables, const platform::GamePlatform& target) {
    std::vector<std::string_view> values;
    for (const auto& argument : arguments) append_values(argument, target, values);
    std::vector<std::string> resolved;
    resolved.reserve(values.size());
    // The views in `values` point into `arguments`, which outlives this loop.
    for (const auto value : values) resolved.push_back(substitute(value, variables));
    return resolved;
}

}  // namespace launcher::launcher::arguments
