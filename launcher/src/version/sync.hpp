#pragma once
// The synchronisation job: brings the files of one instance up to date.
//
// It lists every file the instance needs (the game jar, the libraries that the
// override pass keeps and their native archives, the instance's extra files, the
// authlib-injector jar and the asset objects of the fetched index), checks the
// existing ones that carry an expected SHA-1, fetches what is missing or wrong in
// a random order, unpacks the native archives into the natives directory and
// marks the extra-file sets that are complete.
//
// Everything here blocks the calling thread and observes the job's stop token at
// every wait; a stopped job fails with cancelled_error() and writes no markers.
// Errors of the operations it calls pass unchanged. Log target:
// launcher::version::sync.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build_settings.hpp"
#include "platform/platform.hpp"
#include "shared/adaptive_download.hpp"
#include "shared/download_entry.hpp"
#include "shared/error.hpp"
#include "shared/files.hpp"
#include "shared/http.hpp"
#include "shared/progress.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/extra_version_metadata.hpp"
#include "shared/version/library.hpp"
#include "shared/version/version_metadata.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::version::sync {

using complete_version_metadata::CompleteVersionMetadata;
using shared::version::extra_version_metadata::ExtraVersionMetadata;
using shared::version::version_metadata::Library;

// The authlib-injector release jar (1.2.5) and the SHA-1 of its bytes.
inline const std::string_view& AUTHLIB_INJECTOR_URL = build_settings::AUTHLIB_INJECTOR_URL;
inline const std::string_view& AUTHLIB_INJECTOR_SHA1 = build_settings::AUTHLIB_INJECTOR_SHA1;

// Check-file requests in flight at most.
inline constexpr std::size_t MAX_CHECKSUM_REQUESTS = 20;

// The marker of an extra-file set whose files were all fetched once.
inline constexpr std::string_view DOWNLOAD_COMPLETE_MARKER = ".download_complete";

// The file whose lock lets one process at a time synchronise an instance:
// <data>/versions_extra/<instance name>.lock, beside the instance's extra metadata
// and out of reach of the instance's own extra files.
inline constexpr std::string_view SYNC_LOCK_SUFFIX = ".lock";

// Waits 200 milliseconds, or less when `stop` asks.
void wait_a_moment(std::stop_token stop);

// What the job takes from its surroundings; the defaults are the product's.
struct SyncOptions {
    // The platform that rules and natives are judged for.
    platform::GamePlatform target = platform::game_platform();
    // Base address of libraries that name none of their own.
    std::string libraries_url{shared::version::version_metadata::DEFAULT_LIBRARIES_URL};
    // Base address of asset objects when the instance names none.
    std::string assets_url{shared::version::asset_metadata::DEFAULT_ASSETS_URL};
    std::string authlib_injector_url{AUTHLIB_INJECTOR_URL};
    std::string authlib_injector_sha1{AUTHLIB_INJECTOR_SHA1};
    // Settings of the downloads (timeouts, a client, a CA file). One client is built
    // for the job when none is given; the job's stop token replaces `stop`.
    shared::adaptive_download::Options download{};
    // The pause before the instance's lock is asked for again while another launcher
    // holds it; it returns early when the token asks to stop.
    std::function<void(std::stop_token)> wait_for_lock = wait_a_moment;
};

// Target path to the address of its check file.
using ChecksumRequests =
    std::unordered_map<std::filesystem::path, std::string, shared::files::PathHash, shared::files::PathEqual>;
// Target path to the text its check file held.
using Checksums =
    std::unordered_map<std::filesystem::path, std::string, shared::files::PathHash, shared::files::PathEqual>;

// The first phase's result.
struct CheckList {
    // Game jar, libraries, extra files, authlib-injector jar, asset objects; one
    // target may come more than once.
    std::vector<shared::DownloadEntry> entries;
    // The libraries the override pass kept, then the instance's extra Forge libraries.
    std::vector<Library> libraries;
    std::filesystem::path libraries_dir;
    std::filesystem::path natives_dir;
    std::filesystem::path instance_dir;
};

