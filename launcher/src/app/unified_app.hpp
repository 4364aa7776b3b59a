#pragma once
// The program's one window object. It holds the updater or the launcher: in
// updater mode it shows the update screen while the update check runs; when the
// update screen lets go it turns the same window into the launcher (moved so that
// its centre stays, 670 x 450, not resizable, retitled) and makes the launcher
// state. A development run starts in launcher mode. The switch goes one way.
//
// Every operation runs on the window's thread, once per frame or once at close.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/gui_context.hpp"
#include "app/launcher_app.hpp"
#include "app/services.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "update_app/app.hpp"

namespace launcher::app::unified_app {

inline constexpr std::string_view product_name = "Almaroq Launcher";
inline constexpr int launcher_width = 670;
inline constexpr int launcher_height = 450;
inline constexpr int updater_width = 300;
inline constexpr int updater_height = 150;

// The central card of launcher mode.
inline constexpr ui::PanelFrame launcher_card{.inner_margin_x = 30,
                                              .inner_margin_y = 30,
                                              .outer_margin_x = 127,
                                              .outer_margin_y = 100,
                                              .corner_radius = 10,
                                              .border = true};
// The toolkit's default central panel, for the update screen.
inline constexpr ui::PanelFrame updater_panel{};

// The window title of updater mode: "Almaroq Launcher Updater".
std::string updater_title();

// How the window object ends the process (the real one flushes the log and
// leaves at once); tests put a recorder in.
using ExitProcess = std::function<void(int)>;

class UnifiedApp {
public:
    // The body of the window's creation callback: in launcher mode the launcher
    // state is made from `config` at once; in updater mode the update screen's
    // record is made (its runtime, the update check started on it, the download
    // bar) and `config` is kept for the switch.
    UnifiedApp(gui_context::GuiContextHandle context, config::runtime_config::Config config, bool auto_launch,
               bool updater_mode, services::Services services, ExitProcess exit_process);

    // One frame.
    void update(ui::Ui& ui);
    // The window closes: in updater mode the process ends at once with status 0;
    // in launcher mode nothing happens and the event loop ends.
    void on_exit();
    // Red, green, blue, alpha, each 0 to 1: the theme's window fill in launcher
    // mode, a dark translucent grey (premultiplied) in updater mode.
    std::array<float, 4> clear_color(ui::Color window_fill) const;

    bool launcher_mode() const { return launcher_mode_; }
    // The launcher state once made (tests read it).
    launcher_app::LauncherApp* launcher() { return launcher_.get(); }
    // The update screen's record in updater mode (tests let go of it).
    update_app::app::UpdateApp* updater() { return updater_ ? &*updater_ : nullptr; }

private:
    void switch_to_launcher();

    gui_context::GuiContextHandle context_;
    std::optional<update_app::app::UpdateApp> updater_;
    std::unique_ptr<launcher_app::LauncherApp> launcher_;
    std::optional<config::runtime_config::Config> saved_config_;
    bool launcher_mode_ = false;
    bool auto_launch_ = false;
    services::Services services_;
    ExitProcess exit_process_;
};

}  // namespace launcher::app::unified_app
