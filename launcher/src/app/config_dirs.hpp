#pragma once
// The effective data and assets directories of the settings: `data_dir` and
// `assets_dir` when set, else their defaults. Created when missing (see app_dirs).

#include <filesystem>

#include "config/runtime_config.hpp"
#include "shared/error.hpp"

namespace launcher::app::config_dirs {

std::filesystem::path data_dir_of(const config::runtime_config::Config& config);
std::filesystem::path assets_dir_of(const config::runtime_config::Config& config);

// As data_dir_of, failing with the message instead of stopping.
shared::Result<std::filesystem::path> checked_data_dir_of(const config::runtime_config::Config& config);

}  // namespace launcher::app::config_dirs
