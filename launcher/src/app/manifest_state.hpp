#pragma once
// The launcher's own instance catalogue, "version_manifest.json" on its data
// server: fetched in the background when the launcher starts and on every refresh,
// with the status the instance selector shows beside the selected instance.
// Log target: launcher::app::manifest_state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shared/version/version_manifest.hpp"

namespace launcher::app::manifest_state {

using shared::version::version_manifest::VersionManifest;

inline constexpr std::string_view log_target = "launcher::app::manifest_state";

// The data server's base address as the build was configured; empty when the build
// names none (then every fetch ends as an Error and local instances work as ever).
std::string_view default_data_server_url() noexcept;

enum class ManifestStatusKind : std::uint8_t {
    Fetching,      // a fetch was started and its result has not been taken
    Fetched,       // the catalogue arrived and was read
    NoConnection,  // the data server could not be reached
    Error,         // any other failure; `error` holds its message
};

struct ManifestStatus {
    ManifestStatusKind kind = ManifestStatusKind::Fetching;
    std::string error{};

    bool operator==(const ManifestStatus&) const = default;
};

// What one fetch yields: a catalogue exactly when the status is Fetched.
struct ManifestFetchResult {
    std::optional<VersionManifest> catalogue{};
    ManifestStatus status{};
};

// Where the catalogue is fetched from.
struct ManifestSource {
    std::string data_server_url = std::string(default_data_server_url());
    // Certificates to trust instead of the system's (a test CA).
    std::optional<std::filesystem::path> ca_file{};
};

// GET <data server>/version_manifest.json with a client of its own. A status of 400
// to 599 is an error and the body is not read. The entries are read as they come:
// a text that cannot become a path fails the instance that carries it when its
// documents are fetched, not the whole catalogue. A connection failure gives
// NoConnection silently; any other failure is logged as "Error fetching version
// manifest:\n{}" and gives Error with the message. Blocks the calling thread.
ManifestFetchResult fetch_launcher_manifest_task(const ManifestSource& source, std::stop_token stop = {});

}  // namespace launcher::app::manifest_state
