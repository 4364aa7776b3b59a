/*
 * Runs the background fetch of a version entry's metadata and folds its outcome into
 * MetadataState. start_metadata_fetch reuses a cached handle only when made_from records the very
 * same entry. It then launches a task that resolves the data folder and calls fetch_metadata_task,
 * which lists the documents, downloads those that need it and reads them back. On failure that
 * task falls back to the copies on disk and picks a status. apply_metadata_result later moves the
 * finished result into status, the metadata map and made_from, the latter two keyed by the entry's
 * display name and kept paired. show_metadata_status draws the line for the current status.
 */
#include "app/metadata_state.hpp"

#include <utility>
#include <vector>

#include "app/config_dirs.hpp"
#include "shared/files.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"
#include "shared/version/version_metadata.hpp"

namespace launcher::app::metadata_state {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
using shared::Result;
using shared::Status;

namespace {

// Lists the documents to bring up to date: one per metadata source of the entry, each aimed under
// the versions folder, plus the extra-metadata document. When two sources map to the same file
// only the first is kept, so a chain naming one document twice downloads it once.
Result<std::vector<shared::DownloadEntry>> document_entries(const VersionInfo& info, const fs::path& data_dir) {
    ALMAROQ_TRY(const fs::path versions, shared::paths::checked::versions_dir(data_dir));
    std::vector<shared::DownloadEntry> entries;
    for (const auto& source : info.metadata_sources()) {
        ALMAROQ_TRY(shared::DownloadEntry entry, vm::to_download_entry(source, versions));
        bool listed = false;
        // Linear scan over the entries kept so far; the flag stays true once any earlier entry has
        // the same path.
        for (const auto& earlier : entries) listed = listed || earlier.path == entry.path;
        if (!listed) entries.push_back(std::move(entry));
    }
    // Checked even when the entry has no extra document, so a failure here fails the whole listing
    // and with it the fetch.
    ALMAROQ_TRY(const fs::path versions_extra, shared::paths::checked::versions_extra_dir(data_dir));
    // Both the address and the SHA-1 are needed; with only one of them no extra document is
    // listed.
    if (info.extra_metadata_url && info.extra_metadata_sha1) {
        ALMAROQ_TRY(fs::path path,
                    shared::paths::checked::extra_version_json_path(versions_extra, info.display_name()));
        entries.push_back(shared::DownloadEntry{
            .url = *info.extra_metadata_url, .path = std::move(path), .sha1 = *info.extra_metadata_sha1});
    }
    return entries;
}

Result<CompleteVersionMetadata> fetch_and_read(const VersionInfo& info, const fs::path& data_dir,
                                               shared::adaptive_download::Options download) {
    ALMAROQ_TRY(std::vector<shared::DownloadEntry> entries, document_entries(info, data_dir));
    // Keeps only the entries that need downloading, and is given download.stop, which
    // fetch_metadata_task sets from the task's token before calling.
    ALMAROQ_TRY(std::vector<shared::PendingDownload> pending,
                shared::files::select_entries_to_download(std::move(entries), shared::null_progress(), download.stop));
    ALMAROQ_TRY_STATUS(shared::adaptive_download::download_all_adaptive(std::move(pending), shared::null_progress(),
                                                                        download));
    // Everything is read from disk whether or not anything was downloaded, so an up-to-date set
    // costs no transfer.
    return version::complete_version_metadata::load_complete_version_metadata(data_dir, info);
}

// Neither a fetch nor a local copy can be had, for the reason `why` (the same for both).
MetadataResult refused(VersionInfo info, std::string_view why) {
    shared::logs::error(log_target, "Error getting metadata:\n{}\nlocal metadata error:\n{}", why, why);
    return MetadataResult{std::move(info), nullptr, MetadataStatus::Failed};
}

// The metadata is moved into a shared handle to const, so the cache and the result can hold one
// object.
MetadataHandle share(CompleteVersionMetadata metadata) {
    return std::make_shared<const CompleteVersionMetadata>(std::move(metadata));
}

}  // namespace

MetadataResult fetch_metadata_task(VersionInfo info, const fs::path& data_dir, MetadataHandle cached,
                                   shared::adaptive_download::Options download, std::stop_token stop) {
    // A cached handle is answered as Loaded at once: no name check, no disk access and no
    // download.
    if (cached) return MetadataResult{std::move(info), std::move(cached), MetadataStatus::Loaded};

    // Names from the server become directories and files: refuse them before any
    // path is built, and do not read "local copies" under such names either.
    if (const Status names = shared::version::version_manifest::check_version_info(info); !names) {
        return refused(std::move(info), names.error().message());
    }

    // The task's token replaces any in the options, so both the selection of entries and the
    // downloads end when the task is stopped.
    download.stop = stop;
    auto fetched = fetch_and_read(info, data_dir, std::move(download));
    if (fetched) return MetadataResult{std::move(info), share(std::move(*fetched)), MetadataStatus::Loaded};
    // A stopped fetch's result is dropped unseen; the fallback's records would mislead.
    if (stop.stop_requested()) return MetadataResult{std::move(info), nullptr, MetadataStatus::Failed};

    const shared::Error& fetch_error = fetched.error();
    auto local = version::complete_version_metadata::load_complete_version_metadata(data_dir, info);
    // A network failure yields LocalOffline whether or not the disk copy was read, so that status
    // can carry a null handle; any other failure yields LocalFetchError with the disk copy, or
    // Failed when it could not be read either.
    MetadataHandle metadata = local ? share(std::move(*local)) : nullptr;
    MetadataStatus status = MetadataStatus::Failed;
    if (shared::is_network_error(fetch_error)) {
        shared::logs::info(log_target, "Metadata offline mode");
        status = MetadataStatus::LocalOffline;
    } else if (local) {
        shared::logs::error(log_target, "Error getting metadata (reading local instead):\n{}", fetch_error.detailed());
        status = MetadataStatus::LocalFetchError;
    } else {
        // With their causes: "Failed to create directory" alone would not say which, nor why.
        shared::logs::error(log_target, "Error getting metadata:\n{}\nlocal metadata error:\n{}",
                            fetch_error.detailed(), local.error().detailed());
    }
    return MetadataResult{std::move(info), std::move(metadata), status};
}


void start_metadata_fetch(MetadataState& state, background_task::Runtime& runtime,
                          const config::runtime_config::Config& config, const VersionInfo& info,
                          const gui_context::GuiContextHandle& context) {
    // Set first, so the status line reads as pending from this frame on, even when a cached handle
    // makes the fetch immediate.
    state.status = MetadataStatus::NotLoaded;
    MetadataHandle cached;
    const std::string& name = info.display_name();
    const auto source = state.made_from.find(name);
    // VersionInfo equality decides: a cached handle is reused only when the name maps to the very
    // entry it was made from.
    if (source != state.made_from.end() && source->second == info) {
        if (const auto entry = state.metadata.find(name); entry != state.metadata.end()) cached = entry->second;
    } else {
        // Made from another entry: of no use now, and nothing may go on reading it.
        forget_instance_metadata(state, name);
    }
    // Replacing the optional drops any running task, so only this fetch's result can be taken
    // later. The capture copies the entry, the folder settings and the handle, so the task reads
    // nothing from state or config.
    state.task.emplace(
        runtime,
        [info, folders = config_dirs::FolderSettings(config), cached = std::move(cached)](std::stop_token stop) {
            // The data folder is resolved on the task's thread; when it cannot be had, the result
            // is Failed and the reason is logged.
            const auto data_dir = config_dirs::checked_data_dir_of(folders);
            if (!data_dir) return refused(info, data_dir.error().detailed());
            return fetch_metadata_task(info, *data_dir, cached, {}, stop);
        },
        background_task::repaint_callback(context),
        [info](shared::Error) { return MetadataResult{info, nullptr, MetadataStatus::Failed}; });
}

background_task::TakeOutcome apply_metadata_result(MetadataState& state) {
    if (!state.task || !state.task->has_result()) return background_task::TakeOutcome::NotReady;
    // The task is moved out and the optional emptied before the result is taken, so a later call
    // sees no task and returns NotReady.
    auto task = std::move(*state.task);
    state.task.reset();
    auto result = task.take_result();
    if (!result) {
        // A task that ended without a result counts as cancelled, and the cache is left as it was.
        state.status = MetadataStatus::NotLoaded;
        return background_task::TakeOutcome::Cancelled;
    }
    state.status = result->status;
    // Keyed by the entry the fetch was started for, not by what is selected now.
    const std::string key = result->version_info.display_name();
    if (result->metadata) {
        // The handle and the entry it was made from are written together, so a later start can
        // compare against made_from.
        state.metadata[key] = std::move(result->metadata);
        state.made_from.insert_or_assign(key, std::move(result->version_info));
    } else {
        // A result with no metadata also drops the older cache entry for the name, together with
        // its made_from record.
        forget_instance_metadata(state, key);
    }
    return background_task::TakeOutcome::Taken;
}

void reset_metadata_cache(MetadataState& state) {
    state.status = MetadataStatus::NotLoaded;
    state.metadata.clear();
    state.made_from.clear();
}

void forget_instance_metadata(MetadataState& state, const std::string& name) {
    state.metadata.erase(name);
    state.made_from.erase(name);
}

void show_metadata_status(const MetadataState& state, ui::Ui& ui, shared::Language language) {
    using shared::LangMessage;
    // Draws one label in the colour the pair picks for the current theme.
    const auto line = [&](const LangMessage& message, ui::ColorPair colors) {
        ui.label(shared::lang_text(message, language), colors.pick(ui.dark_mode()));
    };
    constexpr ui::ColorPair pending{ui::rgb(173, 216, 230), ui::rgb(0, 128, 128)};
    switch (state.status) {
        case MetadataStatus::NotLoaded:
            // NotLoaded reads as in progress only while a task exists; after a cancel or a reset
            // with no task left, it reads as no metadata.
            line(state.task ? LangMessage::GettingMetadata() : LangMessage::NoMetadata(), pending);
            break;
        case MetadataStatus::Loaded:
            // Loaded draws nothing here.
            break;
        case MetadataStatus::LocalFetchError:
            line(LangMessage::ReadLocalRemoteError(), {ui::rgb(0, 0, 255), ui::rgb(0, 0, 128)});
            break;
        case MetadataStatus::LocalOffline:
            line(LangMessage::ReadLocalOffline(), {ui::rgb(255, 255, 0), ui::rgb(128, 128, 0)});
            break;
        case MetadataStatus::Failed:
            line(LangMessage::ErrorGettingMetadata(), {ui::rgb(255, 0, 0), ui::rgb(128, 0, 0)});
            break;
    }
}

}  // namespace launcher::app::metadata_state
