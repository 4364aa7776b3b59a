// Opens the launcher window with the launcher's screens in one prepared state, for
// screenshots under Xvfb (scripts/screenshot with ALMAROQ_LAUNCHER_EXE pointing
// here). Usage: screens_scene SCENE [ru] [light]; the scenes are those of scenes.hpp;
// "light" draws the light theme whatever the system prefers, else the dark one. The
// data folder lies below XDG_DATA_HOME (else the temporary folder).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console_events.hpp"
#include "scenes/scenes.hpp"
#include "shared/logs.hpp"
#include "utils/window_icon.hpp"
#include "window/window.hpp"

namespace {

namespace fs = std::filesystem;

void end_scene() {
    scenes::kill_running_game();
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string usage = "usage: screens_scene ";
    for (const std::string& name : scenes::scene_names()) usage += name + "|";
    usage.back() = ' ';
    usage += "[ru] [light]\n";
    if (argc < 2) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    const std::string scene = argv[1];
    bool known = false;
    for (const std::string& name : scenes::scene_names()) known = known || name == scene;
    if (!known) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    if (const std::error_code ec = platform::install_console_event_handler(end_scene)) {
        std::fprintf(stderr, "%s\n", ec.message().c_str());
        return 1;
    }
    shared::Language language = shared::Language::English;
    auto theme = launcher::window::ThemeChoice::Dark;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "ru") language = shared::Language::Russian;
        if (std::string_view(argv[i]) == "light") theme = launcher::window::ThemeChoice::Light;
    }
    // Below XDG_DATA_HOME when it is set, so that a test keeps every file in its own folder.
    const char* home = std::getenv("XDG_DATA_HOME");
    const fs::path data = (home != nullptr ? fs::path(home) : fs::temp_directory_path()) / ("almaroq_scene_" + scene);
    fs::create_directories(data);
    shared::logs::init_logging(data / "launcher.log");
    launcher::window::WindowOptions options{.title = "Almaroq Launcher", .width = 670, .height = 450,
                                            .resizable = false,
                                            .icon = launcher::utils::window_icon::load_window_icon,
                                            .theme = theme};
    auto result = launcher::window::run_window(options, [&](launcher::app::gui_context::GuiContextHandle context) {
        return std::make_unique<scenes::Scene>(std::move(context), scene, language, data);
    });
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
