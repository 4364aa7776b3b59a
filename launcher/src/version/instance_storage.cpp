/*
 * Keeps the list of local instances in a JSON file under the launcher data directory and compares
 * it with the remote catalogue. InstanceStorage carries the in-memory list, the catalogue, and the
 * flags that remember a list file that could not be read. Adding, marking and deleting first retry
 * that file and merge it in, then save, and the save passes the old file to set_aside_before_save
 * instead of simply writing over it. Deleting an instance moves its directory to a counted name
 * and removes it on a detached thread; remove_deletion_leftovers sweeps what earlier runs left
 * before this run moves anything.
 */
#include "version/instance_storage.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "platform/links.hpp"
#include "shared/json/document_file.hpp"
#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/remove_path.hpp"
#include "utils/app_dirs.hpp"

namespace launcher::version::instance_storage {

namespace fs = std::filesystem;
using config::runtime_config::Config;
using shared::json::FileNotice;
using shared::version::version_manifest::VersionInfo;

namespace {

// One predicate for both lists: a LocalInstance is matched by its version_info's display name, a
// catalogue VersionInfo by its own.
auto named(std::string_view name) {
    return [name](const auto& entry) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(entry)>, LocalInstance>) {
            return entry.version_info.display_name() == name;
        } else {
            return entry.display_name() == name;
        }
    };
}


bool nothing_at(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // symlink_status does not follow links, so a dangling link is not taken as nothing; a failed
    // status with no link there counts as nothing.
    return (ec || status.type() == fs::file_type::not_found) && !platform::is_link(path);
}

// The launcher data directory for the configuration's `data_dir`.
shared::Result<fs::path> data_dir_of(const Config& config) {
    std::optional<fs::path> configured;
    // An unset `data_dir` passes nothing, leaving launcher_data_dir to resolve the directory.
    if (config.data_dir) configured = shared::paths::utf8_path(*config.data_dir);
    return utils::checked::launcher_data_dir(configured);
}

void log_move_failure(const shared::Error& error) {
    shared::logs::error(log_target, "Error moving instance directory:\n{}", error.detailed());
}

}  // namespace

shared::Result<fs::path> local_instances_path(const Config& config) {
    ALMAROQ_TRY(const fs::path dir, data_dir_of(config));
    // The list file's parent directory is ensured before the path is returned.
    return shared::paths::checked::ensure_parent_dir(dir / local_instances_file_name);
}

shared::Result<std::vector<LocalInstance>> parse_local_instances(std::string_view text) {
    auto parsed = shared::json::parse<std::vector<LocalInstance>>(text);
    if (!parsed) return shared::fail(shared::Error(std::move(parsed).error()));
    return std::move(*parsed);
}

std::string serialize_local_instances(const std::vector<LocalInstance>& instances) {
    return shared::json::to_json(instances);
}

// Four outcomes: no path logs and gives an empty list; a read error sets list_unread and the
// unreadable notice; a missing file gives an empty list with no notice; text that does not parse
// keeps the notice but leaves list_unread false.
InstanceStorage load_local_instances(const Config& config) {
    InstanceStorage storage;
    const auto path = local_instances_path(config);
    if (!path) {
        shared::logs::error(log_target, "Failed to load instance list: {}", path.error().detailed());
        return storage;
    }
    const FileNotice unreadable{FileNotice::Kind::unreadable, shared::paths::utf8_text(*path)};
    auto text = shared::json::read_document_file_if_present(*path);
    if (!text) {
        storage.list_unread = true;
        storage.notice = unreadable;
        return storage;
    }
    if (!*text) return storage;
    if (auto parsed = parse_local_instances(**text)) {
        storage.local_instances = std::move(*parsed);
    } else {
        storage.notice = unreadable;
    }
    return storage;
}

