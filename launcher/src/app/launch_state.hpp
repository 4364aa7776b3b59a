#pragma once
// The launch panel, the launch screen and the watch over the running game.
//
// The panel prepares what a launch needs ("Download and launch" starts the
// synchronisation and the Java download and marks a launch as pending); once the
// instance is up to date and its Java installed the launch screen takes over, and
// its launch button fires the pending launch (or the command line's --launch
// request) in the first frame in which an account is usable and nothing is busy.
// The game runs as a child process shared, behind one mutex, by the screen (its
// kill button) and the game-watch job, which polls it and hands back its exit code.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "app/background_task.hpp"
#include "app/folder_opening.hpp"
#include "app/gui_context.hpp"
#include "app/services.hpp"
#include "app/ui.hpp"
#include "auth/auth_provider.hpp"
#include "config/runtime_config.hpp"
#include "platform/game_process.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::app::launcher_app {
struct LauncherApp;
}

namespace launcher::app::launch_state {

inline constexpr std::string_view log_target = "launcher::app::launch_state";

// The window's size in launcher mode, given back when the game ends.
inline constexpr int WINDOW_WIDTH = 670;
inline constexpr int WINDOW_HEIGHT = 450;
inline constexpr std::chrono::milliseconds GAME_WATCH_INTERVAL{100};

// The started game. The kill button and the game-watch job each take the lock for
// one step (a kill and its wait, or one exit check).
struct RunningGame {
    std::mutex mutex;
    platform::GameProcess process;
    explicit RunningGame(platform::GameProcess p) : process(std::move(p)) {}
};
using SharedGame = std::shared_ptr<RunningGame>;

// What the game-watch job hands back: the exit code, or nothing when the job
// ended without one (the launcher is shutting down).
using GameExit = std::optional<std::int32_t>;

// A game-watch job on the runtime. Unlike a BackgroundTask, dropping the handle
// leaves the job running: the game is watched until it ends.
class GameWatch {
public:
    GameWatch(background_task::Runtime& runtime, SharedGame game, gui_context::GuiContextHandle context,
              std::chrono::milliseconds interval = GAME_WATCH_INTERVAL);
    bool finished() const;
    // The job's output; only once finished() answered true.
    GameExit take();

private:
    struct Slot {
        mutable std::mutex mutex;
        bool finished = false;
        GameExit exit;
    };
    std::shared_ptr<Slot> slot_;
};

struct Idle {};
struct GameRunning {
    SharedGame game;
};
struct LaunchFailed {};
struct ExitedWithCode {
    // Decimal, signed: a Windows crash code 0xC0000005 reads -1073741819.
    std::string code;
};
using LaunchStatus = std::variant<Idle, GameRunning, LaunchFailed, ExitedWithCode>;

struct LaunchState {
    LaunchStatus status = Idle{};
    gui_context::GuiContextHandle ui_context;
    std::optional<GameWatch> game_watch_task;
    bool launch_pending = false;
    // The instance the pending launch was asked for: selecting another one gives
    // the launch up, so it never starts an instance it was not asked for.
    std::optional<std::string> pending_instance;
    // The command line's --launch request; cleared by the first launch button that fires.
    bool auto_launch = false;
    std::chrono::milliseconds watch_interval = GAME_WATCH_INTERVAL;
    // "Open logs folder": the request to the system and its failure line.
    folder_opening::FolderOpening logs_folder;
};

LaunchState make_launch_state(gui_context::GuiContextHandle context, bool auto_launch);

// The watch loop: one exit check every `interval`, the lock held only for the
// check; failed checks are tried again. When the game has ended: the window's
// decorations on, its size back to 670 x 450, a repaint, and the exit code.
// Nothing when `stop` asks first.
GameExit wait_game_exit_task(const SharedGame& game, const gui_context::GuiContextHandle& context,
                             std::stop_token stop, std::chrono::milliseconds interval = GAME_WATCH_INTERVAL);

// The big button of the launch panel: as wide as the space, 50 points high, large text.
bool launch_button(ui::Ui& ui, std::string_view text, bool enabled = true);

// The launch button's area of the launch screen: draws the button with `caption`,
// greyed unless `possible`, and when it fires (a click, or a pending or command-line
// request while the launch is possible) clears both requests and launches the game
// on the window's thread. A failed launch is logged and shows "Error launching".
void run_launch_task(LaunchState& state, background_task::Runtime& runtime, ui::Ui& ui, std::string_view caption,
                     bool possible, const config::runtime_config::Config& config,
                     const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                     const std::optional<auth::auth_provider::AuthData>& account, bool online);

// The lower part of the launch panel while the instance is ready to play: the
// launch button, or the running game with its kill button, and the status line.
void show_launch_screen(LaunchState& state, background_task::Runtime& runtime, ui::Ui& ui,
                        const config::runtime_config::Config& config,
                        const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                        std::optional<auth::auth_provider::AuthData> account, bool online, bool busy,
                        const services::Services& services);

// Drawn last in every frame of the main panel.
void show_launch_panel(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context);

}  // namespace launcher::app::launch_state
