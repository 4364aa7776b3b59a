#pragma once
// The game-version document and the operations that place its libraries on disk
// and on the network, filter them for the platform and give its effective
// arguments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build_settings.hpp"
#include "platform/platform.hpp"
#include "shared/adaptive_download.hpp"
#include "shared/download_entry.hpp"
#include "shared/error.hpp"
#include "shared/json/codec.hpp"
#include "shared/version/arguments.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/library.hpp"
#include "shared/version/rules.hpp"
#include "shared/version/version_manifest.hpp"

namespace shared::version::version_metadata {

struct JavaVersion {
    std::uint64_t major_version = 0;  // "majorVersion"

    bool operator==(const JavaVersion&) const = default;
};

struct Downloads {
    std::optional<Download> client{};  // the game's client jar

    bool operator==(const Downloads&) const = default;
};

// Fields in document order; the JSON keys are the camel-case names in comments.
struct VersionMetadata {
    std::optional<Arguments> arguments{};
    std::optional<asset_metadata::AssetIndex> asset_index{};  // "assetIndex"
    std::optional<Downloads> downloads{};
    std::string id{};
    std::optional<JavaVersion> java_version{};  // "javaVersion"
    std::vector<Library> libraries{};
    std::string main_class{};                          // "mainClass"
    std::optional<std::string> inherits_from{};        // "inheritsFrom"
    std::optional<std::string> minecraft_arguments{};  // "minecraftArguments", the older one-line form

    bool operator==(const VersionMetadata&) const = default;

    // Reads a whole document (UTF-8 bytes). The error is the JSON reader's, with
    // its place, unchanged.
    static Result<VersionMetadata> deserialize(std::string_view bytes);
    // The compact text: all nine keys in field order, an absent value as null.
    std::string serialize() const;
};

// Stores `metadata` as its compact text at <versions>/<id>/<id>.json, through a
// temporary file and a rename, so that an interrupted save leaves the old document
// whole. Fails before touching the disk when the id is not a plain name; otherwise
// with the file system's error.
Status save_version_metadata(const VersionMetadata& metadata, const std::filesystem::path& versions_dir);

// The download of the document `info` names: its url, <versions>/<id>/<id>.json
// (creating <versions>/<id>) and its sha1. Fails, creating nothing, when the id is
// not a plain name.
Result<DownloadEntry> to_download_entry(const version_manifest::MetadataInfo& info,
                                        const std::filesystem::path& versions_dir);

// Reads and parses <versions>/<id>/<id>.json (creating <versions>/<id>); no network
// access. Fails with an error naming the id when it is not a plain name (before
// anything is created), with the file system's error, with "stream did not contain
// valid UTF-8", or with the JSON reader's error, each unchanged.
Result<VersionMetadata> load_version_metadata(const std::filesystem::path& versions_dir, std::string_view id);

// Makes sure the document `info` names lies on disk with its expected SHA-1 and
// reads it: a file already in place with that digest costs one hash and no
// request; otherwise it is downloaded (the bytes are checked against the digest as
// they arrive, so wrong bytes fail the download and leave the old file as it was).
// `options` go to the downloader unchanged (a client and a CA file for tests, a
// stop token). Errors of the selection, the download and the load pass unchanged.
// Blocks the calling thread.
Result<VersionMetadata> fetch_version_metadata(const version_manifest::MetadataInfo& info,
                                               const std::filesystem::path& versions_dir,
                                               const adaptive_download::Options& options = {});

// The repository that serves libraries which name no base address of their own.
inline const std::string_view& DEFAULT_LIBRARIES_URL = build_settings::LIBRARIES_URL;

// The relative path ("/" as separator) of the jar a Maven name designates:
// <group path>/<artifact>/<version>/<artifact>-<version>[-<classifier>].jar, the
// version cut at its first "@jar". Fails with BadLibraryName for a name of fewer
// than three parts, or whose group segments, artifact, version or classifier are
// not plain names.
Result<std::string> library_path_from_name(std::string_view name);

// The main jar of `library` below `libraries_dir`; none for a library whose
// `downloads` has no `artifact`. The path always follows from the name.
Result<std::optional<std::filesystem::path>> library_path(const Library& library,
                                                          const std::filesystem::path& libraries_dir);

// The library's own `url`, else `default_base`.
std::string library_base_url(const Library& library, std::string_view default_base = DEFAULT_LIBRARIES_URL);

// The key under which a `natives` map names the classifier for a platform.
std::string natives_os_key(std::string_view os_name, std::string_view arch);

// <parent of the library's jar>/<classifier>/<last segment of url>. Fails when the
// name is refused, or when the classifier or the file name taken from the address
// (empty for an address ending in "/") is not a plain name.
Result<std::filesystem::path> classifier_download_path(std::string_view name,
                                                       const std::filesystem::path& libraries_dir,
                                                       std::string_view classifier, std::string_view url);

// The main file (when the library has one), then the native archive for `target`
// (when `natives` and `classifiers` name one). A library without `downloads` is
// fetched from its base address (`default_base` when it has no `url`).
Result<std::vector<DownloadEntry>> library_download_entries(
    const Library& library, const std::filesystem::path& libraries_dir, const platform::GamePlatform& target,
    std::string_view default_base = DEFAULT_LIBRARIES_URL);

// Library key (the name without its version) to the version met first in one pass.
using SeenLibraries = std::unordered_map<std::string, std::string>;

// Keeps `library` when its rules (if any) allow `target` and its version is the
// first met in this pass for its group, artifact and classifier.
std::optional<Library> dedupe_platform_library(SeenLibraries& seen, Library library,
                                               const platform::GamePlatform& target);

// The seven JVM arguments given to documents in the older one-line form. Built
// once, on first use, by whichever thread asks first.
const std::vector<VariableArgument>& DEFAULT_JVM_ARGUMENTS();

struct EffectiveArguments {
    std::vector<VariableArgument> game{};
    std::vector<VariableArgument> jvm{};

    bool operator==(const EffectiveArguments&) const = default;
};

// The `arguments` lists when the document has them; otherwise `minecraftArguments`
// split at Unicode whitespace as plain game arguments (none when it is absent too)
// with DEFAULT_JVM_ARGUMENTS.
EffectiveArguments effective_arguments(const VersionMetadata& metadata);

}  // namespace shared::version::version_metadata

template <>
struct shared::json::Record<shared::version::version_metadata::JavaVersion> {
    using T = shared::version::version_metadata::JavaVersion;
    static constexpr std::string_view name = "JavaVersion";
    static constexpr auto fields = std::make_tuple(field("majorVersion", &T::major_version));
};

template <>
struct shared::json::Record<shared::version::version_metadata::Downloads> {
    using T = shared::version::version_metadata::Downloads;
    static constexpr std::string_view name = "Downloads";
    static constexpr auto fields = std::make_tuple(field("client", &T::client));
};

template <>
struct shared::json::Record<shared::version::version_metadata::VersionMetadata> {
    using T = shared::version::version_metadata::VersionMetadata;
    static constexpr std::string_view name = "VersionMetadata";
    static constexpr auto fields = std::make_tuple(
        field("arguments", &T::arguments), field("assetIndex", &T::asset_index),
        field("downloads", &T::downloads), field("id", &T::id), field("javaVersion", &T::java_version),
        field("libraries", &T::libraries), field("mainClass", &T::main_class),
        field("inheritsFrom", &T::inherits_from), field("minecraftArguments", &T::minecraft_arguments));
};
