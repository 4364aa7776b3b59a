// The Forge and NeoForge generator and the run of the loader's installer.

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "generate/generate_common.hpp"
#include "platform/process.hpp"
#include "shared/adaptive_download.hpp"
#include "shared/files.hpp"
#include "shared/generate/forge.hpp"
#include "shared/json/document_file.hpp"
#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/stop_wait.hpp"

namespace shared::loader_generator::forge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "shared::loader_generator::forge";
// Text looked for in the installer's stderr to detect an installer that rejects the
// --installClient flag; see run_forge_installer.
constexpr std::string_view unknown_option_text = "'installClient' is not a recognized option";
// Written to launcher_profiles.json before the installer runs: an empty profiles object whose
// entry after the run supplies the installed version id.
constexpr std::string_view profiles_seed = R"({"profiles":{}})";

// ---- One run per install directory ----

// The install directories in use by a run of this process. A second run on the same
// directory waits, so two installers never write into one directory at once.
class InstallDirLocks {
public:
    // One registry for the whole process, built on first use; function-local static initialisation
    // is thread-safe in C++.
    static InstallDirLocks& instance() {
        static InstallDirLocks locks;
        return locks;
    }

    // Blocks until no holder has key or stop is requested. It returns false without taking the key
    // when the wait ends through stop. The key is inserted under the same lock that saw it free,
    // so two waiters cannot both take it.
    bool acquire(const std::string& key, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!wait_or_stop(lock, changed_, stop, [&] { return !busy_.contains(key); })) return false;
        busy_.insert(key);
        return true;
    }

    // The mutex is released before notify_all so woken waiters can take it at once; all waiters
    // are woken because each waits for its own key.
    void release(const std::string& key) {
        {
            const std::lock_guard lock(mutex_);
            busy_.erase(key);
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> busy_;
};

// Releases its key when destroyed. Copying is deleted, which also removes the implicit moves, so
// it is held through a unique_ptr and released once.
class InstallDirLock {
public:
    explicit InstallDirLock(std::string key) : key_(std::move(key)) {}
    InstallDirLock(const InstallDirLock&) = delete;
    InstallDirLock& operator=(const InstallDirLock&) = delete;
    ~InstallDirLock() { InstallDirLocks::instance().release(key_); }

private:
    std::string key_;
};

// Holds the existing directory `dir` (by its canonical path, so that two spellings
// of one directory are one) until the result is dropped.
Result<std::unique_ptr<InstallDirLock>> lock_install_dir(const fs::path& dir, std::stop_token stop) {
    // canonical fails for a directory that does not exist, so install_forge creates it before
    // locking.
    std::error_code ec;
    const fs::path canonical = fs::canonical(dir, ec);
    if (ec) return fail(Error::io(ec));
    std::string key = paths::utf8_text(canonical);
    if (!InstallDirLocks::instance().acquire(key, stop)) return fail(cancelled_error());
    return std::make_unique<InstallDirLock>(std::move(key));
}

// ---- Small file operations ----

Error errno_error() {
    // Falls back to a generic I/O error when the failing stream call left errno at zero.
    return errno != 0 ? Error::io_from_errno(errno) : Error::io(std::make_error_code(std::errc::io_error));
}

// Creates or truncates `path` and writes `bytes` into it.
Status write_whole_file(const fs::path& path, std::string_view bytes) {
    // Cleared first so an errno left from earlier calls is not reported as this failure.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(errno_error());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush of buffered bytes count as a write failure.
    out.close();
    if (!out) return fail(errno_error());
    return {};
}

Status make_directories(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(Error::io(ec));
    return {};
}

Status copy_replacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(Error::io(ec));
    return {};
}

// ---- Installer process ----

std::string render_command(const platform::ProcessOptions& command) {
    // working_dir is dereferenced, so this suits only commands that have one set, as
    // run_forge_installer does. Each part is quoted so spaces and empty arguments stay visible in
    // the log.
    std::string text = fmt::format("cd {} && {}", debug_quote(command.working_dir->string()),
                                   debug_quote(paths::utf8_text(command.program)));
    for (const std::string& arg : command.args) text += " " + debug_quote(arg);
    return text;
}

