// The asset index on disk: reading the stored index and fetching it with its hash
// check.

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "shared/files.hpp"
#include "shared/json/document_file.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"
#include "shared/version/asset_metadata.hpp"

namespace shared::version::asset_metadata {

namespace fs = std::filesystem;

namespace {

// The id is not checked here, so both callers run check_plain_name on it first.
fs::path index_file(const fs::path& indexes_dir, std::string_view id) {
    return indexes_dir / paths::utf8_path(std::string(id) + ".json");
}

}  // namespace

Result<AssetsMetadata> read_assets_metadata(const fs::path& assets_dir, std::string_view id) {
    // The check comes before any path is built, so an id such as ".." fails without touching the
    // disk.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(id));
    const fs::path indexes_dir = assets_dir / "indexes";
    std::error_code ec;
    fs::create_directories(indexes_dir, ec);
    if (ec) return fail(Error::io(ec));
    ALMAROQ_TRY(const std::string bytes, json::read_document_file(index_file(indexes_dir, id)));
    return parse_assets_metadata(bytes);
}

Result<AssetsMetadata> fetch_assets_metadata(const AssetIndex& index, const fs::path& assets_dir,
                                             const adaptive_download::Options& options) {
    ALMAROQ_TRY_STATUS(paths::check_plain_name(index.id));
    ALMAROQ_TRY(fs::path path, paths::checked::ensure_parent_dir(index_file(assets_dir / "indexes", index.id)));
    // Cancellation is seen only here, after the directory is made but before any read or download.
    if (options.stop.stop_requested()) return fail(cancelled_error());
    // A stored index that matches is read once, for its digest and its objects.
    if (auto stored = json::read_document_file(path)) {
        ALMAROQ_TRY(const std::string digest, files::sha1_bytes(*stored));
        if (digest == index.sha1) return parse_assets_metadata(*stored);
    }
    std::vector<DownloadEntry> entries;
    entries.push_back(DownloadEntry{.url = index.url, .path = std::move(path), .sha1 = index.sha1});
    // The single index file goes through the general download path, with no progress reporting.
    ALMAROQ_TRY(std::vector<PendingDownload> pending,
                files::select_entries_to_download(std::move(entries), null_progress(), options.stop));
    ALMAROQ_TRY_STATUS(adaptive_download::download_all_adaptive(std::move(pending), null_progress(), options));
    // The result is read back from disk, so the parsed value is what was stored rather than the
    // response held in memory.
    return read_assets_metadata(assets_dir, index.id);
}

}  // namespace shared::version::asset_metadata
