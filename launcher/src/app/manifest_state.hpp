#pragma once
// The launcher's own instance catalogue, "version_manifest.json" on its data
// server: fetched in the background when the launcher starts and on every refresh,
// with the status the instance selector shows beside the selected instance, and
// how a finished fetch is applied. Log target: launcher::app::manifest_state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/settings_save.hpp"
#include "config/runtime_config.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::manifest_state {

using shared::version::version_manifest::VersionManifest;

inline constexpr std::string_view log_target = "launcher::app::manifest_state";

enum class ManifestStatusKind : std::uint8_t {
    Fetching,      // a fetch was started and its result has not been taken
    Fetched,       // the catalogue arrived and was read
    NoConnection,  // the data server could not be reached
    Error,         // any other failure; `error` holds its message
};

struct ManifestStatus {
    ManifestStatusKind kind = ManifestStatusKind::Fetching;
    // The error's message, for Error.
    std::string error{};

    bool operator==(const ManifestStatus&) const = default;
};

// What one fetch yields: a catalogue exactly when the status is Fetched.
struct ManifestFetchResult {
    std::optional<VersionManifest> catalogue{};
    ManifestStatus status{};
};

// Where the catalogue is fetched from. Without an address (the product has no
// public data server yet) every fetch ends as an Error and local instances work
// as ever.
struct ManifestSource {
    std::string data_server_url{};
    // Certificates to trust instead of the system's (a test CA).
    std::optional<std::filesystem::path> ca_file{};
};

struct ManifestState {
    ManifestStatus status{};
    std::optional<background_task::BackgroundTask<ManifestFetchResult>> task{};
    // Set once by the launcher state from its endpoints.
    ManifestSource source{};
};

// GET <data server>/version_manifest.json with a client of its own. A status of 400
// to 599 is an error and the body is not read. The entries are read as they come:
// a text that cannot become a path fails the instance that carries it when its
// documents are fetched, not the whole catalogue. A connection failure gives
// NoConnection silently; any other failure is logged as "Error fetching version
// manifest:\n{}" and gives Error with the message. Blocks the calling thread.
ManifestFetchResult fetch_launcher_manifest_task(const ManifestSource& source, std::stop_token stop = {});

// Status Fetching at once and a new fetch in place of the running one (which is
// cancelled and never applied).
void start_manifest_fetch(ManifestState& state, background_task::Runtime& runtime,
                          const gui_context::GuiContextHandle& context);

// Takes a finished fetch: a cancelled one only returns the status to Fetching;
// otherwise a catalogue of exactly one instance selects it when nothing is selected
// (and "config.json" is saved, a failure kept in `save`), the status becomes the result's, and a catalogue
// replaces the storage's (a failure keeps the earlier one). The caller starts the
// selected instance's metadata fetch after any outcome but Cancelled.
background_task::TakeOutcome apply_manifest_result(ManifestState& state,
                                                   version::instance_storage::InstanceStorage& storage,
                                                   config::runtime_config::Config& config,
                                                   settings_save::SaveFailure& save);

}  // namespace launcher::app::manifest_state
