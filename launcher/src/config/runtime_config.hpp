#pragma once
// The settings file "config.json" in the application data directory: the record,
// how it is read (with defaults when it is missing or unusable) and saved, and the
// account chosen for the selected instance.
//
// The record is touched on the main thread only; every save writes it whole.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "shared/error.hpp"
#include "shared/json/json.hpp"
#include "shared/lang.hpp"

namespace launcher::config::runtime_config {

// The account chosen for an instance.
struct AuthProfile {
    // The account backend's identifier, in canonical form.
    std::string auth_backend_id;
    // The account's name within that backend's accounts.
    std::string username;

    bool operator==(const AuthProfile&) const = default;
};

// Every map is keyed by instance name (an instance's display name).
struct Config {
    // The Java executable that starts each instance.
    std::unordered_map<std::string, std::string> java_paths;
    // Overrides the assets directory when present.
    std::optional<std::string> assets_dir;
    // Overrides the launcher data directory when present.
    std::optional<std::string> data_dir;
    // The maximum heap of each instance: decimal megabytes followed by "M".
    std::unordered_map<std::string, std::string> xmx;
    // Kept as read and written back; nothing acts on it.
    std::unordered_map<std::string, bool> use_native_glfw;
    std::optional<std::string> selected_instance_name;
    shared::Language lang = shared::Language::English;
    bool hide_launcher_after_launch = true;
    std::unordered_map<std::string, AuthProfile> auth_profiles;

    bool operator==(const Config&) const = default;
};

inline constexpr std::string_view config_file_name = "config.json";

// The record read from `dir`/config.json: the default record when the file does
// not exist, or when its content is not a complete Config (nothing is logged, and
// the file stays as it is until a save sets it aside); otherwise the file's record
// with every auth_backend_id in canonical form. A file that exists but cannot be
// read, or is not valid UTF-8, is the error "Failed to read config file: <cause>",
// for start-up to report.
shared::Result<Config> read_config(const std::filesystem::path& dir);

// Writes the record whole to <app_data_dir>/config.json (see save_config(config, dir));
// an application data directory that cannot be had is the failure.
[[nodiscard]] shared::Status save_config(const Config& config);

// Writes the record whole to `dir`/config.json, through a temporary file and a
// rename. An existing file that is not a complete Config is first renamed to
// "config.json.bad", with a warning, so that what the user had is not lost. A
// failed write gives "Failed to write config file" with the system's error and
// leaves the file as it was; the record in memory keeps its change.
[[nodiscard]] shared::Status save_config(const Config& config, const std::filesystem::path& dir);

// The profile stored under the selected instance, if an instance is selected and
// has one.
std::optional<AuthProfile> selected_auth_profile(const Config& config);

// Stores `profile` for the selected instance and saves (in `dir`, else in the
// application data directory), giving the save's failure; with no selected
// instance logs a warning and changes nothing.
[[nodiscard]] shared::Status set_selected_auth_profile(Config& config, AuthProfile profile,
                                                       const std::optional<std::filesystem::path>& dir = std::nullopt);

// Removes the selected instance's profile and saves, even when it had none; with
// no selected instance logs a warning and changes nothing.
[[nodiscard]] shared::Status clear_selected_auth_profile(Config& config,
                                                         const std::optional<std::filesystem::path>& dir = std::nullopt);

// The read rule of the file's text: a complete Config, auth_backend_id made canonical.
std::expected<Config, shared::json::JsonError> parse_config(std::string_view text);

// The file's text: pretty-printed with two spaces, keys in field order, no line
// break at the end.
std::string serialize_config(const Config& config);

}  // namespace launcher::config::runtime_config

template <>
struct shared::json::Enum<shared::Language> {
    static constexpr std::array cases{Case<shared::Language>{"English", shared::Language::English},
                                      Case<shared::Language>{"Russian", shared::Language::Russian}};
};

template <>
struct shared::json::Record<launcher::config::runtime_config::AuthProfile> {
    using T = launcher::config::runtime_config::AuthProfile;
    static constexpr std::string_view name = "AuthProfile";
    static constexpr auto fields = std::make_tuple(field("auth_backend_id", &T::auth_backend_id),
                                                   field("username", &T::username));
};

template <>
struct shared::json::Record<launcher::config::runtime_config::Config> {
    using T = launcher::config::runtime_config::Config;
    static constexpr std::string_view name = "Config";
    static constexpr auto fields = std::make_tuple(
        field("java_paths", &T::java_paths), field("assets_dir", &T::assets_dir), field("data_dir", &T::data_dir),
        field("xmx", &T::xmx), field("use_native_glfw", &T::use_native_glfw),
        field("selected_instance_name", &T::selected_instance_name), field("lang", &T::lang),
        field("hide_launcher_after_launch", &T::hide_launcher_after_launch), field("auth_profiles", &T::auth_profiles));
};
