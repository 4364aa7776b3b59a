#pragma once
// Where the instance screens fetch from: the launcher's data server, the public
// game and loader catalogues, and the addresses the synchronisation falls back on.
// The product's addresses come from the build; a value made by hand names none, so
// that work started with it (a test's) sends no request beyond what it names.

#include <filesystem>
#include <optional>
#include <string>

#include "shared/generate/loader_generator.hpp"
#include "version/sync.hpp"

namespace launcher::app::instance_endpoints {

struct InstanceEndpoints {
    // Base address of the data server; "/version_manifest.json" lies below it.
    std::string data_server_url{};
    // Mojang's version catalogue, the whole address.
    std::string game_versions_url{};
    // The Fabric, Forge and NeoForge services.
    shared::loader_generator::Endpoints loaders{.fabric_meta = {}, .forge_files = {}, .forge_maven = {},
                                                .neoforge_maven = {}};
    // Certificates to trust instead of the system's (a test CA).
    std::optional<std::filesystem::path> ca_file{};
    // Library and asset addresses of documents that name none, and the
    // authlib-injector jar.
    version::sync::SyncOptions sync{};
};

// The addresses the build was configured with.
InstanceEndpoints product_endpoints();

}  // namespace launcher::app::instance_endpoints
