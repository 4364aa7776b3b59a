/*
 * Draws the launch panel: the Java line, the selected instance's Java download window and one
 * launch button. The button's role depends on whether Java is Installed and the instance is
 * UpToDate. When both hold, the button launches the game through runtime.block_on and starts a
 * GameWatch. That watch's spawned job polls the process and writes the exit into a mutex-guarded
 * slot shared with the watch object. Otherwise the button starts the sync and the Java download
 * and sets launch_pending, so a later frame with everything ready launches without another click.
 * Each frame a finished watch is taken to set Idle or ExitedWithCode, or to end the process when
 * the launcher was hidden.
 */
#include "app/launch_state.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/config_dirs.hpp"
#include "app/launcher_app.hpp"
#include "app/progress_bar.hpp"
#include "launcher/launch.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/stop_wait.hpp"

namespace launcher::app::launch_state {

namespace {

using config::runtime_config::Config;
using shared::LangMessage;

std::string text(const LangMessage& message, const Config& config) { return shared::lang_text(message, config.lang); }

// The folder that receives "latest_minecraft_launch.log", created when missing.
shared::Result<std::filesystem::path> launch_logs_dir(const Config& config) {
    // Fails when the data folder or its "logs" folder cannot be had; the caller then reports the
    // failure instead of opening anything.
    ALMAROQ_TRY(const std::filesystem::path data_dir, config_dirs::checked_data_dir_of(config));
    return shared::paths::checked::logs_dir(data_dir);
}

void running_view(const GameRunning& running, background_task::Runtime& runtime, ui::Ui& ui, const Config& config) {
    ui.label(text(LangMessage::Running(), config));
    if (ui.button(text(LangMessage::KillMinecraft(), config))) {
        // block_on holds the frame until the kill, and the wait that follows it, have returned.
        runtime.block_on([&] {
            // The same mutex guards the watch's try_wait, so a poll never runs between the kill
            // and its wait.
            const std::lock_guard lock(running.game->mutex);
            // A game that has just ended is no failure; the watch reports its code.
            // Only a kill that went through is waited for: after a failed one the
            // game may run on for as long as it likes.
            if (const std::error_code ec = running.game->process.kill()) {
                shared::logs::debug(log_target, "Kill failed: {}", ec.message());
                return;
            }
            (void)running.game->process.wait();
        });
    }
}

void status_line(LaunchState& state, background_task::Runtime& runtime, ui::Ui& ui, const Config& config,
                 const services::Services& services) {
    // Taken every frame, so a finished open is collected even when no exit code is on screen.
    folder_opening::take_opening_result(state.logs_folder, log_target);
    if (std::holds_alternative<LaunchFailed>(state.status)) {
        ui.label(text(LangMessage::LaunchError(), config));
    } else if (const auto* exited = std::get_if<ExitedWithCode>(&state.status)) {
        ui.label(text(LangMessage::ProcessErrorCode(exited->code), config));
        if (ui.button(text(LangMessage::OpenLogs(), config))) {
            if (auto logs = launch_logs_dir(config)) {
                folder_opening::start_opening(state.logs_folder, runtime, services, std::move(*logs), state.ui_context);
            } else {
                shared::logs::error(log_target, "Failed to open logs folder:\n{}", logs.error().detailed());
                // The failure names "logs" under the configured data folder, or an empty path when
                // none is configured.
                folder_opening::fail_opening(state.logs_folder, config.data_dir
                                                                    ? shared::paths::utf8_path(*config.data_dir) / "logs"
                                                                    : std::filesystem::path());
            }
        }
        // The open's failure is shown only under the exit-code line, where the button that started
        // it lives.
        folder_opening::show_failure(state.logs_folder, ui, config.lang);
    }
}

}  // namespace

GameWatch::GameWatch(background_task::Runtime& runtime, SharedGame game, gui_context::GuiContextHandle context,
                     std::chrono::milliseconds interval)
    : slot_(std::make_shared<Slot>()) {
    // The job keeps its own share of the slot, so the slot outlives a GameWatch that is dropped.
    runtime.spawn([slot = slot_, game = std::move(game), context = std::move(context), interval](std::stop_token stop) {
        // Stays empty when the wait throws. The exception is only turned into an error and
        // discarded, and the watch still finishes.
        GameExit exit;
        try {
            exit = wait_game_exit_task(game, context, stop, interval);
        } catch (...) {
            (void)background_task::failure_error(std::current_exception());
        }
        {
            const std::lock_guard lock(slot->mutex);
            slot->exit = exit;
            // Set after the exit under the same lock, so finished() being true means the exit is
            // already written.
            slot->finished = true;
        }
        // A repaint, so the next frame takes the watch without waiting for input.
        context->request_repaint();
    });
}

bool GameWatch::finished() const {
    const std::lock_guard lock(slot_->mutex);
    return slot_->finished;
}

GameExit GameWatch::take() {
    const std::lock_guard lock(slot_->mutex);
    // Calling take before finished() is true ends the program. A second take gets an empty exit,
    // since the slot is reset to nothing.
    if (!slot_->finished) shared::fatal("The game watch has not finished");
    return std::exchange(slot_->exit, std::nullopt);
}

LaunchState make_launch_state(gui_context::GuiContextHandle context, bool auto_launch) {
    LaunchState state;
    state.ui_context = std::move(context);
    state.auto_launch = auto_launch;
    return state;
}

// Sleeps before each poll. A stop during the sleep returns an empty exit at once, without a last
// check of the process.
GameExit wait_game_exit_task(const SharedGame& game, const gui_context::GuiContextHandle& context, std::stop_token stop,
                             std::chrono::milliseconds interval) {
    for (;;) {
        if (!shared::sleep_or_stop(interval, stop)) return std::nullopt;
        std::optional<int> code;
        {
            const std::lock_guard lock(game->mutex);
            auto checked = game->process.try_wait();
            // A failed check is tried again at the next pass.
            if (checked) code = *checked;
        }
        // Still running, or the check failed: the loop sleeps and polls again.
        if (!code) continue;
        // The decorations and size are restored on every exit, whether or not the launch hid the
        // window.
        context->send_command(gui_context::SetDecorations{true});
        context->send_command(gui_context::SetInnerSize{WINDOW_WIDTH, WINDOW_HEIGHT});
        context->request_repaint();
        // The code wraps modulo 2^32 into int32: 255 stays 255 and -1 stays -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*code));
    }
}

// Draws the button every frame. It fires on a click, or without one when it is enabled and a
// launch is pending or automatic.
void run_launch_task(LaunchState& state, background_task::Runtime& runtime, ui::Ui& ui, std::string_view caption,
                     bool possible, const Config& config,
                     const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                     const std::optional<auth::auth_provider::AuthData>& account, bool online) {
    const bool clicked = launch_button(ui, caption, possible);
    if (!clicked && !(possible && (state.launch_pending || state.auto_launch))) return;
    // A disabled button reports no click, so a launch that fires has both.
    if (!instance || !account) return;
    // Both flags drop before the launch, so a failed launch is not retried by itself on the next
    // frame.
    state.launch_pending = false;
    state.auto_launch = false;
    // The launch runs inside block_on, so the frame waits until the game has started or failed.
    auto game = runtime.block_on(
        [&] { return ::launcher::launcher::launch::launch_game(*instance, config, *account, online); });
    if (!game) {
        shared::logs::error(log_target, "Error launching Minecraft:\n{}", game.error().detailed());
        state.status = LaunchFailed{};
        return;
    }
    // Shared by the status, which the kill button reads, and the watch, which polls the process.
    auto shared_game = std::make_shared<RunningGame>(std::move(*game));
    // The hidden window is brought back by the watch when the game exits.
    if (config.hide_launcher_after_launch) {
        state.ui_context->send_command(gui_context::SetDecorations{false});
        state.ui_context->send_command(gui_context::SetInnerSize{0, 0});
    }
    // A handle stored before belongs to a game that has ended; its job is done.
    state.game_watch_task.emplace(runtime, shared_game, state.ui_context, state.watch_interval);
    state.status = GameRunning{std::move(shared_game)};
}

bool launch_button(ui::Ui& ui, std::string_view text, bool enabled) {
    // Every caption the panel gives this button (launch, download and launch, cancel) uses the
    // same id.
    return ui.button(text, ui::ButtonOptions{.enabled = enabled, .style = ui::TextStyle::Large, .min_size = {-1, 50},
                                            .id = "launch_button"});
}

void show_launch_screen(LaunchState& state, background_task::Runtime& runtime, ui::Ui& ui, const Config& config,
                        const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                        std::optional<auth::auth_provider::AuthData> account, bool online, bool busy,
                        const services::Services& services) {
    if (const auto* running = std::get_if<GameRunning>(&state.status)) {
        // A copy: the watch result may replace the status while the kill waits.
        const GameRunning game = *running;
        // The running view replaces the button, so no second launch can start while the status is
        // GameRunning.
        running_view(game, runtime, ui, config);
    } else {
        // Offline, the caption becomes the launch text followed by the offline text in brackets.
        const std::string caption = online ? text(LangMessage::Launch(), config)
                                           : fmt::format("{} ({})", text(LangMessage::Launch(), config),
                                                         text(LangMessage::Offline(), config));
        // A running sync, manifest or metadata task also disables the button.
        const bool possible = instance && account && !busy;
        run_launch_task(state, runtime, ui, caption, possible, config, instance, account, online);
    }
    status_line(state, runtime, ui, config, services);
}

namespace {

using launcher_app::LauncherApp;

// Each pair gives two colours, and pick(dark) chooses one according to the UI's dark mode.
ui::ColorPair in_progress() { return {ui::rgb(173, 216, 230), ui::rgb(0, 128, 128)}; }
ui::ColorPair java_missing() { return {ui::rgb(255, 255, 224), ui::rgb(128, 128, 0)}; }
ui::ColorPair failed() { return {ui::rgb(255, 0, 0), ui::rgb(128, 0, 0)}; }
ui::ColorPair no_connection() { return {ui::rgb(255, 255, 0), ui::rgb(128, 128, 0)}; }

void java_line(LauncherApp& app, ui::Ui& ui,
               const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& selected) {
    const auto& java = app.java_state;
    const bool dark = ui.dark_mode();
    // With no selected metadata the Java line cannot name a version, so it shows the
    // unknown-version text in the in-progress colours.
    if (!selected) {
        ui.label(text(LangMessage::UnknownJavaVersion(), app.config), in_progress().pick(dark));
        return;
    }
    const std::string version = selected->java_major_version_text();
    switch (java.status) {
        case java_state::JavaStatus::Checking:
            ui.label(text(LangMessage::CheckingJava(), app.config), in_progress().pick(dark));
            break;
        case java_state::JavaStatus::NotInstalled:
            // A download does not change the status. Only NotInstalled turns into the downloading
            // line; a retry started from DownloadError or NoConnection keeps that line until its
            // result is taken.
            if (java_state::selected_download(app.java_state, selected)) {
                ui.label(text(LangMessage::DownloadingJava(), app.config), in_progress().pick(dark));
            } else {
                ui.label(text(LangMessage::NeedJava(version), app.config), java_missing().pick(dark));
            }
            break;
        case java_state::JavaStatus::Installed:
            ui.label(text(LangMessage::JavaInstalled(version), app.config));
            break;
        case java_state::JavaStatus::DownloadError:
            ui.label(text(LangMessage::UnknownErrorDownloadingJava(), app.config), failed().pick(dark));
            break;
        case java_state::JavaStatus::NoConnection:
            ui.label(text(LangMessage::NoConnectionToJavaServer(), app.config), no_connection().pick(dark));
            break;
    }
}

// Only the selected instance's download: another instance's runs on unseen.
void java_download_window(LauncherApp& app, ui::Ui& ui,
                          const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& selected) {
    auto& java = app.java_state;
    // Another instance's download gets no window and no cancel button here.
    if (!java_state::selected_download(java, selected)) return;
    // Low in the window, so that the instance row and the Java line stay in sight.
    const std::string title = text(LangMessage::DownloadingJava(), app.config);
    if (ui.begin_window("java_download", title, nullptr,
                        ui::WindowOptions{.auto_resize = true, .centered = true, .vertical = 1, .min_width = 0})) {
        ui.begin_centered_column();
        progress_bar::progress_bar_ui(*java.download_progress, ui, app.config.lang, title);
        if (ui.button(text(LangMessage::CancelDownload(), app.config), ui::ButtonOptions{.id = "java_download_cancel"})) {
            // Looked up again at the click, so only the selected instance's download is cancelled.
            if (auto* download = java_state::selected_download(java, selected)) download->cancel();
        }
        ui.end_centered_column();
    }
    // end_window is called whether or not begin_window returned true.
    ui.end_window();
}

void take_game_watch_result(LauncherApp& app) {
    auto& state = app.launch_state;
    if (!state.game_watch_task || !state.game_watch_task->finished()) return;
    // The setting is read before the watch is taken, so one value decides both the status and the
    // exit below.
    const bool hide = app.config.hide_launcher_after_launch;
    GameWatch watch = std::move(*state.game_watch_task);
    state.game_watch_task.reset();
    const GameExit exit = watch.take();
    // A non-zero exit shows as text, for example 1 becomes "1". Zero, and an empty exit after a
    // stop or failure, both give Idle.
    if (exit && *exit != 0) {
        state.status = ExitedWithCode{fmt::format("{}", *exit)};
        return;
    }
    if (hide) {
        // The hidden launcher ends with code 0 once the game has ended and no non-zero code was
        // seen.
        state.ui_context->send_command(gui_context::ExitProcess{0});
    }
    state.status = Idle{};
}

// The selected instance's account when a launch may use it: refreshed in this
// run, or known to have no connection.
std::optional<auth::auth_provider::AuthData> usable_account(const LauncherApp& app) {
    const auto profile = config::runtime_config::selected_auth_profile(app.config);
    if (!profile) return std::nullopt;
    auto found = app.auth_state.accounts.find_account(profile->auth_backend_id, profile->username);
    if (!found) return std::nullopt;
    // An account not refreshed in this run is used only while the account status is Offline.
    if (found->refreshed_this_run || app.auth_state.account_status == auth_state::AccountStatus::Offline) {
        return std::move(found->auth_data);
    }
    return std::nullopt;
}

bool busy(const LauncherApp& app) {
    // Any of the three tasks existing counts as busy, whether it is still running or only waiting
    // to be taken.
    return app.manifest_state.task.has_value() || app.instance_sync_state.task.has_value() ||
           app.metadata_state.task.has_value();
}

void prepare_launch(LauncherApp& app, const gui_context::GuiContextHandle& context) {
    // The flag is set even when no instance is found below. pending_instance lets the panel drop
    // it once the selection changes.
    app.launch_state.launch_pending = true;
    app.launch_state.pending_instance = app.config.selected_instance_name;
    const auto selected = version::instance_storage::find_selected_instance(app.metadata_state.metadata, app.config);
    if (!selected) return;
    // The sync runs without forced overwrite, and only when the status is not Synced.
    if (app.instance_sync_state.status != instance_sync_state::InstanceSyncStatus::Synced) {
        instance_sync_state::start_instance_sync(app.instance_sync_state, *app.runtime, selected, false, context,
                                                 app.config);
    }
    // Checking and Installed start no download; neither does a download already running for this
    // instance.
    const auto status = app.java_state.status;
    // Another instance's download is no reason to wait: it makes way for this one.
    if (!java_state::selected_download(app.java_state, selected) &&
        (status == java_state::JavaStatus::NotInstalled || status == java_state::JavaStatus::DownloadError ||
         status == java_state::JavaStatus::NoConnection)) {
        java_state::start_java_download(app.java_state, *app.runtime, selected, app.config, context);
    }
}

}  // namespace

void show_launch_panel(LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context) {
    // A pending launch belongs to the instance it was asked for, so a change of selection drops
    // it.
    if (app.launch_state.launch_pending && app.launch_state.pending_instance != app.config.selected_instance_name) {
        app.launch_state.launch_pending = false;
    }
    const auto selected = version::instance_storage::find_selected_instance(app.metadata_state.metadata, app.config);
    java_line(app, ui, selected);
    java_download_window(app, ui, selected);
    // The watch is taken before the button is drawn, so this frame's button already sees an ended
    // game as Idle or ExitedWithCode.
    take_game_watch_result(app);

    const bool up_to_date = [&] {
        if (!app.config.selected_instance_name) return false;
        const auto entry =
            version::instance_storage::local_instance_status(app.instance_storage, *app.config.selected_instance_name);
        return entry && entry->status == version::instance_storage::InstanceStatus::UpToDate;
    }();
    if (app.java_state.status == java_state::JavaStatus::Installed && up_to_date) {
        const auto status = app.auth_state.account_status;
        // Pending and Ready launch online; any other account status gives the offline caption and
        // flag.
        const bool online = status == auth_state::AccountStatus::Pending || status == auth_state::AccountStatus::Ready;
        show_launch_screen(app.launch_state, *app.runtime, ui, app.config, selected, usable_account(app), online,
                           busy(app), app.services);
        return;
    }

    auto& state = app.launch_state;
    // While pending, the button becomes a cancel button. It stops the selected download and any
    // sync task, and the return keeps the download-and-launch button off this frame.
    if (state.launch_pending) {
        if (launch_button(ui, text(LangMessage::CancelLaunch(), app.config))) {
            state.launch_pending = false;
            if (auto* download = java_state::selected_download(app.java_state, selected)) download->cancel();
            if (app.instance_sync_state.task) app.instance_sync_state.task->cancel();
        }
        return;
    }
    // True only when local storage has a status entry for the selected instance.
    const bool known = app.config.selected_instance_name &&
                       version::instance_storage::local_instance_status(app.instance_storage,
                                                                        *app.config.selected_instance_name);
    const bool disabled = busy(app) || app.java_state.status == java_state::JavaStatus::Checking || !known ||
                          !usable_account(app);
    const bool clicked = launch_button(ui, text(LangMessage::DownloadAndLaunch(), app.config), !disabled);
    // An automatic launch fires prepare_launch once, since the flag drops here.
    if (clicked || (!disabled && state.auto_launch)) {
        state.auto_launch = false;
        prepare_launch(app, context);
    }
}

}  // namespace launcher::app::launch_state
