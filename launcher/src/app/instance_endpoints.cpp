/*
 * Fills the endpoints from the build settings. The loader services take Endpoints' default values,
 * and the CA file and sync options keep their defaults.
 */
#include "app/instance_endpoints.hpp"

#include "build_settings.hpp"

namespace launcher::app::instance_endpoints {

InstanceEndpoints product_endpoints() {
    InstanceEndpoints endpoints;
    endpoints.data_server_url = build_settings::DATA_SERVER_URL;
    endpoints.game_versions_url = build_settings::VERSION_MANIFEST_URL;
    endpoints.loaders = shared::loader_generator::Endpoints{};
    return endpoints;
}

}  // namespace launcher::app::instance_endpoints
