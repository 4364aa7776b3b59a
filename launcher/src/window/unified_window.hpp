#pragma once
// The last step of start-up: the mode, the icon, the window options, and the
// window running the window object until it closes.

#include <expected>
#include <string>

#include "config/runtime_config.hpp"

namespace launcher::window::unified_window {

// Opens the window in updater mode (300 x 150, "Almaroq Launcher Updater") or, for
// a development run, in launcher mode (670 x 450, "Almaroq Launcher"), resizable
// and centred, and returns when the event loop has ended. Fails with the window
// system's words.
std::expected<void, std::string> run_unified_app(config::runtime_config::Config config, bool launch);

}  // namespace launcher::window::unified_window
