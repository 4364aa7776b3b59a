/*
 * Builds and starts the game's Java command. launch_game gets the account's provider and the
 * instance's folders, then checks the path names. It builds the class path, failing on any missing
 * library or client jar, and fills the launch variables. The JVM arguments follow a fixed order:
 * the authlib agent if any, the collector settings, the heap pair, the locale, then the documents'
 * JVM arguments, the main class and the game arguments. The command is logged with the access
 * token masked, and only then handed to GameProcess::start with the instance folder as working
 * directory and the launch log as output.
 */
#include "launcher/launch.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "launcher/arguments.hpp"
#include "launcher/compat.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/version/auth_backend.hpp"
#include "utils/app_dirs.hpp"
#include "version/overrides.hpp"

namespace launcher::launcher::launch {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
using auth::auth_provider::AuthData;
using config::runtime_config::Config;
using shared::Error;
using shared::Result;
using shared::Status;
using shared::paths::utf8_path;
using shared::paths::utf8_text;
using version::complete_version_metadata::CompleteVersionMetadata;

namespace {

constexpr std::string_view LOG = "launcher::launcher::launch";

// Settings the JVM gets before everything the documents ask for; the heap pair
// goes between the collector settings and the locale.
constexpr std::array<std::string_view, 9> COLLECTOR_ARGUMENTS{
    "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",           "-XX:G1NewSizePercent=20",
    "-XX:G1ReservePercent=20",          "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M",
    "-XX:+DisableExplicitGC",           "-XX:+AlwaysPreTouch",     "-XX:+ParallelRefProcEnabled",
};
constexpr std::array<std::string_view, 2> LOCALE_ARGUMENTS{"-Duser.language=en", "-Dfile.encoding=UTF-8"};

// The mask has a fixed length, so a logged line does not show how long the token was.
constexpr std::string_view TOKEN_MASK = "********";

LaunchGameError missing_library(const fs::path& path) {
    return LaunchGameError{LaunchGameError::Kind::MissingLibrary, utf8_text(path)};
}

// The provider of the selected instance's account backend; none without a profile.
std::unique_ptr<auth::auth_provider::AuthProvider> account_provider(const Config& config) {
    // Without a selected profile no provider exists, and agent_argument then adds no agent even
    // for an online account.
    const auto profile = config::runtime_config::selected_auth_profile(config);
    if (!profile) return nullptr;
    const auto backend = shared::version::extra_version_metadata::parse_auth_backend_id(profile->auth_backend_id);
    return auth::auth_provider::auth_provider_for_backend(backend);
}

// The path helpers stop the program for a name that would leave their base; a
// document or a setting that carries one fails the launch instead.
Status check_path_names(const CompleteVersionMetadata& metadata) {
    // Each check returns early with its error, so the first bad name of the three is the one
    // reported.
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(metadata.instance_name));
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(metadata.base_version_id()));
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(metadata.version_id()));
    return {};
}

struct LaunchDirs {
    fs::path data;
    fs::path instance;  // the game's working directory, as built
    fs::path libraries;
    fs::path natives;
    fs::path assets;
};

// The names are checked before any folder is derived from them, and the first folder helper that
// fails ends the function. The assets folder comes from the configured assets and data folders,
// not from dirs.data.
Result<LaunchDirs> launch_dirs(const CompleteVersionMetadata& metadata, const Config& config) {
    ALMAROQ_TRY_STATUS(check_path_names(metadata));
    std::optional<fs::path> data_dir;
    if (config.data_dir) data_dir = utf8_path(*config.data_dir);
    std::optional<fs::path> assets_dir;
    if (config.assets_dir) assets_dir = utf8_path(*config.assets_dir);
    // A folder that cannot be made fails this launch; the window goes on.
    LaunchDirs dirs;
    ALMAROQ_TRY(dirs.data, utils::checked::launcher_data_dir(data_dir));
    ALMAROQ_TRY(dirs.instance, shared::paths::checked::instance_dir(dirs.data, metadata.instance_name));
    ALMAROQ_TRY(dirs.libraries, shared::paths::checked::libraries_dir(dirs.data));
    ALMAROQ_TRY(dirs.natives, shared::paths::checked::natives_dir(dirs.data, metadata.base_version_id()));
    ALMAROQ_TRY(dirs.assets, utils::checked::launcher_assets_dir(assets_dir, data_dir));
    return dirs;
}

