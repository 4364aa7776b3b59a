#pragma once
// The Java of the selected instance: the check for an installed Java of the
// instance's major version, the download of one, and the status.
//
// Each task remembers the instance it was started for, and its result is
// recorded in "java_paths" under that instance, whichever is selected when the
// result is taken; the status follows a result only while that instance is still
// the selected one (another instance's check then starts afresh).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/progress_bar.hpp"
#include "app/settings_save.hpp"
#include "config/runtime_config.hpp"
#include "shared/java.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::app::java_state {

inline constexpr std::string_view log_target = "launcher::app::java_state";

enum class JavaStatus : std::uint8_t { Checking, NotInstalled, Installed, DownloadError, NoConnection };

struct JavaDownloadResult {
    // What the downloaded runtime reports; present whenever the status is Installed.
    std::optional<std::string> version;
    // The downloaded runtime's Java executable; empty unless Installed.
    std::filesystem::path java_path;
    JavaStatus status = JavaStatus::DownloadError;
};

using Metadata = std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>;

struct JavaState {
    // Yields the path of a usable Java executable, or nothing when none was found.
    std::optional<background_task::BackgroundTask<std::optional<std::filesystem::path>>> check_task;
    std::optional<background_task::BackgroundTask<JavaDownloadResult>> download_task;
    // Unit "MB", divisor 1048576.
    std::shared_ptr<progress_bar::ProgressBar> download_progress;
    JavaStatus status = JavaStatus::Checking;
    // The instances the running check and download were started for.
    std::string check_instance;
    std::string download_instance;
    // Where Java is looked for and fetched from; the product's places unless a
    // test points them elsewhere.
    shared::java::DiscoveryOptions discovery{};
    shared::java::DownloadOptions download_options{};
};

// No tasks, Checking, and the download bar.
JavaState make_java_state(const gui_context::GuiContextHandle& context);

// Status Checking and a new check for a Java of the instance's major version in
// place of a running one. When the launcher's "java" folder cannot be made, the
// failure is logged and the status is NotInstalled, with no check and the settings
// untouched.
void start_java_check(JavaState& state, background_task::Runtime& runtime, const Metadata& metadata,
                      const config::runtime_config::Config& config, const gui_context::GuiContextHandle& context);

// Starts fetching a Java of the instance's major version; the status stays as it is.
// A download still running for another instance is dropped (which cancels it): the
// slot holds one download, and it is the selected instance's. When the "java"
// folder cannot be made, nothing starts: the failure is logged as a download error
// and the status is DownloadError.
void start_java_download(JavaState& state, background_task::Runtime& runtime, const Metadata& metadata,
                         const config::runtime_config::Config& config, const gui_context::GuiContextHandle& context);

// The running download when it was started for the selected instance (`selected`,
// its metadata); nothing while none runs or it is another instance's.
background_task::BackgroundTask<JavaDownloadResult>* selected_download(JavaState& state, const Metadata& selected);

// Apply a finished check or download, saving "config.json"; nothing while the task
// runs. `selected` is the selected instance's metadata. A check runs by itself, so
// its failed save is only logged; a download is the player's own (Launch started
// it), so its failed save is also kept in `save`, for the window to say.
void take_java_check_result(JavaState& state, const Metadata& selected, config::runtime_config::Config& config);
void take_java_download_result(JavaState& state, const Metadata& selected, config::runtime_config::Config& config,
                               settings_save::SaveFailure& save);

}  // namespace launcher::app::java_state
