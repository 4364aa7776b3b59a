#pragma once
// The update screen: what the window shows in updater mode while the update check
// and the update download run, and the self-replacement that follows a download.

#include <memory>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/progress_bar.hpp"
#include "app/ui.hpp"
#include "shared/lang.hpp"

namespace launcher::update_app::app {

inline constexpr std::string_view log_target = "launcher::update_app::app";

struct UpdateApp {
    // The update tasks run here; released (and so stopped) at the switch to the launcher.
    std::unique_ptr<launcher::app::background_task::Runtime> runtime;
    // The download bar: unit "MB", divisor 1048576.
    std::shared_ptr<launcher::app::progress_bar::ProgressBar> progress;
    shared::Language lang = shared::Language::English;
    // Cleared when the build is current or the player proceeds to the launcher;
    // the window then switches to launcher mode.
    bool stay = true;
};

// The record of updater mode, in this order: a runtime for the update tasks, the
// update check started on it (reporting over its own channel and asking for
// repaints through `context`), state Checking, the download bar, the language,
// stay true.
UpdateApp make_update_app(shared::Language lang, const launcher::app::gui_context::GuiContextHandle& context);

// Draws the update screen into a top-to-bottom layout of centred widgets.
void show_update_screen(UpdateApp& app, const launcher::app::gui_context::GuiContextHandle& context,
                        launcher::app::ui::Ui& ui);

}  // namespace launcher::update_app::app