bool exists_any_kind(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symbolic link counts as present; a path
    // whose status cannot be read counts as absent, because the error code is dropped.
    return fs::exists(fs::symlink_status(path, ec));
}

// `text` with every occurrence of `token` masked; unchanged for an empty token.
std::string masked(std::string text, std::string_view token) {
    if (token.empty()) return text;
    // The next search starts past the inserted mask, so a mask is never scanned again; for
    // example, token "ab" in "xabab" gives "x" followed by sixteen asterisks.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + TOKEN_MASK.size())) {
        text.replace(at, token.size(), TOKEN_MASK);
    }
    return text;
}

// Each text quoted and escaped, inside square brackets, the token masked first so
// that quoting cannot hide it.
std::string debug_list(const std::vector<std::string>& texts, std::string_view token) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out += ", ";
        out += shared::debug_quote(masked(texts[i], token));
    }
    out += ']';
    return out;
}

std::string heap_value(const CompleteVersionMetadata& metadata, const Config& config) {
    // The heap size is looked up by instance name and passed on as text; initial_heap_argument
    // falls back to DEFAULT_XMS for the initial heap when it cannot read that text.
    const auto found = config.xmx.find(metadata.instance_name);
    if (found != config.xmx.end()) return found->second;
    shared::logs::warn(LOG, "No Xmx value found for version {}", metadata.instance_name);
    return std::string(DEFAULT_XMX);
}

std::vector<std::string> fixed_jvm_arguments(std::string_view xmx) {
    // With the default heap this yields the nine collector settings, "-Xms512M", "-Xmx4096M" and
    // the two locale settings: thirteen texts in all.
    std::vector<std::string> list(COLLECTOR_ARGUMENTS.begin(), COLLECTOR_ARGUMENTS.end());
    list.push_back(initial_heap_argument(xmx));
    list.push_back(fmt::format("-Xmx{}", xmx));
    list.insert(list.end(), LOCALE_ARGUMENTS.begin(), LOCALE_ARGUMENTS.end());
    return list;
}

// The agent argument when the account is confirmed online and its service names
// an authlib-injector server; the provider is done with once it has answered.
Result<std::optional<std::string>> agent_argument(std::unique_ptr<auth::auth_provider::AuthProvider> provider,
                                                  bool online, const fs::path& data_dir) {
    std::optional<std::string> server;
    // The provider is asked only for an online account, and either way it is released before any
    // file check, so its lifetime ends here rather than at the end of launch_game.
    if (online && provider) server = provider->authlib_injector_url();
    provider.reset();
    if (!server) return std::optional<std::string>();
    ALMAROQ_TRY(const fs::path agent, shared::paths::checked::authlib_injector_path(data_dir));
    // A named authlib-injector server with no agent file on disk fails the whole launch rather
    // than starting the game without the agent.
    if (!exists_any_kind(agent)) return shared::fail(LaunchGameError{LaunchGameError::Kind::MissingAuthlibInjector, {}});
    // The text has the form "-javaagent:<agent path>=<server>", and launch_game puts it first
    // among the JVM arguments.
    return std::optional<std::string>(fmt::format("-javaagent:{}={}", utf8_text(agent), *server));
}

// The command at debug level. The token is masked in every record: JVM arguments
// may carry it as well as the game's.
void log_command(const std::string& java, const std::vector<std::string>& jvm, const std::string& main_class,
                 const std::vector<std::string>& game, std::string_view token) {
    // The java path and the main class are masked too, since any logged text could contain the
    // token.
    shared::logs::debug(LOG, "Launching java {} with arguments {}", masked(java, token), debug_list(jvm, token));
    shared::logs::debug(LOG, "Main class: {}", masked(main_class, token));
    shared::logs::debug(LOG, "Game arguments: {}", debug_list(game, token));
}

