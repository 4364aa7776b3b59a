#include "version/sync.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <variant>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "platform/file_lock.hpp"
#include "platform/links.hpp"
#include "platform/temporary_file.hpp"
#include "shared/archive_reader.hpp"
#include "shared/files.hpp"
#include "shared/json/value.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/stop_wait.hpp"
#include "version/overrides.hpp"

namespace launcher::version::sync {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
namespace am = shared::version::asset_metadata;
namespace ev = shared::version::extra_version_metadata;
using shared::DownloadEntry;
using shared::Error;
using shared::Result;
using shared::Status;
using shared::paths::utf8_path;

namespace {

constexpr std::string_view LOG = "launcher::version::sync";

Status stopped_check(const std::stop_token& stop) {
    if (stop.stop_requested()) return shared::fail(shared::cancelled_error());
    return {};
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

// The check file of a library's main file: the same address the file itself is
// fetched from when the library has no `downloads`, followed by ".sha1".
Result<std::string> checksum_url(const Library& library, std::string_view default_base) {
    ALMAROQ_TRY(const std::string relative, vm::library_path_from_name(library.name));
    const std::string base = vm::library_base_url(library, default_base);
    return fmt::format("{}/{}.sha1", without_trailing_slashes(base), relative);
}

bool something_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The components of a relative path written with "/" or "\" between them.
std::vector<std::string_view> split_components(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Every file below `root`, depth first; `root` itself when it is no directory.
// Links are listed as files and never entered, so a removal walk stays inside.
Status list_without_links(const fs::path& dir, const shared::files::PathSet& except,
                          std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return shared::fail(Error::io(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return shared::fail(Error::io(ec));
        const fs::path& path = it->path();
        if (except.contains(path)) continue;
        std::error_code status_ec;
        const fs::file_status status = it->symlink_status(status_ec);
        if (status_ec) continue;  // gone meanwhile, or unreadable: nothing to remove
        if (fs::is_directory(status) && !platform::is_link(path)) {
            ALMAROQ_TRY_STATUS(list_without_links(path, except, out));
        } else {
            out.push_back(path);
        }
    }
    return {};
}

Result<std::vector<fs::path>> list_files_for_removal(const fs::path& root,
                                                     const shared::files::PathSet& except) {
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return shared::fail(Error::io(ec));
    if (!fs::exists(status)) return files;
    if (!fs::is_directory(status) || platform::is_link(root)) {
        files.push_back(root);
        return files;
    }
    ALMAROQ_TRY_STATUS(list_without_links(root, except, files));
    return files;
}

std::string quoted_paths(const std::vector<shared::PendingDownload>& downloads) {
    std::string out = "[";
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        if (i != 0) out += ", ";
        out += shared::debug_quote(shared::paths::utf8_text(downloads[i].path));
    }
    out += ']';
    return out;
}

// A generator seeded from 32 bytes of the system's random source.
std::mt19937_64 seeded_generator() {
    std::random_device device;
    std::array<std::uint32_t, 8> seed{};
    for (auto& word : seed) word = device();
    std::seed_seq sequence(seed.begin(), seed.end());
    return std::mt19937_64(sequence);
}

// ---- native archives ----

Error archive_failure(archive* a, std::string_view fallback, const fs::path& jar) {
    return Error::format("{}: {}", shared::debug_quote(shared::paths::utf8_text(jar)),
                         shared::archive_reader::error_text(a, fallback));
}

// The components of an entry name below the natives directory, ".." cancelling
// the component before it and "." and empty components dropped; none when the name
// is absolute, names a drive or climbs above its start.
std::optional<std::vector<std::string_view>> enclosed_components(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::string_view part : split_components(name)) {
        if (part.find(':') != std::string_view::npos) return std::nullopt;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

enum class Placed : std::uint8_t { ready, through_link };

// Walks `parts` below `base`, creating the missing directories, and stops at the
// first one that is a link on disk. With `last_is_file` the final component is
// only checked, not created.
Result<Placed> prepare_path(const fs::path& base, const std::vector<std::string_view>& parts,
                            bool last_is_file, fs::path& out) {
    out = base;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out /= utf8_path(parts[i]);
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(out, ec);
        if (fs::is_symlink(status) || platform::is_link(out)) return Placed::through_link;
        const bool last = i + 1 == parts.size();
        if (last && last_is_file) break;
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                return shared::fail(Error::io(std::make_error_code(std::errc::not_a_directory)));
            continue;
        }
        fs::create_directory(out, ec);
        if (ec && !fs::is_directory(out)) return shared::fail(Error::io(ec));
    }
    return Placed::ready;
}

// Every instance of a game version shares its natives directory, and a running game
// maps these files: the entry is written to a temporary file beside the target and
// renamed over it, so a killed run or a broken archive leaves the previous file whole.
Status copy_entry(archive* a, const fs::path& jar, const fs::path& target) {
    std::error_code ec;
    platform::TemporaryFile file = platform::TemporaryFile::create_beside(target, ec);
    if (ec) return shared::fail(Error::io(ec));
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) return shared::fail(archive_failure(a, "Cannot read an archive entry", jar));
        if (const std::error_code written = file.write(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return shared::fail(Error::io(written));
    }
    if (const std::error_code committed = file.commit(target)) return shared::fail(Error::io(committed));
    // What an unpack that was killed left of this target goes now.
    platform::remove_stale_temporaries(target);
    return {};
}

// The temporary files that killed unpacks left anywhere below the natives
// directory, whatever entry they were for: an entry that no jar holds any more is
// never written again, so the sweep after its own write would never reach them.
// Links are not followed, and what a running unpack holds stays.
void remove_stale_natives_temporaries(const fs::path& natives_dir) {
    platform::remove_all_stale_temporaries_in(natives_dir);
    std::error_code ec;
    fs::recursive_directory_iterator it(natives_dir, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        if (!it->is_directory(status_ec)) continue;
        if (it->is_symlink(status_ec) || platform::is_link(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        platform::remove_all_stale_temporaries_in(it->path());
    }
}

Status unpack_jar(const fs::path& jar, const fs::path& natives_dir, std::stop_token stop) {
    shared::archive_reader::ReadArchive reader;
    if (reader.a == nullptr) return shared::fail("Cannot set up the archive reader");
    archive_read_support_format_zip(reader.a);
    if (shared::archive_reader::open_file(reader.a, jar) != ARCHIVE_OK)
        return shared::fail(archive_failure(reader.a, "Cannot open the archive", jar));

    for (;;) {
        ALMAROQ_TRY_STATUS(stopped_check(stop));
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return shared::fail(archive_failure(reader.a, "Cannot read the archive", jar));

        const std::string name = shared::archive_reader::pathname(entry).value_or("");
        const auto parts = enclosed_components(name);
        if (!parts) {
            shared::logs::warn(LOG, "Skipping natives entry outside the natives directory: {} in {}",
                               shared::debug_quote(name), shared::debug_quote(shared::paths::utf8_text(jar)));
            continue;
        }
        const bool directory = name.ends_with('/') || name.ends_with('\\');
        if (!directory &&
            (archive_entry_filetype(entry) == AE_IFLNK || shared::archive_reader::hardlink(entry))) {
            continue;  // links are never unpacked
        }
        if (!directory && parts->empty()) continue;  // names the natives directory itself

        fs::path target;
        ALMAROQ_TRY(const Placed placed, prepare_path(natives_dir, *parts, !directory, target));
        if (placed == Placed::through_link) {
            shared::logs::warn(LOG, "Skipping natives entry that would be written through a link: {} in {}",
                               shared::debug_quote(name), shared::debug_quote(shared::paths::utf8_text(jar)));
            continue;
        }
        if (directory) continue;
        ALMAROQ_TRY_STATUS(copy_entry(reader.a, jar, target));
    }
    return {};
}

// ---- markers ----

// Writes an empty marker file at `path` in place of whatever file or link is there.
// The old entry is removed and the new file created exclusively, so that a link of
// the marker's name is never followed: the file it points at stays untouched.
Status write_empty_marker(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)) && !platform::is_link(path))
        return shared::fail(Error::io(std::make_error_code(std::errc::is_a_directory)));
    ALMAROQ_TRY_STATUS(shared::files::remove_path(path));
    if (const std::error_code written = platform::write_new_file_synced(path, {}, false))
        return shared::fail(Error::io(written));
    return {};
}

}  // namespace

// ---- first phase ----

namespace {

// The digest a check file gives. Repositories write it with a line break after it,
// or followed by the file's name ("<sha1>  name.jar"); only the first word counts. A
// body that does not start with a 40-digit hexadecimal digest gives no digest, like
// a missing check file: compared as it stands it would never match the file on disk.
std::optional<std::string> check_file_digest(std::string_view body, std::string_view url) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    while (begin < body.size() && is_space(body[begin])) ++begin;
    std::size_t end = begin;
    while (end < body.size() && !is_space(body[end])) ++end;
    const std::string_view word = body.substr(begin, end - begin);
    const bool hex = word.size() == 40 && std::all_of(word.begin(), word.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    if (!hex) {
        shared::logs::warn(LOG, "SHA1 check file holds no digest: {}", url);
        return std::nullopt;
    }
    return std::string(word);
}

}  // namespace

Result<Checksums> fetch_library_checksums(const ChecksumRequests& requests, shared::http::Client& client,
                                          std::stop_token stop) {
    using Answer = std::pair<fs::path, std::optional<std::string>>;
    std::vector<shared::ProgressJob<Answer>> jobs;
    jobs.reserve(requests.size());
    for (const auto& [path, url] : requests) {
        jobs.emplace_back([&client, path = path, url = url](std::stop_token token) -> Result<Answer> {
            shared::http::RequestOptions request;
            request.error_for_status = true;
            request.stop = token;
            auto response = client.get(url, request);
            if (!response) {
                if (response.error().http_status() == 404) {
                    shared::logs::warn(LOG, "SHA1 hash not found: {}", url);
                    return Answer{path, std::nullopt};
                }
                return shared::fail(std::move(response).error());
            }
            if (!shared::json::is_valid_utf8(response->body)) {
                return shared::fail(
                    Error::http(fmt::format("error decoding response body of {}: invalid UTF-8", url),
                                std::nullopt, shared::TransportFailure::none));
            }
            return Answer{path, check_file_digest(response->body, url)};
        });
    }
    ALMAROQ_TRY(std::vector<Answer> answers, shared::run_with_progress(std::move(jobs), MAX_CHECKSUM_REQUESTS,
                                                                       shared::null_progress(), stop));
    Checksums sums;
    for (auto& [path, text] : answers) {
        if (text) sums.insert_or_assign(std::move(path), std::move(*text));
    }
    return sums;
}

namespace {

// The entries of the libraries, and the check files of those whose file exists
// without a hash.
struct LibraryEntries {
    std::vector<DownloadEntry> kept;
    ChecksumRequests requests;
};

Result<LibraryEntries> form_library_entries(const std::vector<Library>& libraries, const fs::path& libraries_dir,
                                            const SyncOptions& options) {
    LibraryEntries out;
    for (const Library& library : libraries) {
        ALMAROQ_TRY(
            std::vector<DownloadEntry> entries,
            vm::library_download_entries(library, libraries_dir, options.target, options.libraries_url));
        for (DownloadEntry& entry : entries) {
            if (!entry.sha1 && something_exists(entry.path)) {
                ALMAROQ_TRY(std::string url, checksum_url(library, options.libraries_url));
                out.requests.insert_or_assign(entry.path, std::move(url));
                out.kept.push_back(std::move(entry));
            } else if (entry.url.empty()) {
                shared::logs::info(LOG, "Skipping library with no URL: {}",
                                   shared::debug_quote(shared::paths::utf8_text(entry.path)));
            } else {
                out.kept.push_back(std::move(entry));
            }
        }
    }
    return out;
}

void take_checksums(std::vector<DownloadEntry>& kept, const Checksums& sums) {
    for (DownloadEntry& entry : kept) {
        if (entry.sha1) continue;
        if (const auto found = sums.find(entry.path); found != sums.end()) entry.sha1 = found->second;
    }
}

}  // namespace

Result<std::vector<DownloadEntry>> collect_library_entries(const std::vector<Library>& libraries,
                                                           const fs::path& libraries_dir,
                                                           const SyncOptions& options,
                                                           shared::http::Client& client,
                                                           std::stop_token stop) {
    ALMAROQ_TRY(LibraryEntries entries, form_library_entries(libraries, libraries_dir, options));
    ALMAROQ_TRY(const Checksums sums, fetch_library_checksums(entries.requests, client, stop));
    take_checksums(entries.kept, sums);
    return std::move(entries.kept);
}

namespace {

// The asset objects of an index, held with the index they borrow from.
struct AssetObjects {
    am::AssetsMetadata index;
    std::optional<am::AssetObjectEntries> entries;
};

Result<std::shared_ptr<const AssetObjects>> fetch_asset_objects(
    const fs::path& assets_dir, const am::AssetIndex& index, std::string_view base_url, bool force_overwrite,
    const shared::adaptive_download::Options& download) {
    auto objects = std::make_shared<AssetObjects>();
    ALMAROQ_TRY(objects->index, am::fetch_assets_metadata(index, assets_dir, download));
    ALMAROQ_TRY(am::AssetObjectEntries entries,
                am::AssetObjectEntries::of(objects->index, assets_dir, base_url, force_overwrite));
    objects->entries.emplace(std::move(entries));
    return objects;
}

// The entries of the asset objects, made when the selection asks for them: a
// re-check only looks at most of them.
shared::files::EntryPart asset_part(std::shared_ptr<const AssetObjects> objects) {
    const std::size_t count = objects->entries->size();
    return {count, [objects = std::move(objects)](std::size_t i) { return objects->entries->entry(i); }};
}

}  // namespace

Result<std::vector<DownloadEntry>> collect_asset_entries(const fs::path& assets_dir,
                                                         const am::AssetIndex& index,
                                                         std::string_view base_url, bool force_overwrite,
                                                         const shared::adaptive_download::Options& download) {
    ALMAROQ_TRY(const std::shared_ptr<const AssetObjects> objects,
                fetch_asset_objects(assets_dir, index, base_url, force_overwrite, download));
    std::vector<DownloadEntry> entries;
    entries.reserve(objects->entries->size());
    for (std::size_t i = 0; i < objects->entries->size(); ++i) entries.push_back(objects->entries->entry(i));
    return entries;
}

namespace {

// `base` joined with the checked components of a relative path.
fs::path join_components(const fs::path& base, const std::vector<std::string_view>& parts) {
    fs::path out = base;
    for (std::string_view part : parts) out /= utf8_path(part);
    return out;
}

// Whether a link stands anywhere on the way from `base` to its joined path, the
// last component included: removing files or writing a marker there would reach a
// folder outside the instance (a mods folder that the player shares, say).
bool passes_through_link(const fs::path& base, const std::vector<std::string_view>& parts) {
    fs::path at = base;
    for (std::string_view part : parts) {
        at /= utf8_path(part);
        if (platform::is_link(at)) return true;
    }
    return false;
}

// An include as the synchronisation uses it, its paths checked.
struct IncludePaths {
    fs::path dir;
    bool through_link = false;
    std::vector<fs::path> objects;
};

Result<IncludePaths> include_paths(const fs::path& instance_dir, const ev::Include& include) {
    IncludePaths paths;
    ALMAROQ_TRY(const std::vector<std::string_view> parts, ev::instance_relative_components(include.path));
    paths.dir = join_components(instance_dir, parts);
    paths.through_link = passes_through_link(instance_dir, parts);
    for (const ev::Object& object : include.objects) {
        ALMAROQ_TRY(const std::vector<std::string_view> object_parts,
                    ev::instance_relative_components(object.path));
        // An object names a file; the instance directory itself is none.
        if (object_parts.empty())
            return shared::fail("Not a file below the instance directory: {}", shared::debug_quote(object.path));
        paths.objects.push_back(join_components(instance_dir, object_parts));
    }
    return paths;
}

}  // namespace

Result<std::vector<DownloadEntry>> collect_include_entries(const fs::path& instance_dir,
                                                           const ExtraVersionMetadata& extra,
                                                           bool force_overwrite) {
    // Every path is checked before the first removal, so a bad one removes nothing.
    std::vector<IncludePaths> checked;
    checked.reserve(extra.include.size());
    for (const ev::Include& include : extra.include) {
        ALMAROQ_TRY(IncludePaths paths, include_paths(instance_dir, include));
        checked.push_back(std::move(paths));
    }

    std::vector<DownloadEntry> entries;
    shared::files::PathSet claimed;
    for (std::size_t i = 0; i < extra.include.size(); ++i) {
        const ev::Include& include = extra.include[i];
        const IncludePaths& paths = checked[i];
        const shared::files::PathSet expected(paths.objects.begin(), paths.objects.end());

        if ((include.overwrite && include.delete_extra) || force_overwrite) {
            if (paths.through_link) {
                shared::logs::warn(LOG, "Not removing unlisted files of include {}: its path passes through a link",
                                   shared::debug_quote(include.path));
            } else {
                ALMAROQ_TRY(const std::vector<fs::path> files, list_files_for_removal(paths.dir, claimed));
                for (const fs::path& file : files) {
                    if (!expected.contains(file)) ALMAROQ_TRY_STATUS(shared::files::remove_path(file));
                }
            }
        }

        const auto entry_of = [&](std::size_t k) {
            const ev::Object& object = include.objects[k];
            return DownloadEntry{.url = object.url, .path = paths.objects[k], .sha1 = object.sha1};
        };
        if (include.overwrite || force_overwrite) {
            for (std::size_t k = 0; k < include.objects.size(); ++k) entries.push_back(entry_of(k));
        } else if (!include.recursive && something_exists(paths.dir) &&
                   something_exists(paths.dir / std::string(DOWNLOAD_COMPLETE_MARKER))) {
            // Complete once already: left as the player keeps it.
        } else {
            for (std::size_t k = 0; k < include.objects.size(); ++k) {
                if (!something_exists(paths.objects[k])) entries.push_back(entry_of(k));
            }
        }
        claimed.insert(expected.begin(), expected.end());
    }
    return entries;
}

namespace {

// The client of the downloads, made on a thread of its own from the start of the
// first phase: making one takes a while, and a re-check of an instance that is up
// to date asks for nothing with it.
class ClientOnTheWay {
public:
    explicit ClientOnTheWay(shared::adaptive_download::Options& download) : download_(download) {
        if (download.client) return;
        try {
            making_ = std::async(std::launch::async, [options = shared::http::ClientOptions{download.ca_file}] {
                return shared::http::Client::create(options);
            });
        } catch (const std::system_error&) {
            // No thread for it: arrived() makes it.
        }
    }

