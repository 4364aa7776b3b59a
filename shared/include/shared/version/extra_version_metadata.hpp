#pragma once
// The launcher's own per-instance document: the instance's account system, the
// further files installed into the instance directory, the base address of its
// asset objects, its further libraries and its recommended heap size.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/json/codec.hpp"
#include "shared/version/auth_backend.hpp"
#include "shared/version/library.hpp"

namespace shared::version::extra_version_metadata {

// One file of a set.
struct Object {
    std::string path{};  // relative to the instance directory
    std::string sha1{};
    std::string url{};

    bool operator==(const Object&) const = default;
};

// One set of files below the instance directory.
struct Include {
    std::string path{};        // the set's directory, relative to the instance directory
    bool overwrite = true;     // compare existing files and replace those that differ
    bool delete_extra = true;  // with `overwrite`, delete files no object names
    bool recursive = false;    // look at every object on every synchronisation
    std::vector<Object> objects{};

    bool operator==(const Include&) const = default;
};

struct ExtraVersionMetadata {
    std::optional<AuthBackend> auth_backend{};
    std::vector<Include> include{};
    std::optional<std::string> resources_url_base{};  // used in place of the default asset store
    std::vector<version_metadata::Library> extra_forge_libs{};
    std::optional<std::string> recommended_xmx{};  // megabytes, or a number with "M"/"G" in either case

    bool operator==(const ExtraVersionMetadata&) const = default;
};

// Reads a document; keys it does not define are skipped at every level. Fails with
// the JSON reader's error. The paths of sets and objects are taken as they stand:
// the synchronisation checks them (instance_relative_components) before it uses
// them, so a bad one fails only the synchronisation.
Result<ExtraVersionMetadata> parse_extra_version_metadata(std::string_view bytes);

// The compact text: every key in field order, an absent value as null, empty lists
// as [].
std::string serialize_extra_version_metadata(const ExtraVersionMetadata& metadata);

// Reads <data>/versions_extra/<instance_name>.json (creating versions_extra). Fails
// with an error naming the instance name when it is not a plain name (before
// anything is created), with the file system's error, or as
// parse_extra_version_metadata does, each unchanged.
Result<ExtraVersionMetadata> read_extra_version_metadata(const std::filesystem::path& data_dir,
                                                         std::string_view instance_name);

// Writes the compact text to <data>/versions_extra/<instance_name>.json (creating
// versions_extra) through a temporary file and a rename. Fails, writing nothing,
// when the name is not a plain name; otherwise with the file system's error.
Status save_extra_version_metadata(const ExtraVersionMetadata& metadata, const std::filesystem::path& data_dir,
                                    std::string_view instance_name);

// The components of a path below the instance directory: "/" and "\" both
// separate, and empty components and "." are dropped, so "mods/", "./config" and
// "config//a" are harmless spellings ("" and "." give no component: the instance
// directory itself). Fails with an error that names the path when it starts with a
// separator (absolute or rooted), or when a component is ".." or no plain name
// (a drive "C:", NUL, a name Windows cannot hold).
Result<std::vector<std::string_view>> instance_relative_components(std::string_view path);

// The same check, without the components.
Status check_instance_relative_path(std::string_view path);

}  // namespace shared::version::extra_version_metadata

template <>
struct shared::json::Record<shared::version::extra_version_metadata::Object> {
    using T = shared::version::extra_version_metadata::Object;
    static constexpr std::string_view name = "Object";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("sha1", &T::sha1), field("url", &T::url));
};

template <>
struct shared::json::Record<shared::version::extra_version_metadata::Include> {
    using T = shared::version::extra_version_metadata::Include;
    static constexpr std::string_view name = "Include";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), defaulted("overwrite", &T::overwrite, true),
                        defaulted("delete_extra", &T::delete_extra, true),
                        defaulted("recursive", &T::recursive), defaulted("objects", &T::objects));
};

template <>
struct shared::json::Record<shared::version::extra_version_metadata::ExtraVersionMetadata> {
    using T = shared::version::extra_version_metadata::ExtraVersionMetadata;
    static constexpr std::string_view name = "ExtraVersionMetadata";
    static constexpr auto fields = std::make_tuple(
        field("auth_backend", &T::auth_backend), defaulted("include", &T::include),
        field("resources_url_base", &T::resources_url_base),
        defaulted("extra_forge_libs", &T::extra_forge_libs), field("recommended_xmx", &T::recommended_xmx));
};
