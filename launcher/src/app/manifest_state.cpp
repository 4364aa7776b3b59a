/*
 * Fetches the launcher's instance catalogue over HTTP on a runtime job and applies a finished
 * fetch on the window's thread. start_manifest_fetch resets the status to Fetching and puts a new
 * job in place of the old one. The job runs fetch_launcher_manifest_task on its own copy of the
 * source and turns every failure into a status instead of an error. apply_manifest_result then
 * takes the job's result, may select the only instance, and replaces the remote instance list.
 */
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
    // With the stop token passed on, a cancelled job can end its request early.
    options.stop = std::move(stop);
    ALMAROQ_TRY(const shared::http::Response response, client->get(base + "/version_manifest.json", options));
    auto catalogue = shared::json::parse<VersionManifest>(response.body);
    // A body that is not a valid catalogue becomes an ordinary error carrying the parser's
    // message.
    if (!catalogue) return shared::fail(shared::Error(std::move(catalogue).error()));
    return std::move(*catalogue);
}

}  // namespace

ManifestFetchResult fetch_launcher_manifest_task(const ManifestSource& source, std::stop_token stop) {
    auto catalogue = fetch_catalogue(source, stop);
    if (catalogue) return ManifestFetchResult{std::move(*catalogue), ManifestStatus{ManifestStatusKind::Fetched, {}}};
    const shared::Error& error = catalogue.error();
    // A stopped fetch is replaced or dropped: its result is never shown, so nothing is logged.
    if (shared::is_network_error(error) || stop.stop_requested()) {
        return ManifestFetchResult{std::nullopt, {ManifestStatusKind::NoConnection, {}}};
    }
    shared::logs::error(log_target, "Error fetching version manifest:\n{}", error.message());
    return ManifestFetchResult{std::nullopt, ManifestStatus{ManifestStatusKind::Error, error.message()}};
}

void start_manifest_fetch(ManifestState& state, background_task::Runtime& runtime,
                          const gui_context::GuiContextHandle& context) {
    state.status = ManifestStatus{};
    // emplace drops the running task in favour of the new one. Because the source is captured by
    // value, a later change to state.source does not reach this job. The last callback turns a job
    // that failed outright into an Error status.
    state.task.emplace(
        runtime, [source = state.source](std::stop_token stop) { return fetch_launcher_manifest_task(source, stop); },
        background_task::repaint_callback(context), [](shared::Error e) {
            return ManifestFetchResult{std::nullopt, ManifestStatus{ManifestStatusKind::Error, e.message()}};
        });
}

background_task::TakeOutcome apply_manifest_result(ManifestState& state,
                                                   version::instance_storage::InstanceStorage& storage,
                                                   config::runtime_config::Config& config,
                                                   settings_save::SaveFailure& save) {
    if (!state.task || !state.task->has_result()) return background_task::TakeOutcome::NotReady;
    auto task = std::move(*state.task);
    state.task.reset();
    auto result = task.take_result();
    if (!result) {
        state.status = ManifestStatus{};
        return background_task::TakeOutcome::Cancelled;
    }
    // Auto-selection happens only when nothing is selected and the catalogue has exactly one
    // entry. With two entries, nothing is selected.
    if (result->catalogue && !config.selected_instance_name && result->catalogue->versions.size() == 1) {
        config.selected_instance_name = result->catalogue->versions.front().display_name();
        settings_save::save_settings(config, save);
    }
    state.status = std::move(result->status);
    // On a failed fetch the storage keeps its earlier remote list.
    if (result->catalogue) storage.remote_instances = std::move(result->catalogue->versions);
    return background_task::TakeOutcome::Taken;
}

}  // namespace launcher::app::manifest_state
