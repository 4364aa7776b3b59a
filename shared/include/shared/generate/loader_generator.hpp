#pragma once
// The generators that turn a game version and a mod loader into the version
// documents of a new instance below the data directory: one interface, one
// generator per loader family, and the table that picks one by loader name.
//
// A generation blocks the calling thread (it downloads, runs a loader installer,
// copies files); callers run it on a worker. The stop token of GenerateOptions ends
// it early at its next wait: transfers are cancelled, an installer that is running
// is killed, and the generation fails with the cancellation error. Files already
// written stay where they are.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/java.hpp"
#include "shared/version/version_manifest.hpp"
#include "shared/version/version_metadata.hpp"

namespace shared::loader_generator {

using version::version_manifest::MetadataInfo;
using version::version_manifest::VersionInfo;
using version::version_metadata::VersionMetadata;

// The public catalogues and repositories, as the build was configured.
std::string_view default_fabric_meta_url() noexcept;     // Fabric metadata service
std::string_view default_forge_files_url() noexcept;     // Forge promotions and version list
std::string_view default_forge_maven_url() noexcept;     // Forge installers
std::string_view default_neoforge_maven_url() noexcept;  // NeoForge version list and installers

// Base addresses (scheme and host, no trailing path) of the loader services.
struct Endpoints {
    std::string fabric_meta = std::string(default_fabric_meta_url());
    std::string forge_files = std::string(default_forge_files_url());
    std::string forge_maven = std::string(default_forge_maven_url());
    std::string neoforge_maven = std::string(default_neoforge_maven_url());
};

// What one catalogue request needs besides its address.
struct FetchOptions {
    // Certificates to trust instead of the system's (a test CA).
    std::optional<std::filesystem::path> ca_file{};
    std::stop_token stop{};
    // A reply status of 400 to 599 fails the request with the status error before
    // the body is read; off, only whether the body decodes decides.
    bool error_for_status = true;
};

struct GenerateOptions {
    Endpoints endpoints{};
    // Certificates to trust instead of the system's, for every request of the
    // generation (a test CA).
    std::optional<std::filesystem::path> ca_file{};
    // How a Java runtime for a loader installer is looked for and fetched. Their own
    // stop tokens are replaced by `stop`.
    java::DiscoveryOptions java_discovery{};
    java::DownloadOptions java_download{};
    std::stop_token stop{};

    FetchOptions fetch() const { return FetchOptions{.ca_file = ca_file, .stop = stop}; }
};

// The documents of the new instance's version chain, base-most first and the
// instance's own version last (never empty), each stored at
// <base_dir>/versions/<id>/<id>.json; and the library files a generator placed
// below <base_dir>/libraries.
struct GeneratorOutput {
    std::vector<VersionMetadata> versions{};
    std::vector<std::filesystem::path> extra_forge_libs{};
};

// The chosen game version is not in the catalogue.
struct VersionNotFound {
    std::string message() const { return "Vanilla version not found"; }
    std::string debug() const { return "VersionNotFound"; }
};

// Which loader of the Forge family is meant.
enum class ForgeKind : std::uint8_t {
    Forge,     // 0
    Neoforge,  // 1
};

// "Forge" or "Neoforge": the form shown in log lines.
std::string_view forge_kind_name(ForgeKind kind) noexcept;
// "forge" or "neoforge": the install directory's name after its full stop and the
// first word of the installer's file name.
std::string_view forge_kind_lower(ForgeKind kind) noexcept;

class LoaderGenerator {
public:
    virtual ~LoaderGenerator() = default;

    // Generates the instance's version documents below `base_dir` (the data
    // directory). The generator itself never changes, so one object may serve
    // several calls.
    virtual Result<GeneratorOutput> generate(const std::filesystem::path& base_dir,
                                             const GenerateOptions& options = {}) const = 0;
};

// The generator for a loader name, compared exactly: "Vanilla", "Fabric", "Forge"
// or "NeoForge"; any other name fails with "Unknown loader". `loader_version` is
// the text the player typed, possibly empty; a Vanilla generator drops it, with a
// warning when it is not empty. The Forge-family generators get a progress
// reporter that shows nothing.
Result<std::unique_ptr<LoaderGenerator>> make_generator(std::string_view loader_name, std::string instance_name,
                                                        VersionInfo version_info, std::string loader_version);

}  // namespace shared::loader_generator
