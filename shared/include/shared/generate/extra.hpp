#pragma once
// The extra-metadata document of an instance generated from local files: its
// account system, its sets of extra files with their digests and download
// addresses, its resource base address, its extra libraries and its recommended
// heap size, written to <base_dir>/versions_extra/<name>.json. Log target:
// shared::generate::extra.

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/version/extra_version_metadata.hpp"

namespace shared::generate::extra {

using version::extra_version_metadata::AuthBackend;
using version::extra_version_metadata::ExtraVersionMetadata;

// One requested set of files, relative to the source directory.
struct IncludeSpec {
    std::string path{};
    bool overwrite = false;
    bool delete_extra = false;
    bool recursive = false;
};

// Where the instance's extra files lie and under which address they are served.
struct ExtraFilesSource {
    std::vector<IncludeSpec> includes{};
    std::filesystem::path source_dir{};
    std::string url_base{};
    std::optional<std::string> resources_url_base{};
};

struct ExtraMetadataRequest {
    std::string name{};  // the instance name: names the file
    // Library files below <base_dir>/libraries; read only with `files_source`.
    std::vector<std::filesystem::path> extra_forge_libs{};
    std::optional<ExtraFilesSource> files_source{};
    std::optional<std::string> recommended_xmx{};
    std::optional<AuthBackend> auth_backend{};
};

struct ExtraMetadataResult {
    ExtraVersionMetadata metadata{};  // exactly as written
    // Each include's path to the directory it was listed from (a later include of
    // the same path replaces an earlier one).
    std::map<std::string, std::filesystem::path> include_dirs{};
};

// Builds the document and writes it. Without `files_source` nothing is listed or
// hashed: the document carries the request's account system and heap size and
// empty lists. With it, every file of each include is listed (skipping the
// directories of earlier includes), hashed and given the address
// <url_base>/instances/<name>/<path>; every ".jar" library file becomes a library
// whose Maven name follows from its place below <base_dir>/libraries. Fails with
// "prefix not found" for a file outside its directory, with the bare file stem for
// a library file whose name does not match its folders, or with the hashing,
// listing or writing error, unchanged; nothing is written then.
Result<ExtraMetadataResult> generate_extra_metadata(ExtraMetadataRequest request,
                                                    const std::filesystem::path& base_dir,
                                                    std::stop_token stop = {});

// The base without its trailing "/"s, "/", and the relative path with "/" between
// its parts, each part percent-encoded as a URL path segment (so "a b" becomes
// "a%20b"). Never fails.
std::string join_url_path(const std::filesystem::path& path, std::string_view base);

}  // namespace shared::generate::extra
