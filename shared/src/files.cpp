#include "shared/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ios>
#include <optional>
#include <unordered_map>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "shared/errors.hpp"

namespace shared::files {

namespace fs = std::filesystem;

namespace {

using PathString = fs::path::string_type;
using PathChar = fs::path::value_type;

constexpr PathChar separator = PathChar('/');

// The spelling two paths are compared by: every separator as "/", runs of
// separators as one, and no trailing separator. A leading pair stays a pair,
// because it names a network share where the system has them.
PathString comparable(const fs::path& path) {
    const PathString& native = path.native();
    PathString out;
    out.reserve(native.size());
    std::size_t i = 0;
    auto is_separator = [](PathChar c) { return c == PathChar('/') || c == PathChar('\\'); };
    if (native.size() >= 2 && is_separator(native[0]) && is_separator(native[1]) &&
        (native.size() == 2 || !is_separator(native[2]))) {
        out.append(2, separator);
        i = 2;
    }
    for (; i < native.size(); ++i) {
        const PathChar c = native[i];
        if (is_separator(c)) {
            if (!out.empty() && out.back() == separator) continue;
            out.push_back(separator);
        } else {
            out.push_back(c);
        }
    }
    // A trailing separator goes, unless it is the root ("/") or follows a drive ("C:/").
    if (out.size() > 1 && out.back() == separator && out[out.size() - 2] != PathChar(':') &&
        out != PathString(2, separator)) {
        out.pop_back();
    }
    return out;
}

// A file here is anything whose metadata can be read, following symbolic links,
// and that is not a directory.
bool is_existing_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool is_existing_directory(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::is_directory(st);
}

std::error_code last_errno() {
    const int err = errno;
    return std::error_code(err != 0 ? err : EIO, std::generic_category());
}

// The operating system's error behind a failed read of the file stream.
std::error_code read_error(const std::ios_base::failure& failure) {
    const std::error_code code = failure.code();
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return std::error_code(code.value(), std::generic_category());
    }
    return last_errno();
}

std::string hex(const unsigned char* bytes, unsigned size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::size_t{size} * 2);
    for (unsigned i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

Error openssl_error(std::string_view what) {
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    return Error::format("{}: {}", what, code != 0 ? text : "unknown OpenSSL error");
}

struct Walk {
    const PathSet* except = nullptr;
    std::vector<fs::path> files;
    // The directories being listed, from the top down, by their resolved spelling:
    // entering one of them again would loop through a symbolic link forever.
    std::vector<PathString> entered;

    Status visit(const fs::path& path) {
        if (is_existing_file(path)) {
            files.push_back(path);
            return {};
        }
        if (!is_existing_directory(path)) return {};

        std::error_code ec;
        fs::path resolved = fs::canonical(path, ec);
        if (ec) resolved = fs::absolute(path, ec).lexically_normal();
        const PathString identity = comparable(resolved);
        if (std::find(entered.begin(), entered.end(), identity) != entered.end()) return {};

        fs::directory_iterator it(path, ec);
        if (ec) return fail(Error::io(ec));
        entered.push_back(identity);
        for (const fs::directory_iterator end; it != end;) {
            fs::path child = it->path();
            if (except == nullptr || !except->contains(child)) ALMAROQ_TRY_STATUS(visit(child));
            it.increment(ec);
            // An entry that cannot be read ends what can be learnt from this listing.
            if (ec) break;
        }
        entered.pop_back();
        return {};
    }
};

// What one look at each entry's target finds (its size, or nothing when it is
// missing or a directory), the looks spread over a few threads: the thousands of
// asset objects of an instance make them the larger part of a re-check, and the
// system answers them side by side.
Result<std::vector<std::optional<std::uint64_t>>> look_at_targets(const std::vector<DownloadEntry>& entries,
                                                                   std::stop_token stop) {
    constexpr std::size_t looks_per_thread = 512;
    std::vector<std::optional<std::uint64_t>> sizes(entries.size());
    const std::size_t threads =
        std::min<std::size_t>(platform::processor_count(), entries.size() / looks_per_thread);
    if (threads <= 1) {
        for (std::size_t i = 0; i < entries.size(); ++i) sizes[i] = platform::existing_file_size(entries[i].path);
        return sizes;
    }
    // Each job writes its own stretch of `sizes`.
    std::vector<ProgressJob<bool>> jobs;
    jobs.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        const std::size_t begin = entries.size() * t / threads;
        const std::size_t end = entries.size() * (t + 1) / threads;
        jobs.emplace_back([&entries, &sizes, begin, end](std::stop_token token) -> Result<bool> {
            for (std::size_t i = begin; i < end; ++i) {
                if (token.stop_requested()) return fail(cancelled_error());
                sizes[i] = platform::existing_file_size(entries[i].path);
            }
            return true;
        });
    }
    ALMAROQ_TRY_STATUS(run_with_progress(std::move(jobs), threads, null_progress(), std::move(stop)));
    return sizes;
}

}  // namespace

