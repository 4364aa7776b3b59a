#pragma once
// The Fabric generator: the game version's document as the base and the Fabric
// loader's profile, stored beside it without merging the two, as the instance's own
// version. Also the loader list that the new-instance dialog offers. Log target:
// shared::loader_generator::fabric.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/generate/loader_generator.hpp"
#include "shared/json/codec.hpp"

namespace shared::loader_generator::fabric {

struct FabricVersionLoader {
    std::string version{};

    bool operator==(const FabricVersionLoader&) const = default;
};

// One element of the service's loader list.
struct FabricVersionMeta {
    FabricVersionLoader loader{};

    bool operator==(const FabricVersionMeta&) const = default;
};

// The service lists no loader for the game version.
struct FabricError {
    std::string game_version;

    std::string message() const;  // "No Fabric versions found for game version 1.20.1"
    std::string debug() const;    // NoVersionsFound("1.20.1")
};

// The loader list of a game version, in the service's order: GET
// <meta_url>/v2/versions/loader/<game version>. A status of 400 to 599 fails with
// the status error; a body that is not an array of loader records fails with the
// JSON reader's error.
Result<std::vector<FabricVersionMeta>> fetch_fabric_versions(std::string_view meta_url, std::string_view game_version,
                                                             const FetchOptions& options = {});

// Downloads the loader profile from
// <meta_url>/v2/versions/loader/<game version>/<loader version>/profile/json and
// stores it in the launcher's compact form at <base_dir>/versions/<id>/<id>.json,
// <id> being the profile's own id. A profile whose id cannot be one file name is
// refused before anything is written.
Result<VersionMetadata> fetch_fabric_version_metadata(std::string_view meta_url, std::string_view game_version,
                                                      std::string_view loader_version,
                                                      const std::filesystem::path& base_dir,
                                                      const FetchOptions& options = {});

class FabricGenerator final : public LoaderGenerator {
public:
    FabricGenerator(std::string name, VersionInfo version_info, std::optional<std::string> loader_version)
        : name_(std::move(name)), version_info_(std::move(version_info)), loader_version_(std::move(loader_version)) {}

    const std::string& name() const noexcept { return name_; }
    const VersionInfo& version_info() const noexcept { return version_info_; }
    const std::optional<std::string>& loader_version() const noexcept { return loader_version_; }

    // The game version's document, then the loader profile. A present loader
    // version is used exactly as given, the empty text included; only an absent
    // one takes the first version the service lists.
    Result<GeneratorOutput> generate(const std::filesystem::path& base_dir,
                                     const GenerateOptions& options = {}) const override;

private:
    std::string name_;
    VersionInfo version_info_;
    std::optional<std::string> loader_version_;
};

}  // namespace shared::loader_generator::fabric

template <>
struct shared::json::Record<shared::loader_generator::fabric::FabricVersionLoader> {
    using T = shared::loader_generator::fabric::FabricVersionLoader;
    static constexpr std::string_view name = "FabricVersionLoader";
    static constexpr auto fields = std::make_tuple(field("version", &T::version));
};

template <>
struct shared::json::Record<shared::loader_generator::fabric::FabricVersionMeta> {
    using T = shared::loader_generator::fabric::FabricVersionMeta;
    static constexpr std::string_view name = "FabricVersionMeta";
    static constexpr auto fields = std::make_tuple(field("loader", &T::loader));
};