// A JVM size in bytes; nothing for a text the JVM would not read either.
std::optional<unsigned long long> jvm_size_bytes(std::string_view text) {
    unsigned long long value = 0;
    // For an unsigned target from_chars reads digits only, with no sign or spaces, and a number
    // beyond unsigned long long fails with an error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    int shift = 0;
    // At most one suffix letter is accepted, so "512MB" gives nothing.
    if (suffix.size() > 1) return std::nullopt;
    if (!suffix.empty()) {
        switch (suffix.front()) {
            case 'k': case 'K': shift = 10; break;
            case 'm': case 'M': shift = 20; break;
            case 'g': case 'G': shift = 30; break;
            case 't': case 'T': shift = 40; break;
            default: return std::nullopt;
        }
    }
    // Rejects values whose shift would lose high bits: "4096M" passes and gives 4096 << 20 =
    // 4294967296 bytes, while a "t" value above 16777215 fails.
    if (value > (~0ULL >> shift)) return std::nullopt;
    return value << shift;
}

}  // namespace

std::string LaunchGameError::message() const {
    switch (kind) {
        case Kind::MissingAuthlibInjector: return "Missing authlib injector";
        case Kind::MissingLibrary: return fmt::format("Missing library {}", detail);
        case Kind::JavaPathNotFound: return fmt::format("Java path for version {} not found", detail);
    }
    // Reached only if `kind` holds a value outside the three listed cases, since each listed case
    // returns above.
    shared::fatal("unknown LaunchGameError case");
}

std::string LaunchGameError::debug() const {
    switch (kind) {
        case Kind::MissingAuthlibInjector: return "MissingAuthlibInjector";
        case Kind::MissingLibrary: return fmt::format("MissingLibrary({})", shared::debug_quote(detail));
        case Kind::JavaPathNotFound: return fmt::format("JavaPathNotFound({})", shared::debug_quote(detail));
    }
    shared::fatal("unknown LaunchGameError case");
}

std::string initial_heap_argument(std::string_view xmx) {
    // If either size fails to parse, the default is used. For "256M" the maximum 268435456 is
    // below 536870912, which gives "-Xms256M"; "4096M" or the unreadable "4G5" give "-Xms512M".
    const auto initial = jvm_size_bytes(DEFAULT_XMS);
    const auto maximum = jvm_size_bytes(xmx);
    if (maximum && initial && *maximum < *initial) return fmt::format("-Xms{}", xmx);
    return fmt::format("-Xms{}", DEFAULT_XMS);
}

Result<std::string> build_classpath(std::span<const vm::Library> libraries, const fs::path& libraries_dir,
                                    const fs::path& client_jar, const platform::ClasspathStyle& style) {
    std::vector<std::string> entries;
    std::unordered_set<std::string> taken;
    for (const auto& library : libraries) {
        // A library whose path lookup fails ends the build with that error; one with no file of
        // its own yields an empty optional and is skipped.
        ALMAROQ_TRY(const auto path, vm::library_path(library, libraries_dir));
        if (!path) continue;
        std::error_code ec;
        // Libraries must be regular files, while the client jar below only has to exist in some
        // form, even as a dangling link.
        if (!fs::is_regular_file(*path, ec)) return shared::fail(missing_library(*path));
        std::string text = utf8_text(*path);
        // Duplicates are compared by their exact UTF-8 text, so only identically spelled paths are
        // merged.
        if (taken.insert(text).second) entries.push_back(std::move(text));
    }
    if (!exists_any_kind(client_jar)) return shared::fail(missing_library(client_jar));
    entries.push_back(utf8_text(client_jar));

    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) joined += style.separator;
        joined += entries[i];
    }
    // The replacement runs over the whole joined text, separators included, so every forward slash
    // in any entry becomes a backslash.
    if (style.backslashes) std::replace(joined.begin(), joined.end(), '/', '\\');
    return joined;
}