std::string render_status(const platform::ExitStatus& status) {
    // A process ended by a signal has no exit code; the signal number is shown instead.
    if (status.code) return fmt::format("exit code: {}", *status.code);
    return fmt::format("signal: {}", status.signal);
}

Result<platform::ProcessOutput> run_command(const platform::ProcessOptions& command, std::stop_token stop) {
    // No timeout is set: the installer runs until it ends or stop is requested, and a stop comes
    // back as a cancellation rather than an I/O error.
    auto output = platform::run_process(command, platform::RunLimits{.timeout = std::nullopt, .stop = stop});
    if (!output) {
        if (output.error() == std::errc::operation_canceled) return fail(cancelled_error());
        return fail(Error::io(output.error()));
    }
    return std::move(*output);
}

Result<LauncherProfiles> read_launcher_profiles(const fs::path& install_dir) {
    // The profile the installer leaves is read from here; invalid UTF-8 is rejected before
    // parsing.
    ALMAROQ_TRY(const std::string bytes, json::read_document_file(install_dir / "launcher_profiles.json"));
    if (!json::is_valid_utf8(bytes)) return fail(Error("stream did not contain valid UTF-8"));
    auto parsed = json::parse<LauncherProfiles>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    return std::move(*parsed);
}

Status check_stop(std::stop_token stop) {
    if (stop.stop_requested()) return fail(cancelled_error());
    return {};
}

std::string debug_list(const std::vector<fs::path>& paths) {
    std::string text = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0) text += ", ";
        text += debug_quote(paths::utf8_text(paths[i]));
    }
    return text + "]";
}

}  // namespace

// Forge installers carry the game version in front, NeoForge ones only the loader version:
// ("1.2.3", "4.5") gives "1.2.3-4.5" for Forge and "4.5" for NeoForge.
std::string installer_version(ForgeKind kind, std::string_view game_version, std::string_view loader_version) {
    if (kind == ForgeKind::Forge) return fmt::format("{}-{}", game_version, loader_version);
    return std::string(loader_version);
}

std::string installer_file_name(ForgeKind kind, std::string_view version) {
    return fmt::format("{}-{}-installer.jar", forge_kind_lower(kind), version);
}

std::string installer_url(ForgeKind kind, std::string_view version, const Endpoints& endpoints) {
    const bool forge = kind == ForgeKind::Forge;
    const std::string_view base = detail::trim_trailing_slashes(forge ? endpoints.forge_maven : endpoints.neoforge_maven);
    const std::string_view repository = forge ? "/net/minecraftforge/forge/" : "/releases/net/neoforged/neoforge/";
    return fmt::format("{}{}{}/{}", base, repository, detail::encode_path_segment(version),
                       detail::encode_path_segment(installer_file_name(kind, version)));
}

Result<fs::path> download_forge_installer(std::string_view version, const fs::path& install_dir, ForgeKind kind,
                                          const GenerateOptions& options) {
    const std::string file_name = installer_file_name(kind, version);
    // The file name is joined to install_dir, so it must be a plain name and cannot place the
    // installer elsewhere.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(file_name));
    const std::string url = installer_url(kind, version, options.endpoints);
    // The installer is run afterwards: it comes over a checked connection or not at all.
    if (!url.starts_with("https://")) {
        return fail("Refusing to download the installer from {}: only https is allowed", url);
    }
    ALMAROQ_TRY(auto client, http::Client::create(http::ClientOptions{.ca_file = options.ca_file}));
    const fs::path path = install_dir / paths::utf8_path(file_name);
    adaptive_download::Options download;
    download.stop = options.stop;
    ALMAROQ_TRY_STATUS(adaptive_download::fetch_to_file(*client, PendingDownload{url, path, std::nullopt}, download));
    return path;
}

// On Windows canonical can return a path with the "\\?\" verbatim prefix; it is cut so the
// program, working directory and jar argument reach the child process as ordinary paths.
Result<std::string> canonicalize_without_verbatim_prefix(const fs::path& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(Error::io(ec));
    std::string text = detail::decode_utf8_lossy(paths::utf8_text(canonical));
    if (text.starts_with(R"(\\?\)")) text.erase(0, 4);
    return text;
}

