/*
 * Builds the platform's Services, whose file chooser and fetch addresses come from the platform
 * and product layers.
 */
#include "app/services.hpp"

#include "platform/file_dialog.hpp"

namespace launcher::app::services {

Services system_services() {
    Services services;
    services.open_folder = [](const std::filesystem::path&) { return false; };
    services.open_url = [](std::string_view) { return false; };
    // A single filter pairing a name with a wildcard pattern.
    services.choose_file = [] { return platform::choose_file({{"All Files", "*.*"}}); };
    services.endpoints = instance_endpoints::product_endpoints();
    return services;
}

}  // namespace launcher::app::services