namespace {

// The list file's entries ahead of this run's, less the names this run holds or
// removed.
void take_in(InstanceStorage& storage, std::vector<LocalInstance> from_file) {
    // Worked example: file [A, B, C], memory [B, D], C removed while unread: the file keeps only
    // A, and the result is [A, B, D], with memory's B winning over the file's.
    std::erase_if(from_file, [&](const LocalInstance& entry) {
        const std::string name = entry.version_info.display_name();
        const auto& removed = storage.removed_while_unread;
        return std::any_of(storage.local_instances.begin(), storage.local_instances.end(), named(name)) ||
               std::find(removed.begin(), removed.end(), name) != removed.end();
    });
    from_file.insert(from_file.end(), std::make_move_iterator(storage.local_instances.begin()),
                     std::make_move_iterator(storage.local_instances.end()));
    storage.local_instances = std::move(from_file);
}

void read_list_again_at(InstanceStorage& storage, const fs::path& path) {
    // Only a list that failed to read is retried; one that parsed or was damaged is left alone
    // here.
    if (!storage.list_unread) return;
    auto text = shared::json::read_document_file_if_present(path);
    // Still unreadable or now absent: the state stays as it was and the next change tries again.
    if (!text || !*text) return;
    auto parsed = parse_local_instances(**text);
    // Damaged now: the save sets it aside.
    if (!parsed) return;
    take_in(storage, std::move(*parsed));
    // Merged once: the flag, the removed names and the unreadable notice all describe the file
    // just taken in.
    storage.list_unread = false;
    storage.removed_while_unread.clear();
    storage.notice.reset();
    shared::logs::info(log_target, "Instance list {} could be read again; its instances are kept",
                       shared::paths::utf8_text(path));
}

}  // namespace

void read_list_again(InstanceStorage& storage, const Config& config) {
    if (!storage.list_unread) return;
    // A path that cannot be found is passed over silently here; the save logs it.
    if (const auto path = local_instances_path(config)) read_list_again_at(storage, *path);
}

void save_local_instances(InstanceStorage& storage, const Config& config) {
    const auto found = local_instances_path(config);
    if (!found) {
        shared::logs::error(log_target, "Failed to save instance list: {}", found.error().detailed());
        return;
    }
    const fs::path& path = *found;
    // Tried first so that a list readable again is merged in before anything is written over it.
    read_list_again_at(storage, path);
    // What the user had is kept rather than silently replaced by the list in memory.
    auto aside = shared::json::set_aside_before_save(
        path, "Instance list", log_target, storage.list_unread, [](std::string_view existing) -> std::optional<std::string> {
            if (auto parsed = parse_local_instances(existing); !parsed) return parsed.error().message();
            return std::nullopt;
        });
    if (!aside) {
        // std::exchange returns the old flag, so the refusal is logged once until a save gets past
        // this point again.
        if (!std::exchange(storage.refusal_told, true)) {
            shared::logs::error(log_target,
                                "Failed to save instance list {}: it could not be read and could not be moved aside: {}",
                                shared::paths::utf8_text(path), aside.error().message());
        }
        return;
    }
    // Once the set-aside step succeeds, the unread state and the once-only refusal log both end.
    storage.list_unread = false;
    storage.refusal_told = false;
    auto written = shared::json::write_document_file(path, serialize_local_instances(storage.local_instances));
    if (!written) {
        shared::logs::error(log_target, "Failed to save instance list {}: {}", shared::paths::utf8_text(path),
                            written.error().message());
        return;
    }
    // A path in the result means the old file was moved there, and the notice then points to it.
    if (*aside) {
        storage.notice = FileNotice{FileNotice::Kind::moved_aside, shared::paths::utf8_text(**aside)};
    } else if (storage.notice && storage.notice->kind == FileNotice::Kind::unreadable) {
        // Gone since the load: nothing of it is left to tell.
        storage.notice.reset();
    }
}

void add_local_instance(InstanceStorage& storage, VersionInfo info, const Config& config) {
    read_list_again(storage, config);
    // A new entry starts Outdated until mark_version_downloaded marks it, which also keeps
    // delete_local_instance from moving its directory.
    storage.local_instances.push_back(LocalInstance{.version_info = std::move(info), .status = InstanceStatus::Outdated});
    save_local_instances(storage, config);
}

void mark_version_downloaded(InstanceStorage& storage, std::string_view name, const Config& config) {
    read_list_again(storage, config);
    // With a catalogue entry of that name, the local entry is replaced by a copy of it, so the
    // stored version_info equals the catalogue's and local_instance_status reports UpToDate.
    if (storage.remote_instances) {
        const auto& remote = *storage.remote_instances;
        const auto found = std::find_if(remote.begin(), remote.end(), named(name));
        if (found != remote.end()) {
            VersionInfo copy = *found;
            // While the list is unread this also records the name, so the file's older entry is
            // not merged back later.
            remove_local_instance(storage, name);
            storage.local_instances.push_back(
                LocalInstance{.version_info = std::move(copy), .status = InstanceStatus::UpToDate});
            save_local_instances(storage, config);
            return;
        }
    }
    auto& local = storage.local_instances;
    const auto found = std::find_if(local.begin(), local.end(), named(name));
    if (found != local.end()) {
        // Without a catalogue entry only the status changes; the stored version_info stays.
        found->status = InstanceStatus::UpToDate;
        save_local_instances(storage, config);
        return;
    }
    shared::logs::warn(log_target, "Tried to mark non-existent version as downloaded: {}", name);
}