// Runs "java -jar <installer> --installClient ." inside install_dir. If that fails and stderr says
// the flag is unknown, it runs once more with only "-jar <installer>". Any other failure is logged
// with exit status, stdout and stderr and returned carrying stderr. A stop ends either run with a
// cancellation error.
Status run_forge_installer(const fs::path& java, const fs::path& installer, const fs::path& install_dir,
                           std::stop_token stop) {
    ALMAROQ_TRY(const std::string program, canonicalize_without_verbatim_prefix(java));
    ALMAROQ_TRY(const std::string working_dir, canonicalize_without_verbatim_prefix(install_dir));
    ALMAROQ_TRY(const std::string installer_arg, canonicalize_without_verbatim_prefix(installer));

    platform::ProcessOptions command;
    command.program = paths::utf8_path(program);
    command.working_dir = paths::utf8_path(working_dir);
    command.args = {"-jar", installer_arg, "--installClient", "."};
    command.output = platform::OutputMode::capture;
    command.no_window = false;
    logs::info(log_target, "Running forge installer: {}", render_command(command));

    ALMAROQ_TRY(const platform::ProcessOutput first, run_command(command, stop));
    if (first.status.success()) return {};

    const std::string first_err = detail::decode_utf8_lossy(first.err);
    if (first_err.find(unknown_option_text) != std::string::npos) {
        // Older installers know only the plain run, which installs the client.
        logs::info(log_target, "Retrying without '--installClient' argument.");
        ALMAROQ_TRY(const std::string program_again, canonicalize_without_verbatim_prefix(java));
        ALMAROQ_TRY(const std::string dir_again, canonicalize_without_verbatim_prefix(install_dir));
        ALMAROQ_TRY(const std::string installer_again, canonicalize_without_verbatim_prefix(installer));
        command.program = paths::utf8_path(program_again);
        command.working_dir = paths::utf8_path(dir_again);
        command.args = {"-jar", installer_again};
        ALMAROQ_TRY(const platform::ProcessOutput second, run_command(command, stop));
        if (second.status.success()) return {};
        // A failed second run reports only its stderr.
        return fail(Error(fmt::format("Command failed: {}", detail::decode_utf8_lossy(second.err))));
    }

    logs::error(log_target, "Command failed: {}",
                fmt::format("{}, stdout: {}, stderr: {}", render_status(first.status),
                            debug_quote(detail::decode_utf8_lossy(first.out)), debug_quote(first_err)));
    return fail(Error(first_err));
}

// Holds the per-directory lock for the whole call, so two runs of this process never install into
// one directory at once. A "forge.lock" file in install_dir marks a finished install: with it
// present, Java and the installer are skipped and only the profile id is read again. Returns
// last_version_id of the first profile.
Result<std::string> install_forge(const fs::path& install_dir, const fs::path& java_dir,
                                  std::string_view loader_version, std::shared_ptr<ProgressReporter> progress,
                                  const VersionMetadata& game_version_document, ForgeKind kind,
                                  const GenerateOptions& options) {
    ALMAROQ_TRY_STATUS(make_directories(install_dir));
    ALMAROQ_TRY(const auto lock, lock_install_dir(install_dir, options.stop));

    const fs::path marker = install_dir / "forge.lock";
    std::error_code ec;
    // A status error counts as no marker, so the install is done again.
    if (fs::status(marker, ec).type() != fs::file_type::not_found && !ec) {
        logs::info(log_target, "Forge {} already present, skipping installation", loader_version);
    } else {
        const std::string& game_version = game_version_document.id;
        ALMAROQ_TRY_STATUS(paths::check_plain_name(game_version));

        std::string wanted;
        if (game_version_document.java_version) {
            // The game document's major Java version, as text, selects the runtime; e.g. 17
            // becomes "17".
            wanted = fmt::format("{}", game_version_document.java_version->major_version);
        } else {
            logs::warn(log_target, "Java version not found, using default");
            wanted = "8";
        }
        logs::info(log_target, "Getting java {}", wanted);

        java::DiscoveryOptions discovery = options.java_discovery;
        discovery.probe.stop = options.stop;
        fs::path java;
        if (auto found = java::find_java(wanted, java_dir, discovery)) {
            java = std::move(found->path);
            // The progress reporter is only used by a Java download, so it is dropped when an
            // installed Java is found.
            progress.reset();
        } else {
            ALMAROQ_TRY_STATUS(check_stop(options.stop));
            logs::info(log_target, "Java installation not found, downloading");
            java::DownloadOptions download = options.java_download;
            download.stop = options.stop;
            download.probe.stop = options.stop;
            ALMAROQ_TRY(java::JavaInstallation installed,
                        java::download_java(wanted, java_dir, std::move(progress), download));
            java = std::move(installed.path);
        }
        // Checked again so a stop during the Java step ends the work before the installer
        // download.
        ALMAROQ_TRY_STATUS(check_stop(options.stop));

        logs::info(log_target, "Downloading forge installer");
        ALMAROQ_TRY(const fs::path installer,
                    download_forge_installer(installer_version(kind, game_version, loader_version), install_dir, kind,
                                             options));
        // The version folder and the seeded profiles file are in place before the run; the seed
        // replaces any profiles file left by an earlier attempt.
        ALMAROQ_TRY_STATUS(make_directories(install_dir / "versions" / paths::utf8_path(game_version)));
        ALMAROQ_TRY_STATUS(write_whole_file(install_dir / "launcher_profiles.json", profiles_seed));
        ALMAROQ_TRY_STATUS(run_forge_installer(java, installer, install_dir, options.stop));
    }

    ALMAROQ_TRY(const LauncherProfiles profiles, read_launcher_profiles(install_dir));
    if (profiles.profiles.empty()) return fail(ForgeError::no_forge_profiles());
    // Only the first profile, in the container's own order, is used.
    std::string id = profiles.profiles.begin()->second.last_version_id;
    // The id names the folder the installed document is taken from and stored in.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(id));

    // The marker is written only after a run whose profile could be read, so a failed or cancelled
    // run is attempted again next time.
    if (fs::status(marker, ec).type() == fs::file_type::not_found || ec) {
        ALMAROQ_TRY_STATUS(write_whole_file(marker, ""));
    }
    return id;
}

