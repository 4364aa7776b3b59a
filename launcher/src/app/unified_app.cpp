/*
 * Drives the one window through two modes. The constructor makes the launcher state at once or the
 * update screen's record, keeping the config aside. Each update draws the current mode; when the
 * update screen no longer asks to stay, the window is moved, resized and retitled, and the
 * launcher is built from the kept config.
 */
#include "app/unified_app.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace launcher::app::unified_app {

std::string updater_title() { return fmt::format("{} Updater", product_name); }

UnifiedApp::UnifiedApp(gui_context::GuiContextHandle context, config::runtime_config::Config config,
                       bool auto_launch, bool updater_mode, services::Services services, ExitProcess exit_process)
    : context_(std::move(context)),
      saved_config_(std::move(config)),
      launcher_mode_(!updater_mode),
      auto_launch_(auto_launch),
      services_(std::move(services)),
      exit_process_(std::move(exit_process)) {
    if (launcher_mode_) {
        // The config is moved into the launcher, so the emptied optional is reset; saved_config_
        // stays engaged only in updater mode.
        launcher_ = launcher_app::LauncherApp::create(std::move(*saved_config_), context_, auto_launch_, services_);
        saved_config_.reset();
    } else {
        updater_.emplace(update_app::app::make_update_app(saved_config_->lang, context_));
    }
}

void UnifiedApp::update(ui::Ui& ui) {
    if (launcher_mode_) {
        ui.begin_top_panel("top_panel");
        launcher_app::show_top_bar(*launcher_, ui, context_);
        ui.end_top_panel();
        ui.begin_central_panel(launcher_card);
        launcher_app::show_main_panel(*launcher_, ui, context_);
        ui.end_central_panel();
        return;
    }
    ui.begin_central_panel(updater_panel);
    ui.begin_centered_column();
    update_app::app::show_update_screen(*updater_, context_, ui);
    ui.end_centered_column();
    ui.end_central_panel();
    // Checked after the panels close, so the switch starts once this frame's drawing is done;
    // launcher_mode_ then keeps it from running again.
    if (!updater_->stay) switch_to_launcher();
}

void UnifiedApp::switch_to_launcher() {
    launcher_mode_ = true;
    // The update tasks stop with their runtime, before the launcher builds its own.
    updater_.reset();
    // Half the growth from 300 x 150 to 670 x 450 on each side keeps the centre.
    constexpr int dx = (launcher_width - updater_width) / 2;
    // With 670 x 450 and 300 x 150, dx = 185 and dy = 150, moving the top-left corner up and left.
    constexpr int dy = (launcher_height - updater_height) / 2;
    // Without a known outer rectangle the position is left alone and only the size changes.
    if (const auto rect = context_->outer_rect()) {
        context_->send_command(gui_context::SetOuterPosition{rect->left - dx, rect->top - dy});
    }
    context_->send_command(gui_context::SetInnerSize{launcher_width, launcher_height});
    context_->send_command(gui_context::SetResizable{false});
    context_->send_command(gui_context::SetTitle{std::string(product_name)});
    launcher_ = launcher_app::LauncherApp::create(std::move(*saved_config_), context_, auto_launch_, services_);
    saved_config_.reset();
}

void UnifiedApp::on_exit() {
    // An empty ExitProcess is skipped, since calling an empty std::function throws.
    if (!launcher_mode_ && exit_process_) exit_process_(0);
}

std::array<float, 4> UnifiedApp::clear_color(ui::Color window_fill) const {
    if (launcher_mode_) {
        // Each channel is scaled to 0..1: a fill of 27 gives about 0.106.
        return {window_fill.r / 255.0f, window_fill.g / 255.0f, window_fill.b / 255.0f, window_fill.a / 255.0f};
    }
    // (12, 12, 12) at alpha 180, premultiplied: 12 * 180 / 255 = 8.47, rounded to 8.
    constexpr float alpha = 180.0f;
    const float premultiplied = std::round(12.0f * alpha / 255.0f);
    return {premultiplied / 255.0f, premultiplied / 255.0f, premultiplied / 255.0f, alpha / 255.0f};
}

}  // namespace launcher::app::unified_app