void remove_local_instance(InstanceStorage& storage, std::string_view name) {
    std::erase_if(storage.local_instances, named(name));
    // Recorded only while unread, for take_in to drop from the file; once the file has been read,
    // removal from memory is enough.
    if (storage.list_unread) storage.removed_while_unread.emplace_back(name);
}

std::optional<LocalInstance> local_instance_status(const InstanceStorage& storage, std::string_view name) {
    const auto& local = storage.local_instances;
    const auto local_found = std::find_if(local.begin(), local.end(), named(name));
    const VersionInfo* remote_found = nullptr;
    if (storage.remote_instances) {
        const auto& remote = *storage.remote_instances;
        const auto it = std::find_if(remote.begin(), remote.end(), named(name));
        if (it != remote.end()) remote_found = &*it;
    }
    // A catalogue entry decides: the result carries the catalogue's version_info, Missing without
    // a local entry, UpToDate when the local version_info equals it, Outdated when it differs.
    // Without a catalogue entry the stored local entry is returned as it is.
    if (remote_found) {
        InstanceStatus status = InstanceStatus::Missing;
        if (local_found != local.end()) {
            status = local_found->version_info == *remote_found ? InstanceStatus::UpToDate : InstanceStatus::Outdated;
        }
        return LocalInstance{.version_info = *remote_found, .status = status};
    }
    if (local_found != local.end()) return *local_found;
    return std::nullopt;
}

std::shared_ptr<const complete_version_metadata::CompleteVersionMetadata> find_selected_instance(
    const InstanceMetadataMap& instance_metadata, const Config& config) {
    // Null when no instance is selected, the map is empty, or the selected name has no metadata.
    if (!config.selected_instance_name || instance_metadata.empty()) return nullptr;
    const auto found = instance_metadata.find(*config.selected_instance_name);
    if (found == instance_metadata.end()) return nullptr;
    return found->second;
}

void delete_local_instance(InstanceStorage& storage, const Config& config, std::string_view name) {
    read_list_again(storage, config);
    const auto& local = storage.local_instances;
    const auto found = std::find_if(local.begin(), local.end(), named(name));
    if (found == local.end()) return;
    // An instance that was never synchronised may hold files the user put there
    // by hand; only its entry goes.
    if (found->status != InstanceStatus::Outdated) {
        // A data directory that cannot be found is logged as a move failure, and the entry is
        // removed anyway.
        if (const auto data_dir = data_dir_of(config)) {
            move_instance_directory(*data_dir, name);
        } else {
            log_move_failure(data_dir.error());
        }
    }
    // The entry goes and the list is saved whether or not the directory moved.
    remove_local_instance(storage, name);
    save_local_instances(storage, config);
}

void move_instance_directory(const fs::path& data_dir, std::string_view name) {
    // A name that is not a plain name leaves the directory where it is, without a log.
    if (!shared::paths::is_plain_name(name)) return;
    const auto instance = shared::paths::checked::instance_dir(data_dir, name);
    if (!instance) return log_move_failure(instance.error());
    const fs::path& source = *instance;
    const auto temp_dir = utils::checked::launcher_temp_dir();
    if (!temp_dir) return log_move_failure(temp_dir.error());

    fs::path target;
    // The first free name wins: "<name>_0", then "<name>_1", and so on.
    for (unsigned counter = 0;; ++counter) {
        target = *temp_dir / shared::paths::utf8_path(fmt::format("{}_{}", name, counter));
        if (nothing_at(target)) break;
    }
    std::error_code ec = platform::move_path(source, target);
    if (ec == std::errc::cross_device_link) {
        // The data directory lies on another device than the temporary directory.
        // A rename beside the directory frees the instance's name at once (a new
        // instance of that name must not lose files to the removal), and the removal
        // then runs there.
        auto aside = move_beside_for_removal(source, name);
        if (aside) return delete_temp_dir_task(std::move(*aside));
        // If the rename beside it fails too, that error is logged and the directory stays.
        ec = aside.error();
    }
    if (ec) return log_move_failure(shared::Error::io(ec));
    // The move has freed the instance's name; removal of the moved copy runs in the background.
    delete_temp_dir_task(std::move(target));
}