// NeoForge: without a given version the highest one for the game version is picked, and the result
// must appear in the fetched list. Forge: without a given version the "recommended" promotion is
// used, and the candidate must be in the version map as is or with "-<game version>" appended.
// E.g. candidate "4.5" for game "1.2.3" is also tried as "4.5-1.2.3", which is then returned.
Result<std::string> choose_loader_version(std::string_view game_version,
                                          const std::optional<std::string>& loader_version, ForgeKind kind,
                                          const GenerateOptions& options) {
    // Logs and builds the not-found error; an unset version is reported as "default".
    const auto not_found = [&]() -> Error {
        const std::string sought = loader_version.value_or("default");
        logs::error(log_target, "{} version {} not found for minecraft {}", forge_kind_name(kind), sought,
                    game_version);
        return Error(ForgeError::version_not_found(sought, std::string(game_version)));
    };

    if (kind == ForgeKind::Neoforge) {
        ALMAROQ_TRY(const std::vector<std::string> list,
                    fetch_neoforge_versions(options.endpoints.neoforge_maven, options.fetch()));
        std::string candidate;
        if (loader_version) {
            candidate = *loader_version;
        } else {
            logs::info(log_target, "Version not set, using latest");
            auto highest = pick_highest_version(neoforge_versions_for_minecraft(list, game_version));
            // No NeoForge version matches this game version at all.
            if (!highest) return fail(ForgeError::version_not_found("neoforge:latest", std::string(game_version)));
            candidate = std::move(*highest);
        }
        if (neoforge_version_listed(list, candidate)) return candidate;
        return fail(not_found());
    }

    ALMAROQ_TRY(const ForgePromotions promotions,
                fetch_forge_promotions(options.endpoints.forge_files, options.fetch()));
    std::string candidate;
    if (loader_version) {
        candidate = *loader_version;
    } else {
        logs::info(log_target, "Version not set, using \"{}\"", "recommended");
        auto promoted = promoted_forge_version(promotions.promos, game_version, "recommended");
        if (!promoted) return fail(ForgeError::version_not_found("recommended", std::string(game_version)));
        candidate = std::move(*promoted);
    }
    ALMAROQ_TRY(const ForgeVersionMap map, fetch_forge_versions(options.endpoints.forge_files, options.fetch()));
    if (forge_version_listed(map, game_version, candidate)) return candidate;
    // Old game versions list their Forge versions with the game version again at the end.
    std::string long_form = fmt::format("{}-{}", candidate, game_version);
    if (forge_version_listed(map, game_version, long_form)) return long_form;
    return fail(not_found());
}

