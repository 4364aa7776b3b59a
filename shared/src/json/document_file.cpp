#include "shared/json/document_file.hpp"
#include "shared/paths.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "platform/temporary_file.hpp"
#include "shared/logs.hpp"

namespace shared::json {

namespace {

// A name that no other write of this or another process picks at the same time.
std::string temporary_name(const std::filesystem::path& target) {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return fmt::format("{}.{:016x}.tmp", paths::utf8_text(target.filename()), z);
}

// Writes the bytes to a temporary file of its own, synced, and renames it over
// `path`.
std::error_code write_and_replace(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    std::error_code ec;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = path.parent_path() / paths::utf8_path(temporary_name(path));
        ec = platform::write_new_file_synced(temporary, bytes, access == FileAccess::owner_only);
        if (ec != std::errc::file_exists) break;
    }
    if (ec) return ec;
    ec = platform::replace_file(temporary, path);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ec;
}

bool name_taken(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Set-aside names past "<path>.<UTC time>.bad" in one second; the bound only
// keeps a broken file system from looping forever.
constexpr int max_aside_count = 10000;

}  // namespace

Status write_document_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    // Temporaries of writes that were killed part-way may hold what the file held
    // (tokens among it); no writer owns them any more.
    platform::remove_stale_temporaries(path);
    std::error_code ec = write_and_replace(path, bytes, access);
    // Between its last byte and the rename a temporary is not held, so the clean-up
    // of another process writing the same file may take it: write it afresh.
    for (int retry = 0; retry < 3 && ec == std::errc::no_such_file_or_directory &&
                        name_taken(path.parent_path().empty() ? "." : path.parent_path());
         ++retry) {
        ec = write_and_replace(path, bytes, access);
    }
    if (ec) return fail(Error::io(ec));
    return {};
}

Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path) {
    // Each name is taken by a rename that never replaces, so that a copy set aside
    // at the same moment (by this run or another) is not lost: a taken name sends
    // the file on to the next one.
    std::filesystem::path aside = path;
    aside += ".bad";
    std::error_code ec = platform::rename_no_replace(path, aside);
    if (ec == std::errc::file_exists) {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        const std::string stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(now));
        for (int count = 1; ec == std::errc::file_exists && count <= max_aside_count; ++count) {
            aside = path;
            aside += count == 1 ? fmt::format(".{}.bad", stamp) : fmt::format(".{}-{}.bad", stamp, count);
            ec = platform::rename_no_replace(path, aside);
        }
    }
    if (ec) return fail(Error::io(ec));
    return aside;
}

Result<std::optional<std::filesystem::path>> set_aside_before_save(
    const std::filesystem::path& path, std::string_view what, std::string_view log_target, bool unread_at_load,
    const std::function<std::optional<std::string>(std::string_view text)>& problem) {
    std::optional<std::string> reason;
    if (unread_at_load) {
        // Read access is what failed at load; a rename needs none.
        if (!name_taken(path)) return std::optional<std::filesystem::path>();
    } else {
        auto text = read_document_file(path);
        if (!text) return std::optional<std::filesystem::path>();
        reason = problem(*text);
        if (!reason) return std::optional<std::filesystem::path>();
    }
    ALMAROQ_TRY(std::filesystem::path aside, set_aside_unreadable(path));
    logs::warn(log_target, "{} {} could not be read{}; it was moved to {}", what, paths::utf8_text(path),
               reason ? fmt::format(" ({})", *reason) : std::string(), paths::utf8_text(aside));
    return std::optional<std::filesystem::path>(std::move(aside));
}

Result<std::string> read_document_file(const std::filesystem::path& path) {
    std::string content;
    if (const std::error_code ec = platform::read_whole_file(path, content)) return fail(Error::io(ec));
    return content;
}

Result<std::optional<std::string>> read_document_file_if_present(const std::filesystem::path& path) {
    auto content = read_document_file(path);
    if (content) return std::optional<std::string>(std::move(*content));
    // Asked of the name, not of the error: Windows names a missing file in codes of its own.
    if (!name_taken(path)) return std::optional<std::string>();
    return fail(std::move(content).error());
}

}  // namespace shared::json
