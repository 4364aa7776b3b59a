// Fetching a catalogue: the launcher's instance catalogue and the game's version
// catalogue share the format and this road.

#include <memory>

#include "shared/version/version_manifest.hpp"

namespace shared::version::version_manifest {

Result<VersionManifest> fetch_version_manifest(http::Client& client, const std::string& url, std::stop_token stop) {
    http::RequestOptions options;
    // An error page is no catalogue: its status says more than a parse error of its
    // body would.
    options.error_for_status = true;
    options.stop = std::move(stop);
    ALMAROQ_TRY(const http::Response response, client.get(url, options));
    return parse_version_manifest(response.body);
}

Result<VersionManifest> fetch_version_manifest(const std::string& url, std::stop_token stop) {
    ALMAROQ_TRY(const std::shared_ptr<http::Client> client, http::Client::create());
    return fetch_version_manifest(*client, url, std::move(stop));
}

}  // namespace shared::version::version_manifest