// The whole job. `reporter` hears CheckingFiles with the hashing counts, then
// DownloadingFiles with the download counts. The job holds the instance's lock
// from start to end; while another launcher holds it, the job waits (logging
// once that it does) until it is free or `stop` asks.
shared::Status sync_instance_files(const std::filesystem::path& data_dir,
                                   const std::filesystem::path& assets_dir,
                                   std::shared_ptr<shared::ProgressReporter> reporter,
                                   const CompleteVersionMetadata& metadata, bool force_overwrite,
                                   std::stop_token stop = {}, const SyncOptions& options = {});

// Creates the libraries, natives and instance directories and lists every file
// the instance needs. Fetches the check files of libraries that come without a
// hash, runs the extra-file step (which may remove files) and fetches the asset
// index. `download` is used as it is (client and stop token included).
shared::Result<CheckList> build_check_list(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& assets_dir,
                                           const CompleteVersionMetadata& metadata, bool force_overwrite,
                                           const SyncOptions& options,
                                           const shared::adaptive_download::Options& download);

// The artifact and natives entries of every library, in order. An entry without
// expected SHA-1 whose file exists takes the text of its check file (the library's
// base address joined with its Maven path, then ".sha1") when that answers; an
// entry with an empty address and no file is left out.
shared::Result<std::vector<shared::DownloadEntry>> collect_library_entries(
    const std::vector<Library>& libraries, const std::filesystem::path& libraries_dir,
    const SyncOptions& options, shared::http::Client& client, std::stop_token stop = {});

// Fetches every check file, at most MAX_CHECKSUM_REQUESTS at once. A 404 leaves
// its target out of the result (with a warning); any other failure fails the call
// and drops the requests in flight.
shared::Result<Checksums> fetch_library_checksums(const ChecksumRequests& requests,
                                                  shared::http::Client& client, std::stop_token stop = {});

// Fetches the asset index into <assets>/indexes (when missing or different) and
// gives one entry per object. Every object carries its hash, so that its download
// is verified; existing objects are hashed only with `force_overwrite`.
shared::Result<std::vector<shared::DownloadEntry>> collect_asset_entries(
    const std::filesystem::path& assets_dir, const shared::version::asset_metadata::AssetIndex& index,
    std::string_view base_url, bool force_overwrite, const shared::adaptive_download::Options& download);

// The entries of the instance's extra-file sets. Removes the files that a set with
// `overwrite` and `delete_extra` (or any set, with `force_overwrite`) does not
// list, never entering a link and never touching a file that an earlier set lists;
// a set whose own path passes through a link removes nothing (with a warning),
// while its files are still fetched. Every set and object path is checked
// (instance_relative_components, and an object must name a file) before anything
// is removed.
shared::Result<std::vector<shared::DownloadEntry>> collect_include_entries(
    const std::filesystem::path& instance_dir, const ExtraVersionMetadata& extra, bool force_overwrite);

// Writes an empty marker into the directory of every set that has neither
// `overwrite` nor `recursive`, when that directory exists and its path passes
// through no link (a warning names a set that does).
shared::Status write_download_markers(const std::filesystem::path& instance_dir,
                                      const ExtraVersionMetadata& extra);

// Unpacks the native archive of every library that has one for `target` into
// `natives_dir`. Entries whose names lead outside it (absolute, a drive, ".."
// climbing above the start; "/" and "\" both separate), link entries, and entries
// that would be written through a link already on disk are skipped; anything else
// that fails fails the call.
shared::Status unpack_natives(const std::vector<Library>& libraries,
                              const std::filesystem::path& libraries_dir,
                              const std::filesystem::path& natives_dir, const platform::GamePlatform& target,
                              std::stop_token stop = {});

}  // namespace launcher::version::sync
