#pragma once
// The launch panel, the launch screen and the watch over the running game.

#include <cstdint>

#include "app/gui_context.hpp"
#include "app/ui.hpp"

namespace launcher::app::launcher_app {
struct LauncherApp;
}

namespace launcher::app::launch_state {

inline constexpr std::string_view log_target = "launcher::app::launch_state";

enum class LaunchStatus : std::uint8_t { Idle, GameRunning, LaunchFailed, ExitedWithCode };

struct LaunchState {
    LaunchStatus status = LaunchStatus::Idle;
    gui_context::GuiContextHandle ui_context;
    bool launch_pending = false;
    // The command line's --launch request; cleared when the panel acts on it.
    bool auto_launch = false;
};

LaunchState make_launch_state(gui_context::GuiContextHandle context, bool auto_launch);

// Drawn last in every frame of the main panel.
void show_launch_panel(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context);

}  // namespace launcher::app::launch_state