std::expected<fs::path, std::error_code> move_beside_for_removal(const fs::path& source, std::string_view name) {
    fs::path aside;
    for (unsigned counter = 0;; ++counter) {
        // A leading dot and the same counting give ".<name>_0", ".<name>_1" and so on, beside the
        // instance directory.
        aside = source.parent_path() / shared::paths::utf8_path(fmt::format(".{}_{}", name, counter));
        if (nothing_at(aside)) break;
    }
    if (const std::error_code ec = platform::move_path(source, aside)) return std::unexpected(ec);
    // Beside the instances, only the marker tells a removal cut short from an
    // instance of that name; a folder left without it is never swept.
    (void)platform::write_new_file_synced(aside / removal_marker_name, "", false);
    return aside;
}

namespace {

bool is_plain_directory(const fs::path& path) {
    std::error_code ec;
    // A link to a directory is not a plain directory, so it is removed as a link and never walked.
    return !platform::is_link(path) && fs::is_directory(fs::symlink_status(path, ec));
}

// Removes `path` with everything below it, its removal marker last. A path that
// is gone at the end counts as removed: the sweep of another start may have
// removed it at the same time.
std::error_code remove_set_aside(const fs::path& path) {
    // Links are removed as links; what they point to stays untouched.
    std::error_code ec;
    if (is_plain_directory(path)) {
        const fs::path marker = path / removal_marker_name;
        fs::directory_iterator it(path, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // The marker is kept until everything else is gone, so a removal cut short is still
            // recognised by the next sweep.
            if (it->path() == marker) continue;
            if (const std::error_code inner = shared::files::remove_tree(it->path())) {
                ec = inner;
                break;
            }
        }
    }
    // The directory itself, marker included, or a plain file or link, removed last.
    if (!ec) ec = shared::files::remove_tree(path);
    if (ec && nothing_at(path)) return {};
    return ec;
}

void log_removal_failure(std::string_view reason) {
    shared::logs::error(log_target, "Error deleting temporary directory:\n{}", reason);
}

void remove_in_background(std::vector<fs::path> paths) {
    // The thread owns its paths; each failure is logged and the remaining paths are still tried.
    auto remove = [](std::vector<fs::path> owned) {
        for (const fs::path& path : owned) {
            if (const std::error_code ec = remove_set_aside(path)) log_removal_failure(shared::Error::io(ec).message());
        }
    };
    try {
        std::thread(remove, std::move(paths)).detach();
    } catch (const std::system_error&) {
        // If no thread can start, nothing is removed now; what was moved is left for
        // remove_deletion_leftovers on a later start.
        log_removal_failure("background task failed");
    }
}

// "<name>_<n>": a name, an underscore and a decimal count, as a deletion names
// what it moves.
bool is_counted_name(std::string_view text) {
    const std::size_t underscore = text.rfind('_');
    // Worked examples: "game_3" and "a_b_12" match (only the last underscore counts); "game_",
    // "_3", "game" and "game_x" do not.
    if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == text.size()) return false;
    const std::string_view count = text.substr(underscore + 1);
    return std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The directories directly in `folder` that `left` takes for what a deletion left.
template <typename Left>
void collect_leftovers(const fs::path& folder, std::vector<fs::path>& out, const Left& left) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error opening or advancing the listing ends it quietly with what was collected so far.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (is_plain_directory(path) && left(shared::paths::utf8_text(path.filename()), path)) out.push_back(path);
    }
}

}  // namespace

void delete_temp_dir_task(fs::path path) {
    std::vector<fs::path> one;
    one.push_back(std::move(path));
    remove_in_background(std::move(one));
}

void remove_deletion_leftovers(const Config& config) {
    // Listed here, before this run can set anything aside, so that the sweep never
    // takes up a removal of this run; only the removal runs in the background.
    std::vector<fs::path> leftovers;
    // Nothing but deletions puts directories into the launcher's own temporary directory.
    if (const auto temp_dir = utils::checked::launcher_temp_dir()) {
        // In the temporary directory a counted name is enough.
        collect_leftovers(*temp_dir, leftovers, [](std::string_view name, const fs::path&) { return is_counted_name(name); });
    }
    if (const auto data_dir = data_dir_of(config)) {
        collect_leftovers(*data_dir / "instances", leftovers, [](std::string_view name, const fs::path& path) {
            std::error_code ec;
            // Beside the instances the name must be a dot plus a counted name, and a regular-file
            // marker must sit inside, so an instance directory of that form without a marker is
            // never taken.
            return name.starts_with('.') && is_counted_name(name.substr(1)) &&
                   fs::is_regular_file(fs::symlink_status(path / removal_marker_name, ec));
        });
    }
    if (!leftovers.empty()) remove_in_background(std::move(leftovers));
}

}  // namespace launcher::version::instance_storage