std::size_t PathHash::operator()(const fs::path& path) const {
    return std::hash<PathString>{}(comparable(path));
}

bool PathEqual::operator()(const fs::path& a, const fs::path& b) const {
    return comparable(a) == comparable(b);
}

Result<std::string> sha1_file(const fs::path& path, std::stop_token stop) {
    std::filebuf file;
    errno = 0;
    if (file.open(path, std::ios::in | std::ios::binary) == nullptr) return fail(Error::io(last_errno()));

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) {
        return fail(openssl_error("cannot start a SHA-1 computation"));
    }

    // Larger steps than a small fixed buffer make fewer system calls; the memory
    // per file stays constant whatever its size.
    constexpr std::streamsize block = 64 * 1024;
    std::vector<char> buffer(static_cast<std::size_t>(block));
    for (;;) {
        if (stop.stop_requested()) return fail(cancelled_error());
        std::streamsize got = 0;
        errno = 0;
        try {
            got = file.sgetn(buffer.data(), block);
        } catch (const std::ios_base::failure& failure) {
            return fail(Error::io(read_error(failure)));
        }
        if (got <= 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
            return fail(openssl_error("SHA-1 computation failed"));
        }
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return fail(openssl_error("SHA-1 computation failed"));
    return hex(digest, size);
}

Result<std::vector<std::string>> hash_files_concurrently(std::vector<fs::path> paths,
                                                         std::shared_ptr<ProgressReporter> reporter,
                                                         std::stop_token stop) {
    std::vector<ProgressJob<std::string>> jobs;
    jobs.reserve(paths.size());
    for (fs::path& path : paths) {
        jobs.emplace_back([path = std::move(path)](std::stop_token token) { return sha1_file(path, token); });
    }
    return run_with_progress(std::move(jobs), platform::processor_count(), std::move(reporter),
                             std::move(stop));
}

Result<std::vector<PendingDownload>> select_entries_to_download(std::vector<DownloadEntry> entries,
                                                                std::shared_ptr<ProgressReporter> reporter,
                                                                std::stop_token stop) {
    // One look at the disk per entry decides, also after the hashing: a file that
    // appears meanwhile is fetched, and its rename replaces it.
    ALMAROQ_TRY(const std::vector<std::optional<std::uint64_t>> sizes, look_at_targets(entries, stop));
    enum class Verdict : std::uint8_t { fetch, keep, compare };
    std::vector<Verdict> verdicts;
    verdicts.reserve(entries.size());
    std::vector<std::size_t> compared;  // the entries to hash
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DownloadEntry& entry = entries[i];
        const std::optional<std::uint64_t>& size = sizes[i];
        Verdict verdict = Verdict::compare;
        if (!size || (entry.size && *entry.size != *size)) {
            verdict = Verdict::fetch;
        } else if (!entry.sha1 || !entry.verify_existing) {
            verdict = Verdict::keep;
        } else {
            compared.push_back(i);
        }
        verdicts.push_back(verdict);
    }
    // The largest files first: the hashing ends no later than the largest file's
    // own hashing takes, rather than after a large file met at the end of the list.
    std::stable_sort(compared.begin(), compared.end(),
                     [&sizes](std::size_t a, std::size_t b) { return *sizes[a] > *sizes[b]; });
    std::vector<fs::path> to_hash;
    to_hash.reserve(compared.size());
    for (const std::size_t i : compared) to_hash.push_back(entries[i].path);

    ALMAROQ_TRY(std::vector<std::string> hashed,
                hash_files_concurrently(std::move(to_hash), std::move(reporter), std::move(stop)));
    std::vector<const std::string*> digest_of(entries.size(), nullptr);
    for (std::size_t k = 0; k < compared.size() && k < hashed.size(); ++k) digest_of[compared[k]] = &hashed[k];

    std::unordered_map<fs::path, PendingDownload, PathHash, PathEqual> pending;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        DownloadEntry& entry = entries[i];
        if (verdicts[i] == Verdict::keep) continue;
        if (verdicts[i] == Verdict::compare) {
            if (digest_of[i] == nullptr) return fail(HashMissing{entry.path});
            // Exact text: an expected digest in capitals never matches.
            if (*digest_of[i] == *entry.sha1) continue;
        }
        fs::path key = entry.path;
        pending.insert_or_assign(std::move(key),
                                 PendingDownload{std::move(entry.url), std::move(entry.path), std::move(entry.sha1)});
    }

    std::vector<PendingDownload> result;
    result.reserve(pending.size());
    for (auto& [path, download] : pending) result.push_back(std::move(download));
    return result;
}

Result<std::vector<fs::path>> list_files_recursive(const fs::path& path) {
    Walk walk;
    ALMAROQ_TRY_STATUS(walk.visit(path));
    return std::move(walk.files);
}

Result<std::vector<fs::path>> list_files_recursive_except(const fs::path& path, const PathSet& except) {
    Walk walk;
    walk.except = &except;
    ALMAROQ_TRY_STATUS(walk.visit(path));
    return std::move(walk.files);
}

}  // namespace shared::files