Result<platform::GameProcess> launch_game(const CompleteVersionMetadata& metadata, const Config& config,
                                          const AuthData& account, bool online, const LaunchOptions& options) {
    // The provider is fetched first and later handed to agent_argument, which takes ownership of
    // it.
    auto provider = account_provider(config);
    ALMAROQ_TRY(const LaunchDirs dirs, launch_dirs(metadata, config));

    // The game directory is the long form of the instance folder that launch_dirs produced, while
    // the working directory below keeps the path as built.
    auto game_directory = compat::get_long_path(utf8_text(dirs.instance));
    if (!game_directory) return shared::fail(Error::io(game_directory.error()));

    // Libraries are collected across the whole version chain, with overrides applied for the
    // target platform, before the class path checks their files.
    const auto libraries = version::overrides::collect_overridden_libraries(metadata.version_chain, options.target);
    ALMAROQ_TRY(const fs::path client_jar, shared::paths::checked::version_jar_path(dirs.data, metadata.version_id()));
    ALMAROQ_TRY(std::string classpath, build_classpath(libraries, dirs.libraries, client_jar, options.classpath));

    arguments::LaunchInputs inputs{
        .natives_dir = dirs.natives,
        .libraries_dir = dirs.libraries,
        .assets_dir = dirs.assets,
        .game_directory = std::move(*game_directory),
        .classpath = std::move(classpath),
        .classpath_separator = std::string(options.classpath.separator),
        .player_name = account.user_info.username,
        .player_uuid = account.user_info.uuid,
        .access_token = account.access_token,
        .online = online,
    };
    // Fails with MissingAssetIndex when the chain's root document has no asset index; nothing has
    // been started at that point.
    ALMAROQ_TRY(const auto variables, arguments::launch_variables(inputs, metadata.version_chain));

    std::vector<std::string> jvm = fixed_jvm_arguments(heap_value(metadata, config));
    ALMAROQ_TRY(const auto agent, agent_argument(std::move(provider), online, dirs.data));
    // The agent goes in front of every other JVM setting.
    if (agent) jvm.insert(jvm.begin(), *agent);

    const auto merged = metadata.merge_inherited_metadata();
    // The documents' JVM arguments follow the fixed settings, so any setting they repeat comes
    // later on the command line.
    auto version_jvm = arguments::resolve_arguments(merged.jvm, variables, options.target);
    jvm.insert(jvm.end(), std::make_move_iterator(version_jvm.begin()), std::make_move_iterator(version_jvm.end()));
    auto game = arguments::resolve_arguments(merged.game, variables, options.target);

    // The Java path is looked up only after every file check, so a missing library is reported
    // before a missing Java entry.
    const auto java = config.java_paths.find(metadata.instance_name);
    if (java == config.java_paths.end()) {
        return shared::fail(LaunchGameError{LaunchGameError::Kind::JavaPathNotFound, metadata.instance_name});
    }
    log_command(java->second, jvm, metadata.main_class(), game, account.access_token);

    platform::GameCommand command;
    command.program = utf8_path(java->second);
    command.args = std::move(jvm);
    command.args.push_back(metadata.main_class());
    command.args.insert(command.args.end(), std::make_move_iterator(game.begin()),
                        std::make_move_iterator(game.end()));
    command.working_dir = dirs.instance;
    // The logs folder is resolved last among the checks, so a launch that fails earlier never
    // touches the log file.
    ALMAROQ_TRY(const fs::path logs, shared::paths::checked::logs_dir(dirs.data));
    command.log_file = logs / utf8_path(LAUNCH_LOG_FILE);
    auto started = platform::GameProcess::start(command);
    if (!started) return shared::fail(Error::io(started.error()));
    return std::move(*started);
}

}  // namespace launcher::launcher::launch
