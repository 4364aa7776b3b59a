#pragma once
// The catalogue of instances (the launcher's own) or of game versions (Mojang's),
// both in one format, and where each entry's documents are found.

#include <optional>
#include <string>
#include <vector>

namespace shared::version::version_manifest {

// The location of one document.
struct MetadataInfo {
    std::string id{};
    std::string url{};
    std::string sha1{};

    bool operator==(const MetadataInfo&) const = default;
};

// One instance or game version. Equal when all seven fields are, texts byte for
// byte, `inherits_from` entry by entry.
struct VersionInfo {
    std::string id{};  // its document lies at <versions>/<id>/<id>.json
    std::string url{};
    std::string sha1{};
    std::optional<std::string> name{};          // the name shown for the instance
    std::vector<MetadataInfo> inherits_from{};  // the documents it builds on, in order
    std::optional<std::string> extra_metadata_url{};
    std::optional<std::string> extra_metadata_sha1{};

    bool operator==(const VersionInfo&) const = default;

    // The `name` when present, else the `id`.
    const std::string& display_name() const noexcept;
    // The first document it builds on, else its own.
    MetadataInfo metadata_source() const;
    // Every document of its chain, once each: `inherits_from` in order, then its own.
    std::vector<MetadataInfo> metadata_sources() const;
};

struct VersionManifest {
    std::vector<VersionInfo> versions{};

    bool operator==(const VersionManifest&) const = default;
};

}  // namespace shared::version::version_manifest
