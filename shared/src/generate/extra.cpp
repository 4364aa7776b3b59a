/*
 * Builds an instance's extra metadata document and writes it under the base directory.
 * generate_extra_metadata always carries over the memory and auth settings. Only when a files
 * source is given does it do two more things: extra_libraries turns extra loader jars into
 * Maven-named library entries, and list_include turns each include spec into a list of hashed,
 * URL-addressed files. Specs are handled in order, and each listed directory is passed as excluded
 * to the later listings. join_url_path builds every address by encoding path segments under a
 * base.
 */
#include "shared/generate/extra.hpp"

#include <utility>

#include <fmt/format.h>

#include "generate/generate_common.hpp"
#include "shared/files.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"

namespace shared::generate::extra {

namespace fs = std::filesystem;
using version::extra_version_metadata::Include;
using version::extra_version_metadata::Object;
using version::version_metadata::Download;
using version::version_metadata::Library;
using version::version_metadata::LibraryDownloads;

namespace {

constexpr std::string_view log_target = "shared::generate::extra";

// The text of a path with "\" as "/".
std::string slash_text(const fs::path& path) {
    // Decoded lossily so a path that is not valid UTF-8 still yields text; backslashes then become
    // forward slashes so Windows-style separators never reach a URL or object path.
    std::string text = loader_generator::detail::decode_utf8_lossy(paths::utf8_text(path));
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// The components of a path that count: "." and the empty name a trailing separator
// leaves are not components.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& part : path) {
        // Iterating a path with a trailing separator yields an empty last element; skipping it and
        // "." makes "a/./b/" and "a/b" give the same components.
        if (part.empty() || part == ".") continue;
        out.push_back(part);
    }
    return out;
}

// `path` below `base`, component by component; "prefix not found" when `base` is not
// a leading part of it.
Result<fs::path> strip_prefix(const fs::path& path, const fs::path& base) {
    // Both sides are normalised alike before the comparison: path "a/./b/c.jar" with base "a/b/"
    // gives a,b,c.jar and a,b, so the result is "c.jar". Comparison is per element, so "ab/c" is
    // not below "a".
    const std::vector<fs::path> whole = components(path);
    const std::vector<fs::path> prefix = components(base);
    if (prefix.size() > whole.size()) return fail(Error("prefix not found"));
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (whole[i] != prefix[i]) return fail(Error("prefix not found"));
    }
    fs::path rest;
    // A path equal to the base leaves an empty result.
    for (std::size_t i = prefix.size(); i < whole.size(); ++i) rest /= whole[i];
    return rest;
}

// Status errors are reported through ec instead of throwing, and make the answer false, so such
// paths are simply skipped by the caller.
bool is_jar_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && path.extension() == ".jar";
}

// The Maven name of a library file from its place below the libraries directory:
// <group folders>/<artifact>/<version>/<artifact>-<version>[-<suffix>].jar.
Result<std::string> library_name(const fs::path& relative_to_libs) {
    // Example: "org/acme/tool/2.1/tool-2.1-x-y.jar" has five parts. The version is "2.1", the
    // artifact "tool" and the group "org.acme". The stem's part after "tool-2.1" is "-x-y", its
    // dashes become colons, and the name is "org.acme:tool:2.1:x:y".
    std::vector<std::string> parts;
    for (const fs::path& part : components(relative_to_libs)) parts.push_back(slash_text(part));
    // Artifact, version and file are required; with exactly three parts the group is empty and the
    // name starts with ":".
    if (parts.size() < 3) {
        return fail("Library file {} does not lie in an artifact and a version folder",
                    debug_quote(paths::utf8_text(relative_to_libs)));
    }
    const std::size_t n = parts.size();
    const std::string& version = parts[n - 2];
    const std::string& artifact = parts[n - 3];
    std::string group;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        if (i != 0) group += '.';
        group += parts[i];
    }
    const std::string& file = parts[n - 1];
    // The caller has checked the ".jar" extension, so dropping four characters removes exactly it.
    const std::string stem = file.substr(0, file.size() - 4);  // without ".jar"
    const std::string prefix = fmt::format("{}-{}", artifact, version);
    // A file name not starting with "<artifact>-<version>" cannot be named, and the error carries
    // only the stem.
    if (!stem.starts_with(prefix)) return fail(Error(stem));
    std::string suffix = stem.substr(prefix.size());
    for (char& c : suffix) {
        if (c == '-') c = ':';
    }
    return fmt::format("{}:{}:{}{}", group, artifact, version, suffix);
}

