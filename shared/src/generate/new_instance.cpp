/*
 * Creates a new instance in two steps. generate_new_instance finds the requested game version in
 * the Mojang list, builds the matching loader generator, runs it under base_dir, writes the extra
 * metadata, and then calls generate_manifest_entry. That second step reads the version documents
 * already on disk and hashes them. It turns the last document into the instance's own manifest
 * entry and makes the others its parents. The instance name is checked as a plain name before
 * anything is generated, because it names files.
 */
#include "shared/generate/new_instance.hpp"

#include <utility>

#include <fmt/format.h>

#include "shared/files.hpp"
#include "shared/generate/extra.hpp"
#include "shared/paths.hpp"

namespace shared::generate {

namespace fs = std::filesystem;
using loader_generator::MetadataInfo;

Result<VersionInfo> generate_new_instance(NewInstanceRequest request, const loader_generator::GenerateOptions& options) {
    const VersionInfo* entry = nullptr;
    // The first entry whose id equals the requested game version exactly is the one used.
    for (const VersionInfo& candidate : request.mojang_versions) {
        if (candidate.id == request.game_version) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) return fail(loader_generator::VersionNotFound{});

    ALMAROQ_TRY(const auto generator, loader_generator::make_generator(request.loader, request.instance_name, *entry,
                                                                       request.loader_version));
    // The name becomes the extra-metadata file's name.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(request.instance_name));

    // Only the extra Forge libraries from the output go into the extra metadata; its documents go
    // to the manifest entry.
    ALMAROQ_TRY(loader_generator::GeneratorOutput output, generator->generate(request.base_dir, options));
    extra::ExtraMetadataRequest extra_request;
    extra_request.name = request.instance_name;
    extra_request.extra_forge_libs = std::move(output.extra_forge_libs);
    ALMAROQ_TRY_STATUS(extra::generate_extra_metadata(std::move(extra_request), request.base_dir, options.stop));
    // A stop requested during generation fails here as cancelled instead of producing an entry.
    if (options.stop.stop_requested()) return fail(cancelled_error());
    return generate_manifest_entry(output.versions, request.instance_name, request.base_dir);
}

Result<VersionInfo> generate_manifest_entry(const std::vector<VersionMetadata>& versions,
                                            std::string_view instance_name, const fs::path& base_dir,
                                            std::optional<std::string_view> url_base) {
    // When no base is given, URLs are built on the placeholder "empty-url".
    const std::string_view base = url_base.value_or("empty-url");
    std::vector<MetadataInfo> documents;
    documents.reserve(versions.size());
    for (const VersionMetadata& document : versions) {
        ALMAROQ_TRY(const fs::path below_versions, paths::checked::version_json_relative_path(document.id));
        const fs::path relative = fs::path("versions") / below_versions;
        // This hashes the file on disk, so each document must already be written under versions/.
        // One missing file fails the whole entry.
        ALMAROQ_TRY(std::string sha1, files::sha1_file(base_dir / relative));
        documents.push_back(MetadataInfo{
            .id = document.id,
            .url = extra::join_url_path(relative, base),
            .sha1 = std::move(sha1),
        });
    }

    VersionInfo info;
    ALMAROQ_TRY_STATUS(paths::check_plain_name(instance_name));
    const fs::path extra_relative = fs::path("versions_extra") / paths::utf8_path(fmt::format("{}.json", instance_name));
    std::error_code ec;
    // The extra metadata file is optional. When it is not a regular file, or its status cannot be
    // read, the entry gets no extra metadata URL or hash.
    if (fs::is_regular_file(base_dir / extra_relative, ec)) {
        ALMAROQ_TRY(std::string sha1, files::sha1_file(base_dir / extra_relative));
        info.extra_metadata_url = extra::join_url_path(extra_relative, base);
        info.extra_metadata_sha1 = std::move(sha1);
    }

    if (documents.empty()) return fail(Error("No child metadata"));
    // The last document is the instance's own, and the earlier ones become its parents in their
    // order. For [game, loader], the loader document becomes the entry and the game document its
    // one parent.
    MetadataInfo own = std::move(documents.back());
    documents.pop_back();
    info.id = std::move(own.id);
    info.url = std::move(own.url);
    info.sha1 = std::move(own.sha1);
    info.name = std::string(instance_name);
    info.inherits_from = std::move(documents);
    return info;
}

}  // namespace shared::generate
