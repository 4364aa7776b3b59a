/*
 * Reads, writes and edits the launcher's config.json. Reading gives the default record when the
 * file is missing or does not parse, but fails when the file cannot be read or is not UTF-8.
 * parse_config also rewrites each profile's backend id into canonical form. Saving first sets
 * aside an existing file that would not parse and then writes the whole record. The
 * selected-profile helpers change the map entry under the selected instance name and save at once.
 */
#include "config/runtime_config.hpp"

#include <system_error>
#include <utility>

#include "shared/error.hpp"
#include "shared/json/document_file.hpp"
#include "shared/logs.hpp"
#include "shared/version/auth_backend_id.hpp"
#include "utils/app_dirs.hpp"

namespace launcher::config::runtime_config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "launcher::config::runtime_config";

// Shared by the read path and the set-aside check, so both report invalid UTF-8 with the same
// message.
constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";

fs::path config_path(const fs::path& dir) { return dir / config_file_name; }

}  // namespace

std::expected<Config, shared::json::JsonError> parse_config(std::string_view text) {
    auto config = shared::json::parse<Config>(text);
    if (!config) return config;
    // Identifiers written by earlier versions with further parts are held, and
    // written back, in today's form.
    for (auto& [instance, profile] : config->auth_profiles) {
        profile.auth_backend_id = shared::version::extra_version_metadata::canonical_auth_backend_id(profile.auth_backend_id);
    }
    return config;
}

std::string serialize_config(const Config& config) { return shared::json::to_json_pretty(config); }

shared::Result<Config> read_config(const fs::path& dir) {
    const fs::path path = config_path(dir);
    std::error_code ec;
    // exists also returns false when it fails, and ec is not inspected, so a path that cannot be
    // checked yields the default record as well.
    if (!fs::exists(path, ec)) return Config{};
    auto text = shared::json::read_document_file(path);
    if (!text) return shared::fail("Failed to read config file: {}", text.error().message());
    if (!shared::json::is_valid_utf8(*text)) return shared::fail("Failed to read config file: {}", not_utf8);
    auto config = parse_config(*text);
    // The parse error is dropped without logging, and the file is left in place for save_config to
    // set aside.
    if (!config) return Config{};
    return std::move(*config);
}

shared::Status save_config(const Config& config) {
    ALMAROQ_TRY(const fs::path dir, utils::checked::app_data_dir());
    return save_config(config, dir);
}

shared::Status save_config(const Config& config, const fs::path& dir) {
    const std::string text = serialize_config(config);
    const fs::path path = config_path(dir);
    // A file that read_config could not have taken in is kept rather than replaced.
    auto aside = shared::json::set_aside_before_save(
        path, "Config file", log_target, false, [](std::string_view existing) -> std::optional<std::string> {
            // Returns the reason the existing text is unusable, or nullopt when it parses. The
            // test matches read_config's, since canonicalising ids after parsing cannot fail.
            if (!shared::json::is_valid_utf8(existing)) return std::string(not_utf8);
            if (auto parsed = shared::json::parse<Config>(existing); !parsed) return parsed.error().message();
            return std::nullopt;
        });
    if (!aside) {
        return shared::fail(std::move(aside).error().context("Failed to move the unreadable config file aside"));
    }
    // Written whole beside the file and renamed over it: a write that fails leaves
    // the file as it was.
    if (auto written = shared::json::write_document_file(path, text); !written) {
        return shared::fail(std::move(written).error().context("Failed to write config file"));
    }
    return {};
}

std::optional<AuthProfile> selected_auth_profile(const Config& config) {
    if (!config.selected_instance_name) return std::nullopt;
    const auto found = config.auth_profiles.find(*config.selected_instance_name);
    if (found == config.auth_profiles.end()) return std::nullopt;
    return found->second;
}

shared::Status set_selected_auth_profile(Config& config, AuthProfile profile, const std::optional<fs::path>& dir) {
    if (!config.selected_instance_name) {
        shared::logs::warn(log_target, "Failed to set selected auth profile: no selected instance name");
        // Returns success, so callers see no failure when no instance is selected.
        return {};
    }
    config.auth_profiles.insert_or_assign(*config.selected_instance_name, std::move(profile));
    // An explicit dir is used as given; otherwise the application data directory is looked up at
    // the save.
    return dir ? save_config(config, *dir) : save_config(config);
}

shared::Status clear_selected_auth_profile(Config& config, const std::optional<fs::path>& dir) {
    if (!config.selected_instance_name) {
        shared::logs::warn(log_target, "Failed to clear selected auth profile: no selected instance name");
        return {};
    }
    // Erasing an absent key changes nothing, but the record is still saved.
    config.auth_profiles.erase(*config.selected_instance_name);
    return dir ? save_config(config, *dir) : save_config(config);
}

}  // namespace launcher::config::runtime_config
