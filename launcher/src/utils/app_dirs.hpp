#pragma once
// The launcher's own directories: the application data directory (home of
// "config.json" and of the launcher's log), the launcher temporary directory, and
// the effective data and assets directories that honour the `data_dir` and
// `assets_dir` settings.
//
// Every function works its path out afresh and creates the directory (with its
// parents) when nothing of that name exists yet. The functions in `checked` give a
// directory that cannot be had as an error with the message and the system's error;
// start-up and everything the window does use those. The others stop the program
// with the same message.

#include <filesystem>
#include <optional>
#include <string>

#include "shared/error.hpp"

namespace launcher::utils {

// "almaroq_launcher": the product name in lower case with spaces as underscores.
std::string app_dir_name();

// The user's data folder joined with app_dir_name(). Never consults `data_dir`.
std::filesystem::path app_data_dir();

// <app_data_dir>/logs, the home of "launcher.log".
std::filesystem::path app_logs_dir();

// The user's temporary folder joined with app_dir_name().
std::filesystem::path launcher_temp_dir();

// `data_dir` exactly as given when present, otherwise the same folder as
// app_data_dir(). The base directory of the path helpers in shared::paths.
std::filesystem::path launcher_data_dir(const std::optional<std::filesystem::path>& data_dir);

// `assets_dir` exactly as given when present, otherwise
// launcher_data_dir(data_dir)/assets.
std::filesystem::path launcher_assets_dir(const std::optional<std::filesystem::path>& assets_dir,
                                          const std::optional<std::filesystem::path>& data_dir);

// As the helpers of the same names above, failing with their message (and the
// system's error) instead of stopping, for the callers that can report it.
namespace checked {

shared::Result<std::filesystem::path> app_data_dir();
shared::Result<std::filesystem::path> launcher_data_dir(const std::optional<std::filesystem::path>& data_dir);
shared::Result<std::filesystem::path> launcher_assets_dir(const std::optional<std::filesystem::path>& assets_dir,
                                                          const std::optional<std::filesystem::path>& data_dir);
shared::Result<std::filesystem::path> launcher_temp_dir();

}  // namespace checked

}  // namespace launcher::utils
