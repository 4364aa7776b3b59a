#pragma once
// The launcher's own per-instance document: the instance's account system, the
// further files installed into the instance directory, the base address of its
// asset objects, its further libraries and its recommended heap size.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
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
    std::string path{};           // the set's directory, relative to the instance directory
    bool overwrite = true;      // compare existing files and replace those that differ
    bool delete_extra = true;   // with `overwrite`, delete files no object names
    bool recursive = false;     // look at every object on every synchronisation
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

// Succeeds for a path below the instance directory: components separated by "/"
// or "\", each a plain name, so neither a leading separator nor a drive. Fails with
// an error that names the path otherwise.
Status check_instance_relative_path(std::string_view path);

}  // namespace shared::version::extra_version_metadata
