#pragma once
// The launcher's own directories: the application data directory (home of
// "config.json" and of the launcher's log), the launcher temporary directory, and
// the effective data and assets directories that honour the `data_dir` and
// `assets_dir` settings.
//
// Every function works its path out afresh and creates the directory (with its
// parents) when nothing of that name exists yet. The directory functions live in
// `checked` and give a directory that cannot be had as an error with the message
// and the system's error, for start-up and the window to report.

#include <filesystem>
#include <optional>
#include <string>

#include "shared/error.hpp"

namespace launcher::utils {

// "almaroq_launcher": the product name in lower case with spaces as underscores.
std::string app_dir_name();

namespace checked {

// The user's data folder joined with app_dir_name(); "Failed to get data
// directory" when there is no such folder, "Failed to create data directory" when
// it cannot be made. Never consults `data_dir`.
shared::Result<std::filesystem::path> app_data_dir();

// The user's temporary folder joined with app_dir_name(); a folder that cannot be
// made gives the system's error alone.
shared::Result<std::filesystem::path> launcher_temp_dir();

// `data_dir` exactly as given when present, otherwise the same folder as
// app_data_dir() (with its "Failed to get data directory"); "Failed to create
// launcher directory" when it cannot be made.
// The base directory of the path helpers in shared::paths.
shared::Result<std::filesystem::path> launcher_data_dir(const std::optional<std::filesystem::path>& data_dir);

// `assets_dir` exactly as given when present, otherwise
// launcher_data_dir(data_dir)/assets; "Failed to create assets directory" when it
// cannot be made.
shared::Result<std::filesystem::path> launcher_assets_dir(const std::optional<std::filesystem::path>& assets_dir,
                                                          const std::optional<std::filesystem::path>& data_dir);

}  // namespace checked

}  // namespace launcher::utils
