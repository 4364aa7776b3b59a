#include "app/manifest_state.hpp"

#include <memory>
#include <utility>

#include "shared/http.hpp"
#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"

namespace launcher::app::manifest_state {

namespace {

shared::Result<VersionManifest> fetch_catalogue(const ManifestSource& source, std::stop_token stop) {
    if (source.data_server_url.empty()) return shared::fail(shared::Error("No data server address in this build"));
    std::string base = source.data_server_url;
    while (base.ends_with('/')) base.pop_back();

    ALMAROQ_TRY(const std::shared_ptr<shared::http::Client> client,
                shared::http::Client::create(shared::http::ClientOptions{.ca_file = source.ca_file}));
    shared::http::RequestOptions options;
    options.error_for_status = true;
    options.stop = std::move(stop);
    ALMAROQ_TRY(const shared::http::Response response, client->get(base + "/version_manifest.json", options));
    auto catalogue = shared::json::parse<VersionManifest>(response.body);
    if (!catalogue) return shared::fail(shared::Error(std::move(catalogue).error()));
    return std::move(*catalogue);
}

}  // namespace

std::string_view default_data_server_url() noexcept { return ALMAROQ_DATA_SERVER_URL; }

ManifestFetchResult fetch_launcher_manifest_task(const ManifestSource& source, std::stop_token stop) {
    auto catalogue = fetch_catalogue(source, std::move(stop));
    if (catalogue) return ManifestFetchResult{std::move(*catalogue), ManifestStatus{ManifestStatusKind::Fetched, {}}};
    const shared::Error& error = catalogue.error();
    if (shared::is_network_error(error)) return ManifestFetchResult{std::nullopt, {ManifestStatusKind::NoConnection, {}}};
    shared::logs::error(log_target, "Error fetching version manifest:\n{}", error.message());
    return ManifestFetchResult{std::nullopt, ManifestStatus{ManifestStatusKind::Error, error.message()}};
}

}  // namespace launcher::app::manifest_state
