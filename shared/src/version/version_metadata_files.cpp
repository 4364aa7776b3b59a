// Where game-version documents meet the disk and the network: storing a generated
// document, loading a stored one, and fetching one with its hash check.

#include <utility>
#include <vector>

#include "shared/files.hpp"
#include "shared/json/document_file.hpp"
#include "shared/json/value.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"
#include "shared/version/version_metadata.hpp"

namespace shared::version::version_metadata {

namespace fs = std::filesystem;

Status save_version_metadata(const VersionMetadata& metadata, const fs::path& versions_dir) {
    ALMAROQ_TRY(const fs::path path, paths::checked::version_json_path(versions_dir, metadata.id));
    return json::write_document_file(path, metadata.serialize());
}

Result<DownloadEntry> to_download_entry(const version_manifest::MetadataInfo& info, const fs::path& versions_dir) {
    ALMAROQ_TRY(fs::path path, paths::checked::version_json_path(versions_dir, info.id));
    return DownloadEntry{.url = info.url, .path = std::move(path), .sha1 = info.sha1};
}

Result<VersionMetadata> load_version_metadata(const fs::path& versions_dir, std::string_view id) {
    ALMAROQ_TRY(const fs::path path, paths::checked::version_json_path(versions_dir, id));
    ALMAROQ_TRY(const std::string bytes, json::read_document_file(path));
    if (!json::is_valid_utf8(bytes)) return fail(Error("stream did not contain valid UTF-8"));
    return VersionMetadata::deserialize(bytes);
}

Result<VersionMetadata> fetch_version_metadata(const version_manifest::MetadataInfo& info,
                                               const fs::path& versions_dir,
                                               const adaptive_download::Options& options) {
    ALMAROQ_TRY(DownloadEntry entry, to_download_entry(info, versions_dir));
    std::vector<DownloadEntry> entries;
    entries.push_back(std::move(entry));
    // A file already in place with the expected digest leaves nothing to fetch, and
    // then no request is sent.
    ALMAROQ_TRY(std::vector<PendingDownload> pending,
                files::select_entries_to_download(std::move(entries), null_progress(), options.stop));
    ALMAROQ_TRY_STATUS(adaptive_download::download_all_adaptive(std::move(pending), null_progress(), options));
    return load_version_metadata(versions_dir, info.id);
}

}  // namespace shared::version::version_metadata