// Every given path is hashed in one concurrent pass, and digests[i] is taken as the hash of
// paths[i]; non-jar paths are hashed but skipped. Each jar must lie below base_dir, for its URL,
// and below the libraries directory, for its Maven name, or the whole call fails.
Result<std::vector<Library>> extra_libraries(const std::vector<fs::path>& paths, const fs::path& base_dir,
                                             const std::string& url_base, std::stop_token stop) {
    ALMAROQ_TRY(const fs::path libs, paths::checked::libraries_dir(base_dir));
    ALMAROQ_TRY(const std::vector<std::string> digests, files::hash_files_concurrently(paths, null_progress(), stop));
    std::vector<Library> libraries;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const fs::path& path = paths[i];
        if (!is_jar_file(path)) continue;
        ALMAROQ_TRY(const fs::path below_base, strip_prefix(path, base_dir));
        const std::string url = join_url_path(below_base, url_base);
        ALMAROQ_TRY(const fs::path below_libs, strip_prefix(path, libs));
        ALMAROQ_TRY(std::string name, library_name(below_libs));
        Library library;
        library.name = std::move(name);
        library.downloads = LibraryDownloads{.artifact = Download{.sha1 = digests[i], .url = url}, .classifiers = {}};
        libraries.push_back(std::move(library));
    }
    return libraries;
}

// Object paths are relative to the source directory, not the include's own directory, so they keep
// the include path as their leading part. Each URL is <url_base>/instances/<name>/<that path>.
// found, relative and digests are parallel lists indexed together.
Result<Include> list_include(const IncludeSpec& spec, const ExtraFilesSource& source, const std::string& name,
                             const files::PathSet& excluded, const fs::path& dir, std::stop_token stop) {
    ALMAROQ_TRY(const std::vector<fs::path> found, files::list_files_recursive_except(dir, excluded));
    std::vector<fs::path> relative;
    relative.reserve(found.size());
    for (const fs::path& file : found) {
        ALMAROQ_TRY(fs::path rel, strip_prefix(file, source.source_dir));
        relative.push_back(std::move(rel));
    }
    ALMAROQ_TRY(const std::vector<std::string> digests, files::hash_files_concurrently(found, null_progress(), stop));
    Include include;
    include.path = spec.path;
    include.overwrite = spec.overwrite;
    include.delete_extra = spec.delete_extra;
    include.recursive = spec.recursive;
    for (std::size_t i = 0; i < found.size(); ++i) {
        include.objects.push_back(Object{
            .path = slash_text(relative[i]),
            .sha1 = digests[i],
            .url = join_url_path(fs::path("instances") / paths::utf8_path(name) / relative[i], source.url_base),
        });
    }
    return include;
}

}  // namespace

// Trailing slashes of base are trimmed and exactly one is added. Each slash-separated piece of the
// path then goes through encode_path_segment on its own, so separators stay separators. Example:
// base "B//" and path "libs\a.jar" give "B/" + enc("libs") + "/" + enc("a.jar").
std::string join_url_path(const fs::path& path, std::string_view base) {
    const std::string text = slash_text(path);
    std::string out(loader_generator::detail::trim_trailing_slashes(base));
    out += '/';
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        out += loader_generator::detail::encode_path_segment(
            std::string_view(text).substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// The request is consumed, since its fields are moved out. A failing step returns before anything
// is written, and nothing is saved once stop was requested. include_dirs maps each spec path to
// the directory it was listed from; a repeated spec path keeps the last one.
Result<ExtraMetadataResult> generate_extra_metadata(ExtraMetadataRequest request, const fs::path& base_dir,
                                                    std::stop_token stop) {
    logs::info(log_target, "Generating extra metadata for instance {}", request.name);
    // The name becomes the document's file name and a part of every include address.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(request.name));

    ExtraMetadataResult result;
    ExtraVersionMetadata& metadata = result.metadata;
    metadata.recommended_xmx = std::move(request.recommended_xmx);
    metadata.auth_backend = std::move(request.auth_backend);

    // Without a files source the document holds only the settings above, with no includes,
    // libraries or resource base.
    if (request.files_source) {
        const ExtraFilesSource& source = *request.files_source;
        ALMAROQ_TRY(std::vector<Library> libraries,
                    extra_libraries(request.extra_forge_libs, base_dir, source.url_base, stop));

        files::PathSet excluded;
        std::vector<Include> includes;
        for (const IncludeSpec& spec : source.includes) {
            // An include is a folder or file of the instance: it may not reach out of it.
            ALMAROQ_TRY_STATUS(version::extra_version_metadata::check_instance_relative_path(spec.path));
            std::string joined = spec.path;
            for (char& c : joined) {
                if (c == '\\') c = '/';
            }
            // The spec path is checked to stay inside the instance before it is joined onto the
            // source directory; backslashes are normalised first.
            const fs::path dir = source.source_dir / paths::utf8_path(joined);
            ALMAROQ_TRY(Include include, list_include(spec, source, request.name, excluded, dir, stop));
            result.include_dirs.insert_or_assign(spec.path, dir);
            includes.push_back(std::move(include));
            // Added only after listing, so this include still sees its own files while every later
            // one skips this directory.
            excluded.insert(dir);
        }
        metadata.include = std::move(includes);
        metadata.resources_url_base = source.resources_url_base;
        metadata.extra_forge_libs = std::move(libraries);
    }

    if (stop.stop_requested()) return fail(cancelled_error());
    ALMAROQ_TRY_STATUS(
        version::extra_version_metadata::save_extra_version_metadata(metadata, base_dir, request.name));
    logs::info(log_target, "Extra metadata for instance {} generated", request.name);
    return result;
}

}  // namespace shared::generate::extra
