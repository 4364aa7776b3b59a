/*
 * Converts the optional folder settings to paths and passes them to the checked directory helpers;
 * the assets lookup also receives the data folder setting.
 */
#include "app/config_dirs.hpp"

#include <optional>
#include <string>

#include "shared/paths.hpp"
#include "utils/app_dirs.hpp"

namespace launcher::app::config_dirs {

namespace {

// An unset setting stays unset rather than becoming an empty path.
std::optional<std::filesystem::path> as_path(const std::optional<std::string>& setting) {
    if (!setting) return std::nullopt;
    return shared::paths::utf8_path(*setting);
}

}  // namespace

shared::Result<std::filesystem::path> checked_data_dir_of(const FolderSettings& settings) {
    return utils::checked::launcher_data_dir(as_path(settings.data_dir));
}

shared::Result<std::filesystem::path> checked_assets_dir_of(const FolderSettings& settings) {
    return utils::checked::launcher_assets_dir(as_path(settings.assets_dir), as_path(settings.data_dir));
}

}  // namespace launcher::app::config_dirs
