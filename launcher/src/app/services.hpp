#pragma once
// What the screens reach outside the window through: opening a folder or a link
// with the system's handler, the system's file chooser, and the addresses the
// instance screens fetch from. The window gives the real operations; tests give
// ones that record.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/instance_endpoints.hpp"

namespace launcher::app::services {

struct Services {
    // Shows a folder in the system's file manager; false when that failed. Blocks
    // until the system has taken it or refused: the screens call it on the runtime.
    std::function<bool(const std::filesystem::path&)> open_folder;
    // Opens an http or https link in the system's browser; false when that failed.
    std::function<bool(std::string_view)> open_url;
    // The system's modal dialog for one existing file, offering every file; nothing
    // when it was closed without one or cannot be shown. Blocks until it closes.
    std::function<std::optional<std::filesystem::path>()> choose_file;
    // Where the instance screens fetch from; none when made by hand.
    instance_endpoints::InstanceEndpoints endpoints;
};

// The operations of the platform layer.
Services system_services();

}  // namespace launcher::app::services
