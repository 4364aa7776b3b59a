/*
 * Runs updater mode frame by frame. make_update_app starts the update check on a background
 * runtime, and each call to show_update_screen takes at most one message from the current channel:
 * the check's until a download starts, then the download's. It stores that message in the record
 * and draws the record. An UpdateAvailable answer opens a second channel and starts the download.
 * A Downloaded state becomes the self-replacement on the following call: the bytes are written to
 * a temporary file, that file replaces the running executable, and the executable is started
 * detached before the window is told to exit.
 */
#include "update_app/app.hpp"

#include <system_error>
#include <utility>

#include "platform/file_io.hpp"
#include "platform/self_update.hpp"
#include "shared/logs.hpp"
#include "utils/app_dirs.hpp"
#include "utils/channel.hpp"

namespace launcher::update_app::app {

namespace fs = std::filesystem;
namespace update = ::launcher::launcher::update;
using ::launcher::app::gui_context::GuiContextHandle;
using shared::Error;
using shared::LangMessage;
using shared::Status;
using update::DownloadState;
using update::UpdateState;

namespace {

// A path as UTF-8 text for a message, on every platform.
std::string utf8_text(const fs::path& path) {
    // The u8string is copied byte for byte, so the text is UTF-8 whatever the platform's native
    // path encoding is.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The system error stays the cause and `what` is added as context, so the message names the
// operation that failed.
Error io_failure(std::string_view what, std::error_code ec) {
    return Error::io(ec).context(std::string(what));
}

// ---- the self-replacement ----

shared::Result<fs::path> executable_path(const ReplaceTarget& target) {
    // A target that names its executable is used as it is; otherwise the running process's own
    // path is looked up.
    if (target.executable) return *target.executable;
    auto path = platform::current_executable_path();
    if (!path) return shared::fail(io_failure("Failed to find the running executable", path.error()));
    return *path;
}

shared::Result<std::vector<std::string>> command_line(const ReplaceTarget& target) {
    // As with the executable, arguments given in the target win over the process's real command
    // line.
    if (target.args) return *target.args;
    auto args = platform::process_arguments();
    if (!args) return shared::fail(io_failure("Failed to read the command line", args.error()));
    return *args;
}

// Writes the file afresh: whatever an earlier attempt left under the name goes
// first, and the new file is never opened through a link.
Status write_new_launcher(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    // fs::remove reports no error for a name that does not exist, so only an existing file that
    // cannot be removed stops the write.
    fs::remove(file, ec);
    if (ec) return shared::fail(io_failure(fmt::format("Failed to remove {}", utf8_text(file)), ec));
    if (auto write_ec = platform::write_new_file_synced(file, bytes, true)) {
        return shared::fail(io_failure(fmt::format("Failed to write {}", utf8_text(file)), write_ec));
    }
    return {};
}

// ---- the frame ----

void take_download_message(UpdateApp& app, ::launcher::app::ui::Ui& ui) {
    // At most one message per frame; with none waiting the state and the screen stay as they were.
    auto message = app.download_receiver->try_recv();
    if (!message) return;
    switch (message->kind()) {
        case DownloadState::Kind::NeedDownloading:
            shared::fatal("Should not receive NeedDownloading");
        case DownloadState::Kind::Downloaded:
            // Only the label is drawn here; the replacement waits for the next call of
            // show_update_screen, so "Launching" can be shown first.
            ui.label(shared::lang_text(LangMessage::Launching(), app.lang));
            break;
        case DownloadState::Kind::DownloadFailed:
        case DownloadState::Kind::NoConnection:
        case DownloadState::Kind::ReadOnly:
            break;
    }
    app.download_state = std::move(*message);
}

void start_download(UpdateApp& app, const GuiContextHandle& context) {
    // Emplacing the receiver switches show_update_screen from reading check messages to reading
    // download messages for the rest of updater mode.
    auto [sender, receiver] = utils::channel::Channel<DownloadState>::make();
    app.download_receiver.emplace(std::move(receiver));
    // The task and the screen share one bar: the task reports into it and draw shows it.
    std::shared_ptr<shared::ProgressReporter> progress = app.progress;
    // The task gets its own copy of the source; the stop token comes from the runtime, and
    // releasing the runtime stops the download.
    app.runtime->spawn([sender = std::move(sender), progress = std::move(progress), context,
                        source = app.source](std::stop_token stop) mutable {
        update::download_update_task(std::move(sender), std::move(progress), context, std::move(stop), source);
    });
}

void take_check_message(UpdateApp& app, const GuiContextHandle& context) {
    const auto message = app.check_receiver.try_recv();
    if (!message) return;
    switch (*message) {
        case UpdateState::Checking:
            shared::fatal("Should not receive Checking");
        case UpdateState::UpdateAvailable:
            // The download starts before app.state changes below, so by the time draw runs in this
            // same call the download branch is live and shows the bar.
            start_download(app, context);
            break;
        case UpdateState::UpToDate:
            // Clearing stay hands the window to launcher mode; draw shows nothing for UpToDate.
            app.stay = false;
            break;
        case UpdateState::CheckFailed:
        case UpdateState::NoConnection:
            break;
    }
    app.state = *message;
}

// The status line and the proceed button, when the state is a failure.
void failure_line(UpdateApp& app, const LangMessage& text, ::launcher::app::ui::Ui& ui) {
    ui.label(shared::lang_text(text, app.lang));
    // The button is the only way out of a failure state shown here.
    if (ui.button(shared::lang_text(LangMessage::ProceedToLauncher(), app.lang))) app.stay = false;
}

void draw(UpdateApp& app, ::launcher::app::ui::Ui& ui) {
    switch (app.state) {
        case UpdateState::Checking:
            ui.label(shared::lang_text(LangMessage::CheckingForUpdates(), app.lang));
            return;
        case UpdateState::UpToDate:
            return;
        case UpdateState::CheckFailed:
            failure_line(app, LangMessage::ErrorCheckingForUpdates(), ui);
            return;
        case UpdateState::NoConnection:
            failure_line(app, LangMessage::NoConnectionToUpdateServer(), ui);
            return;
        case UpdateState::UpdateAvailable:
            break;
    }
    // Reached only with UpdateAvailable; NeedDownloading then means the download task is still
    // running.
    switch (app.download_state.kind()) {
        case DownloadState::Kind::NeedDownloading:
            ::launcher::app::progress_bar::progress_bar_ui(*app.progress, ui, app.lang);
            return;
        case DownloadState::Kind::Downloaded:
            return;
        case DownloadState::Kind::DownloadFailed:
            failure_line(app, LangMessage::ErrorDownloadingUpdate(), ui);
            return;
        case DownloadState::Kind::NoConnection:
            failure_line(app, LangMessage::NoConnectionToUpdateServer(), ui);
            return;
        case DownloadState::Kind::ReadOnly:
            failure_line(app, LangMessage::ErrorReadOnly(), ui);
            return;
    }
}

void finish_replacement(UpdateApp& app, const GuiContextHandle& context) {
    // The bytes leave the record whatever happens next.
    const DownloadState downloaded = std::exchange(app.download_state, DownloadState::NeedDownloading());
    const Status replaced =
        replace_and_restart(downloaded.bytes(), app.target, app.server_build ? *app.server_build : std::string());
    if (replaced) {
        // From here on show_update_screen returns at once while the exit command takes effect.
        app.restarting = true;
        context->send_command(::launcher::app::gui_context::ExitProcess{0});
        return;
    }
    // A refused write gets its own message; any other failure is logged in full and shown as a
    // download failure.
    if (update::is_read_only_error(replaced.error())) {
        app.download_state = DownloadState::ReadOnly();
        return;
    }
    shared::logs::error(log_target, "Error replacing launcher:\n{}", replaced.error().detailed());
    app.download_state = DownloadState::DownloadFailed();
}

}  // namespace

// The order matters: the new file is written completely before it replaces the executable, and the
// restart uses the replaced path with the original arguments.
Status replace_and_restart(const std::string& bytes, const ReplaceTarget& target, const std::string& installed_build) {
    ALMAROQ_TRY(const fs::path executable, executable_path(target));
    ALMAROQ_TRY(const fs::path temp_dir,
                target.temp_dir ? shared::Result<fs::path>(*target.temp_dir) : utils::checked::launcher_temp_dir());
    const fs::path new_launcher = temp_dir / NEW_LAUNCHER_FILE;
    ALMAROQ_TRY_STATUS(write_new_launcher(new_launcher, bytes));
    if (auto ec = platform::replace_running_executable(new_launcher, executable)) {
        return shared::fail(
            io_failure(fmt::format("Failed to replace {} with {}", utf8_text(executable), utf8_text(new_launcher)), ec));
    }
    // The new program is in place: a file left behind does not stop the restart,
    // and the next update overwrites it.
    std::error_code ec;
    fs::remove(new_launcher, ec);
    if (ec) shared::logs::warn(log_target, "Failed to delete {}: {}", utf8_text(new_launcher), Error::io(ec).message());
    ALMAROQ_TRY(std::vector<std::string> args, command_line(target));
    // The first argument is the program's own name and is dropped: {"launcher", "--launch"} passes
    // on {"--launch"}.
    if (!args.empty()) args.erase(args.begin());
    // The restarted program finds UPDATED_TO_ENV set to the build the server named, which its
    // check uses to tell a restart into an update.
    if (auto start_ec = platform::start_detached(executable, args,
                                                 {{std::string(update::UPDATED_TO_ENV), installed_build}})) {
        return shared::fail(io_failure(fmt::format("Failed to start {}", utf8_text(executable)), start_ec));
    }
    return {};
}

UpdateApp make_update_app(shared::Language lang, const GuiContextHandle& context, update::UpdateSource source,
                          ReplaceTarget target) {
    auto [sender, receiver] = utils::channel::Channel<UpdateState>::make();
    // Designated initializers must keep the fields' declaration order.
    UpdateApp app{
        .runtime = std::make_unique<::launcher::app::background_task::Runtime>(),
        .check_receiver = std::move(receiver),
        .download_receiver = std::nullopt,
        .download_state = DownloadState::NeedDownloading(),
        .progress = ::launcher::app::progress_bar::make_progress_bar(context),
        .lang = lang,
        .stay = true,
        .state = UpdateState::Checking,
        .source = std::move(source),
        .target = std::move(target),
        .server_build = std::make_shared<std::string>(),
        .restarting = false,
    };
    // Progress counts bytes and the label divides by 1048576, so 5242880 bytes read as 5 MB.
    app.progress->set_unit_label(std::pair<std::string, std::uint64_t>{"MB", 1048576});
    // server_build is shared with the task, which writes the named build that finish_replacement
    // later passes to replace_and_restart.
    app.runtime->spawn([sender = std::move(sender), context, source = app.source,
                        other = app.server_build](std::stop_token stop) mutable {
        update::check_for_updates_task(std::move(sender), context, std::move(stop), source, std::move(other));
    });
    return app;
}

void show_update_screen(UpdateApp& app, const GuiContextHandle& context, ::launcher::app::ui::Ui& ui) {
    if (app.restarting) return;
    // A finished download is handled before any message is read, so the replacement runs on the
    // frame after Downloaded arrived.
    if (app.download_state.kind() == DownloadState::Kind::Downloaded) {
        finish_replacement(app, context);
        if (app.restarting) return;
    }
    if (app.download_receiver) {
        take_download_message(app, ui);
    } else {
        take_check_message(app, context);
    }
    draw(app, ui);
}

}  // namespace launcher::update_app::app
