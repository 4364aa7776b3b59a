#include "app/launch_state.hpp"

#include <utility>

#include "app/launcher_app.hpp"
#include "shared/lang.hpp"

namespace launcher::app::launch_state {

LaunchState make_launch_state(gui_context::GuiContextHandle context, bool auto_launch) {
    LaunchState state;
    state.ui_context = std::move(context);
    state.auto_launch = auto_launch;
    return state;
}

void show_launch_panel(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& /*context*/) {
    ui.button(shared::lang_text(shared::LangMessage::Launch(), app.config.lang),
              ui::ButtonOptions{.enabled = false, .style = ui::TextStyle::Large, .min_size = {-1, 50}});
}

}  // namespace launcher::app::launch_state
