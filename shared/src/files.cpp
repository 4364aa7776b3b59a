#include "shared/files.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <ios>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "shared/errors.hpp"
#include "shared/stop_wait.hpp"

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

}  // namespace

std::size_t PathHash::operator()(const fs::path& path) const {
    return std::hash<PathString>{}(comparable(path));
}

bool PathEqual::operator()(const fs::path& a, const fs::path& b) const {
    return comparable(a) == comparable(b);
}

namespace {

// Larger steps than a small fixed buffer make fewer system calls; the memory per
// file stays constant whatever its size.
constexpr std::size_t HASH_BLOCK = 64 * 1024;

// sha1_file, reading through `buffer`, which a thread that hashes many files keeps.
Result<std::string> sha1_through(const fs::path& path, const std::stop_token& stop, std::span<char> buffer) {
    std::filebuf file;
    errno = 0;
    if (file.open(path, std::ios::in | std::ios::binary) == nullptr) return fail(Error::io(last_errno()));

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) {
        return fail(openssl_error("cannot start a SHA-1 computation"));
    }

    const auto block = static_cast<std::streamsize>(buffer.size());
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

}  // namespace

Result<std::string> sha1_file(const fs::path& path, std::stop_token stop) {
    std::vector<char> buffer(HASH_BLOCK);
    return sha1_through(path, stop, buffer);
}

Result<std::string> sha1_bytes(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr) != 1) {
        return fail(openssl_error("SHA-1 computation failed"));
    }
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

EntryPart::EntryPart(std::vector<DownloadEntry> entries) : held_(std::move(entries)), count_(held_.size()) {}

EntryPart::EntryPart(std::size_t count, std::function<DownloadEntry(std::size_t)> make)
    : count_(count), make_(std::move(make)) {}

std::size_t EntryPart::size() const { return count_; }

DownloadEntry EntryPart::entry(std::size_t index) const { return make_ ? make_(index) : held_[index]; }

DownloadEntry EntryPart::take(std::size_t index) { return make_ ? make_(index) : std::move(held_[index]); }


namespace {

// What became of one entry. `compare` lasts until its file is hashed.
enum class Verdict : std::uint8_t { fetch, keep, compare };

// Entries looked at by one thread in one go.
constexpr std::size_t LOOKS_PER_TASK = 128;

// What one look at an entry's target decides: a missing target (or a directory),
// and a file of another size than the entry gives, are fetched; a file that the
// entry does not ask to verify is kept; any other is compared.
Verdict look_at(const DownloadEntry& entry, const std::optional<std::uint64_t>& size) {
    if (!size || (entry.size && *entry.size != *size)) return Verdict::fetch;
    if (!entry.sha1 || !entry.verify_existing) return Verdict::keep;
    return Verdict::compare;
}

}  // namespace

// One owner of the selection's state; its threads take looks first (they find
// more files to hash), then the largest file still to hash.
struct Selection::State {
    struct Part {
        EntryPart entries;
        std::vector<Verdict> verdicts;
    };
    // A stretch of a part still to be looked at.
    struct Looks {
        Part* part;
        std::size_t begin;
        std::size_t end;
    };
    // A file to compare: its part, its entry and its size.
    struct Hash {
        Part* part;
        std::size_t index;
        std::uint64_t size;
        bool operator<(const Hash& other) const { return size < other.size; }
    };
    explicit State(std::stop_token cancel_token) : cancel(std::move(cancel_token)) {}

    const std::size_t limit = std::max(1U, platform::processor_count());
    // The caller's token is looked at between the threads' steps and passed on to
    // `stop` by select()'s waits, which also reaches a hash in progress.
    std::stop_token cancel;
    std::stop_source stop;  // asked by the caller's token, by a failure and at the end
    std::mutex mutex;
    std::condition_variable work;      // threads wait for looks and files
    std::condition_variable progress;  // select() waits for results
    std::deque<Part> parts;            // a deque: threads hold on to its elements
    std::deque<Looks> looks;
    std::vector<Hash> hashes;  // a heap, the largest file on top
    std::size_t busy = 0;
    std::size_t looks_running = 0;
    std::size_t hashes_found = 0;
    std::size_t hashes_done = 0;
    std::optional<Error> error;
    bool closing = false;
    std::vector<std::jthread> threads;

    bool asked_to_stop() const { return stop.stop_requested() || cancel.stop_requested(); }
    bool stopped() const { return closing || asked_to_stop(); }

    // Waits on `progress` (with `lock` held) until `ready()` or a stop; passes the
    // caller's cancellation on to the threads when it comes first.
    template <typename Ready>
    void await(std::unique_lock<std::mutex>& lock, Ready ready) {
        auto done = [&] { return stop.stop_requested() || ready(); };
        if (wait_or_stop(lock, progress, cancel, done)) return;
        stop.request_stop();
        work.notify_all();
    }