    // Puts the client into the download options, waiting for it when it is not made yet.
    Status arrived() {
        if (download_.client) return {};
        if (making_.valid()) {
            ALMAROQ_TRY(download_.client, making_.get());
        } else {
            ALMAROQ_TRY(download_.client,
                        shared::http::Client::create(shared::http::ClientOptions{download_.ca_file}));
        }
        return {};
    }

private:
    shared::adaptive_download::Options& download_;
    std::future<Result<std::shared_ptr<shared::http::Client>>> making_;
};

// Takes the check list's entries part by part, in their order.
using EntrySink = std::function<void(shared::files::EntryPart)>;

// The first phase, handing each step's entries to `sink` as soon as the step is
// done, so that the second phase can look at them and hash them while the later
// steps run. That is safe because those steps write only below the instance
// directory and the asset indexes, where no earlier entry points. Makes the
// client of `download` when it has none.
Result<CheckList> list_check_entries(const fs::path& data_dir, const fs::path& assets_dir,
                                     const CompleteVersionMetadata& metadata, bool force_overwrite,
                                     const SyncOptions& options, shared::adaptive_download::Options& download,
                                     const EntrySink& sink) {
    // The names below become directory names: refused before any folder is made.
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(metadata.base_version_id()));
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(metadata.version_id()));
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(metadata.instance_name));

    namespace paths = shared::paths::checked;
    ClientOnTheWay client(download);
    CheckList check;
    // A folder that cannot be made (a file in its place, no right to write) ends the job.
    ALMAROQ_TRY(check.libraries_dir, paths::libraries_dir(data_dir));
    ALMAROQ_TRY(check.natives_dir, paths::natives_dir(data_dir, metadata.base_version_id()));
    ALMAROQ_TRY(check.instance_dir, paths::instance_dir(data_dir, metadata.instance_name));
    std::size_t count = 0;
    const auto hand_on = [&](std::vector<DownloadEntry> entries) {
        count += entries.size();
        sink(std::move(entries));
    };

    // The game jar is the largest file: handed on first, its hash starts first.
    ALMAROQ_TRY(const vm::Download* client_download, metadata.client_download());
    ALMAROQ_TRY(fs::path client_jar, paths::version_jar_path(data_dir, metadata.version_id()));
    hand_on({DownloadEntry{.url = client_download->url, .path = std::move(client_jar), .sha1 = client_download->sha1}});

    check.libraries = overrides::collect_overridden_libraries(metadata.version_chain, options.target);
    const auto& extra = metadata.extra_metadata;
    if (extra)
        check.libraries.insert(check.libraries.end(), extra->extra_forge_libs.begin(),
                               extra->extra_forge_libs.end());

    ALMAROQ_TRY(LibraryEntries libraries, form_library_entries(check.libraries, check.libraries_dir, options));
    if (!libraries.requests.empty()) {  // no check file to ask for: no need to wait for the client
        ALMAROQ_TRY_STATUS(client.arrived());
        ALMAROQ_TRY(const Checksums sums,
                    fetch_library_checksums(libraries.requests, *download.client, download.stop));
        take_checksums(libraries.kept, sums);
    }
    hand_on(std::move(libraries.kept));
    ALMAROQ_TRY_STATUS(stopped_check(download.stop));

    if (extra) {
        ALMAROQ_TRY(std::vector<DownloadEntry> include_entries,
                    collect_include_entries(check.instance_dir, *extra, force_overwrite));
        hand_on(std::move(include_entries));
    }

    const bool microsoft = extra && extra->auth_backend &&
                           std::holds_alternative<ev::MicrosoftAuthBackend>(*extra->auth_backend);
    if (!microsoft) {
        ALMAROQ_TRY(fs::path agent_jar, paths::authlib_injector_path(data_dir));
        hand_on({DownloadEntry{
            .url = options.authlib_injector_url, .path = std::move(agent_jar), .sha1 = options.authlib_injector_sha1}});
    }

    ALMAROQ_TRY(const am::AssetIndex* index, metadata.asset_index());
    const std::string& base_url =
        extra && extra->resources_url_base ? *extra->resources_url_base : options.assets_url;
    ALMAROQ_TRY_STATUS(client.arrived());
    ALMAROQ_TRY(std::shared_ptr<const AssetObjects> assets,
                fetch_asset_objects(assets_dir, *index, base_url, force_overwrite, download));
    count += assets->entries->size();
    sink(asset_part(std::move(assets)));

    shared::logs::info(LOG, "Got {} check download entries", count);
    return check;
}

}  // namespace

