#pragma once
// The launcher's instance catalogue "version_manifest.json" on its data server:
// the fetch task, its status, and how a finished fetch is applied.

#include <optional>
#include <stop_token>
#include <string>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "config/runtime_config.hpp"
#include "shared/version/version_manifest.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::manifest_state {

inline constexpr std::string_view log_target = "launcher::app::manifest_state";

enum class ManifestStatusKind : std::uint8_t { Fetching, Fetched, NoConnection, Error };

struct ManifestStatus {
    ManifestStatusKind kind = ManifestStatusKind::Fetching;
    // The error's message, for Error.
    std::string error;
    bool operator==(const ManifestStatus&) const = default;
};

struct ManifestFetchResult {
    // Present exactly when the status is Fetched.
    std::optional<shared::version::version_manifest::VersionManifest> catalogue;
    ManifestStatus status;
};

struct ManifestState {
    ManifestStatus status;
    std::optional<background_task::BackgroundTask<ManifestFetchResult>> task;
};

// The fetch task's body.
ManifestFetchResult fetch_launcher_manifest_task(std::stop_token stop);

// Status Fetching and a new fetch in place of the running one (which is cancelled).
void start_manifest_fetch(ManifestState& state, background_task::Runtime& runtime,
                          const gui_context::GuiContextHandle& context);

// Takes a finished fetch and applies it to the state, the storage's catalogue and
// the selection (saving "config.json" when a lone instance gets selected).
background_task::TakeOutcome apply_manifest_result(ManifestState& state,
                                                   version::instance_storage::InstanceStorage& storage,
                                                   config::runtime_config::Config& config);

}  // namespace launcher::app::manifest_state
