#pragma once
// The effective data and assets directories of the settings: `data_dir` and
// `assets_dir` when set, else their defaults. Created when missing (see app_dirs);
// one that cannot be made is the failure of whatever needed it.

#include <filesystem>
#include <optional>
#include <string>

#include "config/runtime_config.hpp"
#include "shared/error.hpp"

namespace launcher::app::config_dirs {

// The settings the folders follow, copied out of the record so that a background
// task can make the folders (file work that does not belong in a frame).
struct FolderSettings {
    // Implicit: wherever the record is at hand, its settings are what is meant.
    FolderSettings(const config::runtime_config::Config& config)  // NOLINT(google-explicit-constructor)
        : data_dir(config.data_dir), assets_dir(config.assets_dir) {}

    std::optional<std::string> data_dir;
    std::optional<std::string> assets_dir;
};

shared::Result<std::filesystem::path> checked_data_dir_of(const FolderSettings& settings);
shared::Result<std::filesystem::path> checked_assets_dir_of(const FolderSettings& settings);

}  // namespace launcher::app::config_dirs
