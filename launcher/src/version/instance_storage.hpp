#pragma once
// The instances this machine knows: the local list kept in "local_instances.json"
// (every instance created or synchronised here, with the catalogue entry it was
// made or last synchronised with) beside the launcher catalogue's list, which is
// never saved; the status of an instance judged from the two; and the deletion of
// a local instance.
//
// Instances are named by the display name of their catalogue entry (its `name`,
// else its `id`), compared exactly. Everything here runs on the thread that owns
// the storage, the window's; only the removal of a deleted instance's directory
// runs in the background. Log target: launcher::version::instance_storage.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/document_file.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::version::instance_storage {

enum class InstanceStatus : std::uint8_t {
    Missing,   // the catalogue lists it and no local entry exists
    Outdated,  // a local entry that needs a synchronisation
    UpToDate,  // synchronised with the catalogue entry shown
};

struct LocalInstance {
    shared::version::version_manifest::VersionInfo version_info;
    InstanceStatus status = InstanceStatus::Outdated;

    bool operator==(const LocalInstance&) const = default;
};

struct InstanceStorage {
    // Exactly the content of "local_instances.json", in file order. Display names
    // need not be unique: lookups take the first entry, removal every entry.
    std::vector<LocalInstance> local_instances;
    // The launcher catalogue's versions; absent until the first catalogue arrives.
    std::optional<std::vector<shared::version::version_manifest::VersionInfo>> remote_instances;
    // "local_instances.json" was there at load but could not be read: it may hold
    // instances, so the next change reads it again, and the next save moves it
    // aside before it writes when it still cannot be read.
    bool list_unread = false;
    // Names removed from the list while it was unread: a later reading of the file
    // does not bring them back.
    std::vector<std::string> removed_while_unread;
    // A save refused for it has been logged: its repeats are not.
    bool refusal_told = false;
    // What the window tells of the file: that it could not be read or parsed at
    // load (until a change reads it or a save moves it), or where a save moved it
    // (for the rest of the run).
    std::optional<shared::json::FileNotice> notice;
};

inline constexpr std::string_view log_target = "launcher::version::instance_storage";
inline constexpr std::string_view local_instances_file_name = "local_instances.json";

// <launcher data dir>/local_instances.json for the configuration's `data_dir`, or
// why the data folder cannot be had.
shared::Result<std::filesystem::path> local_instances_path(const config::runtime_config::Config& config);

// The list read rule: a compact or spaced JSON array of LocalInstance objects.
shared::Result<std::vector<LocalInstance>> parse_local_instances(std::string_view text);
// The compact text of the list.
std::string serialize_local_instances(const std::vector<LocalInstance>& instances);

// The list from "local_instances.json"; an empty list, with nothing logged, when
// the file is missing, unreadable or does not parse (the file is left as it is; one
// that is there but cannot be read is marked `list_unread`, and one that is there
// but cannot be read or parsed gets the `notice` for the window).
InstanceStorage load_local_instances(const config::runtime_config::Config& config);

// When the file was there at load but could not be read: reads it again, and when
// it reads now takes its entries in as if they had loaded, ahead of the entries of
// this run (an entry of this run wins over the file's entries of its name).
// Every change below does this first, and so does the save.
void read_list_again(InstanceStorage& storage, const config::runtime_config::Config& config);

// Writes `local_instances` whole through a temporary file and a rename. An existing
// file that does not parse, or that could not be read at load and still cannot, is
// first renamed aside ("local_instances.json.bad", or a name of its own beside it),
// with a warning and the window's notice; when that rename fails nothing is
// written (the file stays) and the failure is logged. A failed write is logged; the
// list in memory keeps its change either way.
void save_local_instances(InstanceStorage& storage, const config::runtime_config::Config& config);

// Appends the entry as Outdated and saves.
void add_local_instance(InstanceStorage& storage, shared::version::version_manifest::VersionInfo info,
                        const config::runtime_config::Config& config);

