#include "app/instance_endpoints.hpp"

namespace launcher::app::instance_endpoints {

InstanceEndpoints product_endpoints() {
    InstanceEndpoints endpoints;
    endpoints.data_server_url = ALMAROQ_DATA_SERVER_URL;
    endpoints.game_versions_url = ALMAROQ_VERSION_MANIFEST_URL;
    endpoints.loaders = shared::loader_generator::Endpoints{};
    return endpoints;
}

}  // namespace launcher::app::instance_endpoints
