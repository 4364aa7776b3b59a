#pragma once
// The effective data and assets directories of the settings: `data_dir` and
// `assets_dir` when set, else their defaults. Created when missing (see app_dirs);
// one that cannot be made is the failure of whatever needed it.

#include <filesystem>

#include "config/runtime_config.hpp"
#include "shared/error.hpp"

namespace launcher::app::config_dirs {

shared::Result<std::filesystem::path> checked_data_dir_of(const config::runtime_config::Config& config);
shared::Result<std::filesystem::path> checked_assets_dir_of(const config::runtime_config::Config& config);

}  // namespace launcher::app::config_dirs