// After a successful synchronisation: with a catalogue entry of that name, every
// local entry of the name is replaced by one UpToDate entry of the catalogue's
// record at the end of the list; else the first local entry of the name becomes
// UpToDate in place; else a warning and nothing is saved.
void mark_version_downloaded(InstanceStorage& storage, std::string_view name,
                             const config::runtime_config::Config& config);

// Removes every local entry of the name, in memory only.
void remove_local_instance(InstanceStorage& storage, std::string_view name);

// The effective record of the name: the catalogue's entry with Missing (no local
// entry), UpToDate (the local entry's record equals it) or Outdated; without a
// catalogue entry the first local entry as stored; nothing when neither knows it.
// Works from memory only.
std::optional<LocalInstance> local_instance_status(const InstanceStorage& storage, std::string_view name);

// Completed metadata by instance display name, as the window keeps it.
using InstanceMetadataMap =
    std::unordered_map<std::string,
                       std::shared_ptr<const complete_version_metadata::CompleteVersionMetadata>>;

// The completed metadata of the selected instance, or null.
std::shared_ptr<const complete_version_metadata::CompleteVersionMetadata> find_selected_instance(
    const InstanceMetadataMap& instance_metadata, const config::runtime_config::Config& config);

// Deletes the first local entry of the name: unless it is Outdated, its directory
// below "instances" is moved into the launcher temporary directory and removed in
// the background; then every entry of the name leaves the list and the list is
// saved. A name no local entry bears changes nothing. Failures are logged only.
void delete_local_instance(InstanceStorage& storage, const config::runtime_config::Config& config,
                           std::string_view name);

// Moves <data>/instances/<name> (created when missing) to the first free
// "<name>_<n>" in the launcher temporary directory and starts its removal. When
// the temporary directory lies on another device, the directory is first renamed
// to a free hidden name beside itself, so that the name is free at once, and
// removed from there. A name that is not a plain name touches nothing.
void move_instance_directory(const std::filesystem::path& data_dir, std::string_view name);

// Renames `source` to the first free hidden ".<name>_<n>" beside it and marks it
// for removal (removal_marker_name, below), for a removal that cannot go through
// the temporary directory; gives the new path, or the rename's error.
std::expected<std::filesystem::path, std::error_code> move_beside_for_removal(const std::filesystem::path& source,
                                                                             std::string_view name);

// Starts the removal of `path` with everything below it on a detached thread
// (links are removed, never followed); a failure is logged. A removal marker
// inside goes last, so that a removal cut short leaves it for the next start.
void delete_temp_dir_task(std::filesystem::path path);

// Marks a directory set aside beside the instances for removal, so that a later
// start can tell the rest of a removal that was cut short from an instance (a
// hidden ".<name>_<n>" may be the name of one).
inline constexpr std::string_view removal_marker_name = ".almaroq_removal";

// Starts the removal of what deletions of earlier runs left when their removal was
// cut short (the program closed in the middle): every "<name>_<n>" directory in the
// launcher temporary directory, and every ".<name>_<n>" directory beside the
// instances of the configuration's data directory that holds the removal marker.
// Called once at start; the removal runs on one detached thread.
void remove_deletion_leftovers(const config::runtime_config::Config& config);

}  // namespace launcher::version::instance_storage

template <>
struct shared::json::Enum<launcher::version::instance_storage::InstanceStatus> {
    using S = launcher::version::instance_storage::InstanceStatus;
    static constexpr std::array cases{Case<S>{"Missing", S::Missing}, Case<S>{"Outdated", S::Outdated},
                                      Case<S>{"UpToDate", S::UpToDate}};
};

template <>
struct shared::json::Record<launcher::version::instance_storage::LocalInstance> {
    using T = launcher::version::instance_storage::LocalInstance;
    static constexpr std::string_view name = "LocalInstance";
    static constexpr auto fields =
        std::make_tuple(field("version_info", &T::version_info), field("status", &T::status));
};
