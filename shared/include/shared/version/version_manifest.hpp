#pragma once
// The catalogue of instances (the launcher's own) or of game versions (Mojang's),
// both in one format, and where each entry's documents are found.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/http.hpp"
#include "shared/json/codec.hpp"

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

// Succeeds when every text of `info` that becomes a path component is a plain name:
// its id, its name when present, and the id of every document it inherits from.
// Fails with an error that names the first text that is not.
Status check_version_info(const VersionInfo& info);

// Reads a catalogue; fails as a whole when any entry fails to read or holds a
// text that cannot be a path component (check_version_info).
Result<VersionManifest> parse_version_manifest(std::string_view bytes);

// Fetches and reads the catalogue at `url` with `client`. A status of 400 to 599
// fails with the HTTP layer's status error; the request has the HTTP layer's
// stall limit, so a silent server ends as a timeout. Errors of the request, the
// body and the reading pass unchanged. Blocks the calling thread.
Result<VersionManifest> fetch_version_manifest(http::Client& client, const std::string& url,
                                               std::stop_token stop = {});

// The same with a client of default settings built for the call.
Result<VersionManifest> fetch_version_manifest(const std::string& url, std::stop_token stop = {});

}  // namespace shared::version::version_manifest

template <>
struct shared::json::Record<shared::version::version_manifest::MetadataInfo> {
    using T = shared::version::version_manifest::MetadataInfo;
    static constexpr std::string_view name = "MetadataInfo";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("url", &T::url), field("sha1", &T::sha1));
};

template <>
struct shared::json::Record<shared::version::version_manifest::VersionInfo> {
    using T = shared::version::version_manifest::VersionInfo;
    static constexpr std::string_view name = "VersionInfo";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("url", &T::url), field("sha1", &T::sha1), field("name", &T::name),
        defaulted("inherits_from", &T::inherits_from), field("extra_metadata_url", &T::extra_metadata_url),
        field("extra_metadata_sha1", &T::extra_metadata_sha1));
};

template <>
struct shared::json::Record<shared::version::version_manifest::VersionManifest> {
    using T = shared::version::version_manifest::VersionManifest;
    static constexpr std::string_view name = "VersionManifest";
    static constexpr auto fields = std::make_tuple(field("versions", &T::versions));
};
