#pragma once
// What the screens reach outside the window through: opening a folder or a link
// with the system's handler. The window gives the real operations; tests give
// ones that record.

#include <filesystem>
#include <functional>
#include <string_view>

namespace launcher::app::services {

struct Services {
    // Shows a folder in the system's file manager; false when that failed.
    std::function<bool(const std::filesystem::path&)> open_folder;
    // Opens an http or https link in the system's browser; false when that failed.
    std::function<bool(std::string_view)> open_url;
};

// The operations of the platform layer.
Services system_services();

}  // namespace launcher::app::services