Result<CheckList> build_check_list(const fs::path& data_dir, const fs::path& assets_dir,
                                   const CompleteVersionMetadata& metadata, bool force_overwrite,
                                   const SyncOptions& options,
                                   const shared::adaptive_download::Options& download) {
    shared::adaptive_download::Options own = download;
    std::vector<DownloadEntry> entries;
    ALMAROQ_TRY(CheckList check, list_check_entries(data_dir, assets_dir, metadata, force_overwrite, options, own,
                                                    [&entries](shared::files::EntryPart part) {
                                                        for (std::size_t i = 0; i < part.size(); ++i)
                                                            entries.push_back(part.take(i));
                                                    }));
    check.entries = std::move(entries);
    return check;
}

// ---- second phase ----

Status write_download_markers(const fs::path& instance_dir, const ExtraVersionMetadata& extra) {
    for (const ev::Include& include : extra.include) {
        if (include.overwrite || include.recursive) continue;
        ALMAROQ_TRY(const std::vector<std::string_view> parts, ev::instance_relative_components(include.path));
        if (passes_through_link(instance_dir, parts)) {
            shared::logs::warn(LOG, "Not marking include {} as complete: its path passes through a link",
                               shared::debug_quote(include.path));
            continue;
        }
        const fs::path include_dir = join_components(instance_dir, parts);
        std::error_code ec;
        if (!fs::is_directory(include_dir, ec)) continue;
        ALMAROQ_TRY_STATUS(write_empty_marker(include_dir / std::string(DOWNLOAD_COMPLETE_MARKER)));
    }
    return {};
}

