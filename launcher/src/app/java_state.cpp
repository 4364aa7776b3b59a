/*
 * Runs the selected instance's Java check and Java download as background tasks and applies their
 * outcomes to the status and to the settings' "java_paths" map. Each start stores the instance
 * name beside its task. Each take moves the finished task out, clears that name, writes or erases
 * the path recorded under it and saves the settings. It changes the status only when that name is
 * still the selected metadata's instance. Starting again emplaces over the old task, whose result
 * is then never taken. The download's task and the panel share one progress bar.
 */
#include "app/java_state.hpp"

#include <system_error>
#include <utility>

#include "app/config_dirs.hpp"
#include "app/settings_save.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"

namespace launcher::app::java_state {

namespace {

using config::runtime_config::Config;

// The launcher's "java" folder, created when missing.
shared::Result<std::filesystem::path> java_dir(const Config& config) {
    // A data folder that cannot be had returns its error here, before any "java" folder is looked
    // at.
    ALMAROQ_TRY(const std::filesystem::path data_dir, config_dirs::checked_data_dir_of(config));
    return shared::paths::checked::java_dir(data_dir);
}

// A path as the settings file keeps it: UTF-8, anything that is not valid
// Unicode replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path) {
    const std::u8string bytes = path.u8string();
    // The char8_t bytes are viewed as char only for the lossy decoder. The view borrows `bytes`,
    // which lives until the call returns.
    return shared::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The path the settings hold for the instance, turned back from its UTF-8 text. An instance
// without an entry gives nothing, so the check gets no recorded path.
std::optional<std::filesystem::path> recorded_path(const Config& config, const std::string& instance) {
    const auto it = config.java_paths.find(instance);
    if (it == config.java_paths.end()) return std::nullopt;
    return shared::paths::utf8_path(it->second);
}

// Empty metadata never matches. A result taken while no instance is selected is still filed in the
// settings but leaves the status alone.
bool still_selected(const Metadata& selected, const std::string& instance) {
    return selected && selected->instance_name == instance;
}

// The field is emptied before the result is taken, so it reads as no task afterwards whatever
// take_result yields.
template <typename T>
std::optional<T> take(std::optional<background_task::BackgroundTask<T>>& field) {
    auto task = std::move(*field);
    field.reset();
    return task.take_result();
}

// Both UnknownErrorDownloadingJava and any value outside the listed cases end at the DownloadError
// below.
JavaStatus status_of(shared::java::JavaStatus status) {
    switch (status) {
        case shared::java::JavaStatus::JavaInstalled:
            return JavaStatus::Installed;
        case shared::java::JavaStatus::NoConnectionToJavaServer:
            return JavaStatus::NoConnection;
        case shared::java::JavaStatus::UnknownErrorDownloadingJava:
            break;
    }
    return JavaStatus::DownloadError;
}

std::shared_ptr<progress_bar::ProgressBar> make_download_bar(const gui_context::GuiContextHandle& context) {
    auto bar = progress_bar::make_progress_bar(context);
    // The divisor is 1024 × 1024, so 52428800 bytes show as 50 MB.
    bar->set_unit_label(std::pair<std::string, std::uint64_t>{"MB", 1048576});
    return bar;
}

}  // namespace

JavaState make_java_state(const gui_context::GuiContextHandle& context) {
    JavaState state;
    state.download_progress = make_download_bar(context);
    return state;
}

background_task::BackgroundTask<JavaDownloadResult>* selected_download(JavaState& state, const Metadata& selected) {
    // Null both when no download runs and when it runs for another instance. The panel uses this
    // to decide whether to show the download window and what to cancel.
    return state.download_task && still_selected(selected, state.download_instance) ? &*state.download_task : nullptr;
}

void start_java_check(JavaState& state, background_task::Runtime& runtime, const Metadata& metadata,
                      const Config& config, const gui_context::GuiContextHandle& context) {
    state.status = JavaStatus::Checking;
    const auto java_folder = java_dir(config);
    if (!java_folder) {
        // The folder the check looks into and the download fills cannot be had: no
        // Java counts as found, and what the settings record stays as it is.
        shared::logs::error(log_target, "Error checking Java:\n{}", java_folder.error().detailed());
        state.check_task.reset();
        state.check_instance.clear();
        state.status = JavaStatus::NotInstalled;
        return;
    }
    const std::filesystem::path dir = *java_folder;
    std::string wanted = metadata->java_major_version_text();
    auto recorded = recorded_path(config, metadata->instance_name);
    // The version, folder and recorded path are computed here and copied into the task, so later
    // changes to the config or the selection do not reach a running check.
    state.check_instance = metadata->instance_name;
    // Assigning drops a running check, which cancels it: its result is never taken.
    state.check_task.emplace(
        runtime,
        [wanted = std::move(wanted), dir, recorded = std::move(recorded),
         discovery = state.discovery](std::stop_token stop) -> std::optional<std::filesystem::path> {
            // A dropped check (another instance selected, the launcher closing) ends its
            // probes at once rather than waiting up to their time limit for each Java.
            auto options = discovery;
            options.probe.stop = std::move(stop);
            // A throwing check becomes nothing through the handler below. The take then erases the
            // recorded path and saves, just as for a check that found no Java.
            return shared::java::find_java_task(wanted, dir, recorded, options);
        },
        background_task::repaint_callback(context),
        [](shared::Error) -> std::optional<std::filesystem::path> { return std::nullopt; });
}

void start_java_download(JavaState& state, background_task::Runtime& runtime, const Metadata& metadata,
                         const Config& config, const gui_context::GuiContextHandle& context) {
    const auto java_folder = java_dir(config);
    if (!java_folder) {
        shared::logs::error(log_target, "Error downloading Java:\n{}", java_folder.error().detailed());
        // The download slot, its instance and its bar are left as they were.
        state.status = JavaStatus::DownloadError;
        return;
    }
    const std::filesystem::path dir = *java_folder;
    if (state.download_task) {
        // The dropped download may still report, and finishes its bar as it ends:
        // the new one counts on a bar of its own.
        state.download_progress = make_download_bar(context);
    } else {
        // The bar is reused when no download holds it, so its total goes back to 0 before the new
        // download reports.
        state.download_progress->set_total(0);
    }
    std::string wanted = metadata->java_major_version_text();
    state.download_instance = metadata->instance_name;
    state.download_task.emplace(
        runtime,
        [wanted = std::move(wanted), dir, progress = state.download_progress,
         options = state.download_options](std::stop_token stop) mutable -> JavaDownloadResult {
            // The lambda is mutable so that its own copy of the options can carry this task's stop
            // token.
            options.stop = stop;
            auto outcome = shared::java::download_java_runtime(wanted, dir, progress, options);
            // Cancelled: the task itself ends without a result.
            if (!outcome) return {};
            // A throwing download gets the handler's default result below, whose status is
            // DownloadError.
            JavaDownloadResult result;
            result.status = status_of(outcome->status);
            if (outcome->java) {
                result.version = outcome->java->version;
                result.java_path = outcome->java->path;
            }
            // An Installed outcome without a version is downgraded, so the take never records a
            // path for a runtime that gave no version.
            if (result.status == JavaStatus::Installed && !result.version) result.status = JavaStatus::DownloadError;
            return result;
        },
        progress_bar::finish_progress(state.download_progress),
        [](shared::Error) { return JavaDownloadResult{}; });
}

void take_java_check_result(JavaState& state, const Metadata& selected, Config& config) {
    if (!state.check_task || !state.check_task->has_result()) return;
    auto result = take(state.check_task);
    // The name is taken and cleared together with the task, so the next start begins from an empty
    // name.
    const std::string instance = std::exchange(state.check_instance, {});
    const bool current = still_selected(selected, instance);
    // The task gave no result, so the settings are left untouched.
    if (!result) {
        if (current) state.status = JavaStatus::NotInstalled;
        return;
    }
    if (*result) {
        config.java_paths[instance] = path_text(**result);
    } else {
        config.java_paths.erase(instance);
    }
    // The settings are saved after either branch, even when the entry was already as written. A
    // failed save goes only to the log.
    settings_save::save_settings(config);
    if (current) state.status = *result ? JavaStatus::Installed : JavaStatus::NotInstalled;
}

void take_java_download_result(JavaState& state, const Metadata& selected, Config& config,
                               settings_save::SaveFailure& save) {
    if (!state.download_task || !state.download_task->has_result()) return;
    auto result = take(state.download_task);
    const std::string instance = std::exchange(state.download_instance, {});
    const bool current = still_selected(selected, instance);
    // A download with no result, such as a cancelled one, reads as NotInstalled rather than
    // DownloadError. The Java line then asks for Java again.
    if (!result) {
        if (current) state.status = JavaStatus::NotInstalled;
        return;
    }
    // Only Installed touches the settings. A failed download keeps any path recorded earlier.
    if (result->status == JavaStatus::Installed) {
        config.java_paths[instance] = path_text(result->java_path);
        settings_save::save_settings(config, save);
    }
    if (current) state.status = result->status;
}

}  // namespace launcher::app::java_state
