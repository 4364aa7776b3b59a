#pragma once
// The launcher's screens in prepared states: the main panel with accounts, a login,
// the launch panel, a Java download, a running game and the dialogs. The scene
// program opens one in the real window for screenshots; the tests of the window's
// Ui draw every one of them headless. Everything runs against the data folder
// given; nothing reaches the network, and the game of "running" is a Java that ends
// by itself within a minute.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/gui_context.hpp"
#include "app/launcher_app.hpp"
#include "shared/lang.hpp"
#include "window/window.hpp"

namespace scenes {

// Every scene, by name.
const std::vector<std::string>& scene_names();

class Scene final : public launcher::window::WindowApp {
public:
    Scene(launcher::app::gui_context::GuiContextHandle context, std::string scene, shared::Language language,
          const std::filesystem::path& data);
    ~Scene() override;

    void update(launcher::app::ui::Ui& ui) override;
    void on_exit() override;
    std::array<float, 4> clear_color(launcher::app::ui::Color fill) const override;

    launcher::app::launcher_app::LauncherApp& app() { return *app_; }

private:
    void prepare(const std::filesystem::path& data);

    launcher::app::gui_context::GuiContextHandle context_;
    std::string scene_;
    std::string instance_;
    std::string player_;
    std::unique_ptr<launcher::app::launcher_app::LauncherApp> app_;
    bool launched_ = false;
    // A folder the scene put in place of the settings file.
    std::filesystem::path config_folder_;
};

// Ends the game of a "running" scene, if one runs (for the signal that ends the
// scene program).
void kill_running_game();

}  // namespace scenes
