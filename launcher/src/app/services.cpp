#include "app/services.hpp"

namespace launcher::app::services {

Services system_services() {
    Services services;
    services.open_folder = [](const std::filesystem::path&) { return false; };
    services.open_url = [](std::string_view) { return false; };
    return services;
}

}  // namespace launcher::app::services