    // As many threads as there is work, up to the limit. Called with the lock held.
    void staff() {
        if (stopped()) return;
        const std::size_t wanted = std::min(limit, busy + looks.size() + hashes.size());
        while (threads.size() < wanted) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (const std::system_error& e) {
                if (threads.empty()) fail_with(Error::io(e.code()));
                break;
            }
        }
        work.notify_all();
    }

    // The first failure wins; the threads stop. Called with the lock held.
    void fail_with(Error failure) {
        if (!error) error.emplace(std::move(failure));
        stop.request_stop();
        work.notify_all();
        progress.notify_all();
    }

    void run() {
        std::vector<char> buffer(HASH_BLOCK);
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stopped() || !looks.empty() || !hashes.empty(); });
            if (stopped()) return;
            ++busy;
            if (!looks.empty()) {
                look_next(lock);
            } else {
                std::pop_heap(hashes.begin(), hashes.end());
                const Hash next = hashes.back();
                hashes.pop_back();
                lock.unlock();
                Result<Verdict> verdict = compare(next, buffer);
                lock.lock();
                if (verdict) {
                    next.part->verdicts[next.index] = *verdict;
                    ++hashes_done;
                } else if (!stop.stop_requested()) {
                    fail_with(std::move(verdict).error());
                }
            }
            --busy;
            progress.notify_all();
            staff();
        }
    }

    // Takes the next stretch of looks, and queues the files it finds to hash.
    // Called with `lock` held; it is let go while the targets are looked at.
    void look_next(std::unique_lock<std::mutex>& lock) {
        const Looks stretch = looks.front();
        looks.pop_front();
        ++looks_running;
        lock.unlock();
        std::vector<Hash> found = look(stretch);
        lock.lock();
        --looks_running;
        for (const Hash& hash : found) {
            hashes.push_back(hash);
            std::push_heap(hashes.begin(), hashes.end());
        }
        hashes_found += found.size();
    }

    // One look at each target of the stretch; each thread writes its own verdicts.
    std::vector<Hash> look(const Looks& stretch) const {
        std::vector<Hash> found;
        for (std::size_t i = stretch.begin; i < stretch.end && !asked_to_stop(); ++i) {
            stretch.part->entries.visit(i, [&](const DownloadEntry& entry) {
                const std::optional<std::uint64_t> size = platform::existing_file_size(entry.path);
                const Verdict verdict = look_at(entry, size);
                stretch.part->verdicts[i] = verdict;
                if (verdict == Verdict::compare) found.push_back(Hash{stretch.part, i, *size});
            });
        }
        return found;
    }

    // Exact text: an expected digest in capitals never matches.
    Result<Verdict> compare(const Hash& hash, std::span<char> buffer) const {
        Result<Verdict> verdict = Verdict::fetch;
        hash.part->entries.visit(hash.index, [&](const DownloadEntry& entry) {
            Result<std::string> digest = sha1_through(entry.path, stop.get_token(), buffer);
            if (!digest) {
                verdict = fail(std::move(digest).error());
            } else {
                verdict = *digest == *entry.sha1 ? Verdict::keep : Verdict::fetch;
            }
        });
        return verdict;
    }
};

Selection::Selection(std::stop_token stop) : state_(std::make_unique<State>(std::move(stop))) {}

Selection::~Selection() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->closing = true;
        state_->stop.request_stop();
        state_->work.notify_all();
    }
    for (std::jthread& thread : state_->threads) thread.join();
}

void Selection::add(EntryPart part) {
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    const std::size_t count = part.size();
    State::Part& added = s.parts.emplace_back(
        State::Part{.entries = std::move(part), .verdicts = std::vector<Verdict>(count, Verdict::fetch)});
    for (std::size_t begin = 0; begin < count; begin += LOOKS_PER_TASK)
        s.looks.push_back(State::Looks{&added, begin, std::min(count, begin + LOOKS_PER_TASK)});
    s.staff();
}

Result<std::vector<PendingDownload>> Selection::select(std::shared_ptr<ProgressReporter> reporter) {
    if (!reporter) reporter = null_progress();
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    // This thread has nothing else to do until the looks are done.
    while (!s.stopped() && !s.looks.empty()) {
        s.look_next(lock);
        s.staff();
    }
    s.await(lock, [&s] { return s.looks.empty() && s.looks_running == 0; });

    // Every look is in, so the number of files to hash is known; some may be done.
    const std::size_t total = s.hashes_found;
    lock.unlock();
    reporter->set_total(total);
    lock.lock();
    for (std::size_t told = 0; told < total && !s.stop.stop_requested();) {
        s.await(lock, [&] { return s.hashes_done > told; });
        const std::size_t done = s.hashes_done;
        lock.unlock();
        for (; told < done; ++told) reporter->inc(1);
        lock.lock();
    }
    lock.unlock();
    reporter->finish();
    if (s.cancel.stop_requested()) return fail(cancelled_error());
    lock.lock();
    if (s.error) return fail(std::move(*s.error));
    lock.unlock();

    // Of several entries with one target the last one wins.
    std::unordered_map<fs::path, PendingDownload, PathHash, PathEqual> pending;
    for (State::Part& part : s.parts) {
        for (std::size_t i = 0; i < part.entries.size(); ++i) {
            if (part.verdicts[i] == Verdict::keep) continue;
            DownloadEntry entry = part.entries.take(i);
            if (part.verdicts[i] == Verdict::compare) return fail(HashMissing{entry.path});
            fs::path key = entry.path;
            pending.insert_or_assign(
                std::move(key), PendingDownload{std::move(entry.url), std::move(entry.path), std::move(entry.sha1)});
        }
    }
    std::vector<PendingDownload> result;
    result.reserve(pending.size());
    for (auto& [path, download] : pending) result.push_back(std::move(download));
    return result;
}

Result<std::vector<PendingDownload>> select_entries_to_download(std::vector<DownloadEntry> entries,
                                                                std::shared_ptr<ProgressReporter> reporter,
                                                                std::stop_token stop) {
    Selection selection(std::move(stop));
    selection.add(std::move(entries));
    return selection.select(std::move(reporter));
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