Status unpack_natives(const std::vector<Library>& libraries, const fs::path& libraries_dir,
                      const fs::path& natives_dir, const platform::GamePlatform& target,
                      std::stop_token stop) {
    remove_stale_natives_temporaries(natives_dir);
    const std::string key = vm::natives_os_key(target.os_name, target.arch);
    for (const Library& library : libraries) {
        if (!library.natives) continue;
        const auto classifier = library.natives->find(key);
        if (classifier == library.natives->end()) continue;
        if (!library.downloads || !library.downloads->classifiers) continue;
        const auto& classifiers = *library.downloads->classifiers;
        const auto download = classifiers.find(classifier->second);
        if (download == classifiers.end()) continue;
        ALMAROQ_TRY(const fs::path jar,
                    vm::classifier_download_path(library.name, libraries_dir, classifier->second,
                                                 download->second.url));
        ALMAROQ_TRY_STATUS(unpack_jar(jar, natives_dir, stop));
    }
    return {};
}

void wait_a_moment(std::stop_token stop) { (void)shared::sleep_or_stop(std::chrono::milliseconds(200), stop); }

namespace {

// Two launchers that synchronise one instance at once would remove and write the
// same files under each other: the second one waits for the first.
Result<platform::FileLock> lock_instance(const fs::path& data_dir, std::string_view instance_name,
                                         const SyncOptions& options, const std::stop_token& stop) {
    ALMAROQ_TRY_STATUS(shared::paths::check_plain_name(instance_name));
    ALMAROQ_TRY(const fs::path dir, shared::paths::checked::versions_extra_dir(data_dir));
    const fs::path path = dir / utf8_path(std::string(instance_name) + std::string(SYNC_LOCK_SUFFIX));
    for (bool told = false;;) {
        std::error_code ec;
        platform::FileLock lock = platform::FileLock::try_lock(path, ec);
        if (ec)
            return shared::fail(Error::io(ec).context(
                fmt::format("Failed to lock {}", shared::debug_quote(shared::paths::utf8_text(path)))));
        if (lock.held()) return lock;
        if (!told) {
            shared::logs::info(LOG, "Waiting for another launcher to finish synchronising instance {}",
                               shared::debug_quote(instance_name));
            told = true;
        }
        options.wait_for_lock(stop);
        ALMAROQ_TRY_STATUS(stopped_check(stop));
    }
}

}  // namespace

