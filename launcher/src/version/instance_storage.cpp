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
using shared::version::version_manifest::VersionInfo;

namespace {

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
    return (ec || status.type() == fs::file_type::not_found) && !platform::is_link(path);
}

void log_move_failure(const shared::Error& error) {
    shared::logs::error(log_target, "Error moving instance directory:\n{}", error.detailed());
}

}  // namespace

shared::Result<fs::path> local_instances_path(const Config& config) {
    std::optional<fs::path> data_dir;
    if (config.data_dir) data_dir = shared::paths::utf8_path(*config.data_dir);
    ALMAROQ_TRY(const fs::path dir, utils::checked::launcher_data_dir(data_dir));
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

InstanceStorage load_local_instances(const Config& config) {
    InstanceStorage storage;
    const auto path = local_instances_path(config);
    if (!path) {
        shared::logs::error(log_target, "Failed to load instance list: {}", path.error().detailed());
        return storage;
    }
    auto text = shared::json::read_document_file_if_present(*path);
    if (!text) {
        storage.list_unread = true;
        return storage;
    }
    if (!*text) return storage;
    if (auto parsed = parse_local_instances(**text)) storage.local_instances = std::move(*parsed);
    return storage;
}

void save_local_instances(InstanceStorage& storage, const Config& config) {
    const auto found = local_instances_path(config);
    if (!found) {
        shared::logs::error(log_target, "Failed to save instance list: {}", found.error().detailed());
        return;
    }
    const fs::path& path = *found;
    // What the user had is kept rather than silently replaced by the list in memory.
    auto aside = shared::json::set_aside_before_save(
        path, "Instance list", log_target, storage.list_unread, [](std::string_view existing) -> std::optional<std::string> {
            if (auto parsed = parse_local_instances(existing); !parsed) return parsed.error().message();
            return std::nullopt;
        });
    if (!aside) {
        if (!std::exchange(storage.refusal_told, true)) {
            shared::logs::error(log_target,
                                "Failed to save instance list {}: it could not be read and could not be moved aside: {}",
                                shared::paths::utf8_text(path), aside.error().message());
        }
        return;
    }
    storage.list_unread = false;
    storage.refusal_told = false;
    auto written = shared::json::write_document_file(path, serialize_local_instances(storage.local_instances));
    if (!written) {
        shared::logs::error(log_target, "Failed to save instance list {}: {}", shared::paths::utf8_text(path),
                            written.error().message());
    }
}

void add_local_instance(InstanceStorage& storage, VersionInfo info, const Config& config) {
    storage.local_instances.push_back(LocalInstance{.version_info = std::move(info), .status = InstanceStatus::Outdated});
    save_local_instances(storage, config);
}

void mark_version_downloaded(InstanceStorage& storage, std::string_view name, const Config& config) {
    if (storage.remote_instances) {
        const auto& remote = *storage.remote_instances;
        const auto found = std::find_if(remote.begin(), remote.end(), named(name));
        if (found != remote.end()) {
            VersionInfo copy = *found;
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
        found->status = InstanceStatus::UpToDate;
        save_local_instances(storage, config);
        return;
    }
    shared::logs::warn(log_target, "Tried to mark non-existent version as downloaded: {}", name);
}

void remove_local_instance(InstanceStorage& storage, std::string_view name) {
    std::erase_if(storage.local_instances, named(name));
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
    if (!config.selected_instance_name || instance_metadata.empty()) return nullptr;
    const auto found = instance_metadata.find(*config.selected_instance_name);
    if (found == instance_metadata.end()) return nullptr;
    return found->second;
}

void delete_local_instance(InstanceStorage& storage, const Config& config, std::string_view name) {
    std::optional<fs::path> configured;
    if (config.data_dir) configured = shared::paths::utf8_path(*config.data_dir);
    const auto& local = storage.local_instances;
    const auto found = std::find_if(local.begin(), local.end(), named(name));
    if (found == local.end()) return;
    // An instance that was never synchronised may hold files the user put there
    // by hand; only its entry goes.
    if (found->status != InstanceStatus::Outdated) {
        if (const auto data_dir = utils::checked::launcher_data_dir(configured)) {
            move_instance_directory(*data_dir, name);
        } else {
            log_move_failure(data_dir.error());
        }
    }
    remove_local_instance(storage, name);
    save_local_instances(storage, config);
}

void move_instance_directory(const fs::path& data_dir, std::string_view name) {
    if (!shared::paths::is_plain_name(name)) return;
    const auto instance = shared::paths::checked::instance_dir(data_dir, name);
    if (!instance) return log_move_failure(instance.error());
    const fs::path& source = *instance;
    const auto temp_dir = utils::checked::launcher_temp_dir();
    if (!temp_dir) return log_move_failure(temp_dir.error());

    fs::path target;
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
        fs::path aside;
        for (unsigned counter = 0;; ++counter) {
            aside = source.parent_path() / shared::paths::utf8_path(fmt::format(".{}_{}", name, counter));
            if (nothing_at(aside)) break;
        }
        ec = platform::move_path(source, aside);
        if (!ec) {
            delete_temp_dir_task(std::move(aside));
            return;
        }
    }
    if (ec) return log_move_failure(shared::Error::io(ec));
    delete_temp_dir_task(std::move(target));
}

void delete_temp_dir_task(fs::path path) {
    auto remove = [](fs::path owned) {
        // Links are removed as links; what they point to stays untouched.
        if (const std::error_code ec = shared::files::remove_tree(owned)) {
            shared::logs::error(log_target, "Error deleting temporary directory:\n{}", shared::Error::io(ec).message());
        }
    };
    try {
        std::thread(remove, std::move(path)).detach();
    } catch (const std::system_error&) {
        shared::logs::error(log_target, "Error deleting temporary directory:\n{}", "background task failed");
    }
}

}  // namespace launcher::version::instance_storage