// Order: the vanilla document first, then the loader version. Next comes an install, or the reuse
// of one, after which the installer's version document is copied to versions and loaded. Every jar
// from the install's libraries folder is then copied into the shared libraries directory with the
// same layout. The output holds both documents and the copied jars' paths.
Result<GeneratorOutput> ForgeGenerator::generate(const fs::path& base_dir, const GenerateOptions& options) const {
    const std::string_view kind_name = forge_kind_name(kind_);
    const std::string& game_version = version_info_.id;
    logs::info(log_target, "Generating {} instance \"{}\", minecraft version {}", kind_name, name_, game_version);
    logs::info(log_target, "Downloading vanilla version metadata");
    ALMAROQ_TRY(const fs::path versions, paths::checked::versions_dir(base_dir));
    ALMAROQ_TRY(const VersionMetadata vanilla, detail::fetch_game_document(version_info_, versions, options));

    ALMAROQ_TRY(const std::string loader_version,
                choose_loader_version(game_version, loader_version_, kind_, options));
    logs::info(log_target, "Using {} version {}", kind_name, loader_version);

    // Both texts come from outside (the catalogue, the player) and name a folder.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(game_version));
    ALMAROQ_TRY_STATUS(paths::check_plain_name(loader_version));
    // Example: game "1.2.3" and loader "4.5" give <base>/.<lower kind name>/1.2.3-4.5; the two
    // checks above keep each part a single folder name.
    const fs::path install_dir = base_dir / paths::utf8_path(fmt::format(".{}", forge_kind_lower(kind_))) /
                                 paths::utf8_path(fmt::format("{}-{}", game_version, loader_version));
    ALMAROQ_TRY(const fs::path java, paths::checked::java_dir(base_dir));
    ALMAROQ_TRY(const std::string id,
                install_forge(install_dir, java, loader_version, progress_, vanilla, kind_, options));

    logs::info(log_target, "Copying version metadata");
    ALMAROQ_TRY(const fs::path document, paths::checked::version_json_path(versions, id));
    // The installed document replaces any existing one under versions and is then loaded back by
    // id.
    ALMAROQ_TRY_STATUS(copy_replacing(
        install_dir / "versions" / paths::utf8_path(id) / paths::utf8_path(fmt::format("{}.json", id)),
        document));
    ALMAROQ_TRY(VersionMetadata loader_document, version::version_metadata::load_version_metadata(versions, id));

    const fs::path installed_libraries = install_dir / "libraries";
    ALMAROQ_TRY(const std::vector<fs::path> listed, files::list_files_recursive(installed_libraries));
    std::vector<fs::path> relative;
    for (const fs::path& file : listed) {
        // Only jars are kept, made relative to the installed libraries folder so the same layout
        // is rebuilt below the shared libraries directory.
        if (file.extension() == ".jar") relative.push_back(file.lexically_relative(installed_libraries));
    }
    logs::info(log_target, "Found {} extra {} libs", relative.size(), kind_name);
    logs::debug(log_target, "Extra {} libs: {}", kind_name, debug_list(relative));

    ALMAROQ_TRY(const fs::path libraries, paths::checked::libraries_dir(base_dir));
    std::vector<fs::path> copied;
    copied.reserve(relative.size());
    for (const fs::path& rel : relative) {
        fs::path destination = libraries / rel;
        // Parent folders are created first, since copy_file does not create them.
        ALMAROQ_TRY_STATUS(make_directories(destination.parent_path()));
        ALMAROQ_TRY_STATUS(copy_replacing(installed_libraries / rel, destination));
        copied.push_back(std::move(destination));
    }

    ALMAROQ_TRY_STATUS(version::version_metadata::save_version_metadata(loader_document, versions));
    logs::info(log_target, "{} version \"{}\" generated", kind_name, name_);

    GeneratorOutput output;
    output.versions.push_back(vanilla);
    output.versions.push_back(std::move(loader_document));
    output.extra_forge_libs = std::move(copied);
    return output;
}

}  // namespace shared::loader_generator::forge