Status sync_instance_files(const fs::path& data_dir, const fs::path& assets_dir,
                           std::shared_ptr<shared::ProgressReporter> reporter,
                           const CompleteVersionMetadata& metadata, bool force_overwrite,
                           std::stop_token stop, const SyncOptions& options) {
    if (!reporter) reporter = shared::null_progress();
    ALMAROQ_TRY(const platform::FileLock lock, lock_instance(data_dir, metadata.instance_name, options, stop));
    shared::adaptive_download::Options download = options.download;
    download.stop = stop;

    // The files are looked at and hashed while the check list is put together.
    shared::files::Selection selection(stop);
    ALMAROQ_TRY(const CheckList check,
                list_check_entries(data_dir, assets_dir, metadata, force_overwrite, options, download,
                                   [&selection](shared::files::EntryPart part) { selection.add(std::move(part)); }));
    ALMAROQ_TRY_STATUS(stopped_check(stop));

    reporter->set_message(shared::LangMessage::CheckingFiles());
    ALMAROQ_TRY(std::vector<shared::PendingDownload> pending, selection.select(reporter));
    ALMAROQ_TRY_STATUS(stopped_check(stop));

    std::mt19937_64 generator = seeded_generator();
    std::shuffle(pending.begin(), pending.end(), generator);
    shared::logs::info(LOG, "Got {} download entries", pending.size());
    if (shared::logs::enabled(shared::logs::Level::debug, LOG))
        shared::logs::debug(LOG, "Paths to download: {}", quoted_paths(pending));

    reporter->set_message(shared::LangMessage::DownloadingFiles());
    ALMAROQ_TRY_STATUS(
        shared::adaptive_download::download_all_adaptive(std::move(pending), reporter, download));
    ALMAROQ_TRY_STATUS(stopped_check(stop));

    ALMAROQ_TRY_STATUS(
        unpack_natives(check.libraries, check.libraries_dir, check.natives_dir, options.target, stop));
    if (metadata.extra_metadata)
        ALMAROQ_TRY_STATUS(write_download_markers(check.instance_dir, *metadata.extra_metadata));
    return {};
}

}  // namespace launcher::version::sync
