#pragma once
// The update screen: what the window shows in updater mode while the update check
// and the update download run, and the self-replacement that follows a download.
//
// Each frame the screen first finishes a pending self-replacement, then takes at
// most one message from one of its two channels, then draws one status line with a
// progress bar or the proceed button under it where the state calls for one. A
// successful replacement starts the new executable with the same arguments and
// asks the window to end the process with status 0.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/progress_bar.hpp"
#include "app/ui.hpp"
#include "launcher/update.hpp"
#include "shared/error.hpp"
#include "shared/lang.hpp"

namespace launcher::update_app::app {

inline constexpr std::string_view log_target = "launcher::update_app::app";

// The file name of the downloaded executable in the launcher temporary directory.
inline constexpr std::string_view NEW_LAUNCHER_FILE = "new_launcher";

// Where the self-replacement acts. Each value left unset is the running process's
// own: its executable, the launcher temporary directory, its command line.
struct ReplaceTarget {
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> temp_dir;
    // The whole command line, the program's own name first.
    std::optional<std::vector<std::string>> args;
};

struct UpdateApp {
    // The update tasks run here; released (and so stopped) at the switch to the launcher.
    std::unique_ptr<::launcher::app::background_task::Runtime> runtime;
    ::launcher::launcher::update::UpdateReceiver check_receiver;
    // Present once the download has been started.
    std::optional<::launcher::launcher::update::DownloadReceiver> download_receiver;
    // The download's last outcome, or the replacement's failure; holds the
    // executable from the frame that receives it to the next.
    ::launcher::launcher::update::DownloadState download_state =
        ::launcher::launcher::update::DownloadState::NeedDownloading();
    // The download bar: unit "MB", divisor 1048576.
    std::shared_ptr<::launcher::app::progress_bar::ProgressBar> progress;
    shared::Language lang = shared::Language::English;
    // Cleared when the build is current or the player proceeds to the launcher;
    // the window then switches to launcher mode.
    bool stay = true;
    ::launcher::launcher::update::UpdateState state = ::launcher::launcher::update::UpdateState::Checking;

    // The update server and what is replaced; the program's own unless a test says otherwise.
    ::launcher::launcher::update::UpdateSource source;
    ReplaceTarget target;
    // The build the server named, written by the check before it reports.
    std::shared_ptr<std::string> server_build;
    // Set once the new program has started: the window is ending the process, and
    // the frames until then draw nothing.
    bool restarting = false;
};

// The record of updater mode, in this order: a runtime for the update tasks, the
// update check started on it (reporting over its own channel and asking for
// repaints through `context`), state Checking, the download bar, the language,
// stay true.
UpdateApp make_update_app(shared::Language lang, const ::launcher::app::gui_context::GuiContextHandle& context,
                          ::launcher::launcher::update::UpdateSource source =
                              ::launcher::launcher::update::process_update_source(),
                          ReplaceTarget target = {});

// Draws the update screen into a top-to-bottom layout of centred widgets.
void show_update_screen(UpdateApp& app, const ::launcher::app::gui_context::GuiContextHandle& context,
                        ::launcher::app::ui::Ui& ui);

// The self-replacement up to the restart: writes `bytes` as "new_launcher" in the
// temporary directory, puts it in the place of the executable, deletes it (a
// failure there is only a warning) and starts the executable again with the same
// arguments, the restart marker naming `installed_build` in its environment.
shared::Status replace_and_restart(const std::string& bytes, const ReplaceTarget& target,
                                   const std::string& installed_build);

}  // namespace launcher::update_app::app
