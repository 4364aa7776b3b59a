/*
 * Opens the launcher's one window. run_unified_app picks the title and size for updater or
 * launcher mode from whether self-update is enabled, then hands run_window a factory. The factory
 * wraps a UnifiedApp in UnifiedWindowApp, which passes on each frame's update, the exit and the
 * clear colour. The app gets the system services with the platform's folder and address openers,
 * and a callback that ends the process with a status.
 */
#include "window/unified_window.hpp"

#include <utility>

#include "app/unified_app.hpp"
#include "platform/shell_open.hpp"
#include "utils/console_exit.hpp"
#include "utils/startup.hpp"
#include "utils/window_icon.hpp"
#include "window/window.hpp"

namespace launcher::window::unified_window {

namespace {

namespace unified = app::unified_app;

// Owns the UnifiedApp and passes each WindowApp call straight to it. The window loop calls update
// once per frame, and on_exit once when the window is asked to close.
class UnifiedWindowApp final : public WindowApp {
public:
    explicit UnifiedWindowApp(std::unique_ptr<unified::UnifiedApp> app) : app_(std::move(app)) {}
    void update(app::ui::Ui& ui) override { app_->update(ui); }
    void on_exit() override { app_->on_exit(); }
    std::array<float, 4> clear_color(app::ui::Color window_fill) const override {
        return app_->clear_color(window_fill);
    }

private:
    std::unique_ptr<unified::UnifiedApp> app_;
};

app::services::Services window_services() {
    // The file chooser and the product's addresses; the openers are the window's.
    app::services::Services services = app::services::system_services();
    services.open_folder = [](const std::filesystem::path& folder) { return !platform::open_folder(folder); };
    services.open_url = [](std::string_view url) { return !platform::open_url(url); };
    return services;
}

}  // namespace

std::expected<void, std::string> run_unified_app(config::runtime_config::Config config, bool launch) {
    const bool updater_mode = utils::startup::self_update_enabled();
    WindowOptions options;
    options.icon = utils::window_icon::load_window_icon;
    options.title = updater_mode ? unified::updater_title() : std::string(unified::product_name);
    options.width = updater_mode ? unified::updater_width : unified::launcher_width;
    options.height = updater_mode ? unified::updater_height : unified::launcher_height;
    options.resizable = true;
    // run_window calls this factory after the window is shown. config is moved out of the captured
    // reference into the app.
    return run_window(options, [&](app::gui_context::GuiContextHandle context) -> std::unique_ptr<WindowApp> {
        return std::make_unique<UnifiedWindowApp>(std::make_unique<unified::UnifiedApp>(
            std::move(context), std::move(config), launch, updater_mode, window_services(),
            [](int status) { utils::console_exit::exit_process(status); }));
    });
}

}  // namespace launcher::window::unified_window
