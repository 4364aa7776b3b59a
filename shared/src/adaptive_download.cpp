#include "shared/adaptive_download.hpp"
#include "shared/paths.hpp"
#include "shared/stop_wait.hpp"

#include "platform/temporary_file.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "http_loop.hpp"
#include "shared/errors.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"

namespace shared::adaptive_download {

namespace {

bool same_digest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view log_target = "shared::adaptive_download";

// How far the network may run ahead of the disk for one file before its transfer
// is held back.
constexpr std::size_t write_behind_bytes = std::size_t{512} << 10;

// Bytes of one file gathered before they go to the disk: a small file takes one
// write when its transfer ends, a large one writes of about this size, rather than
// one write for every piece the network hands over.
constexpr std::size_t write_piece_bytes = std::size_t{256} << 10;
static_assert(write_piece_bytes < write_behind_bytes, "a held-back transfer always has a write coming");

// Threads for the file work of one call.
constexpr unsigned batch_file_threads = 4;

// A few threads for blocking file work. Jobs already queued run before it stops.
class FilePool {
public:
    explicit FilePool(unsigned threads) {
        threads_.reserve(threads);
        try {
            for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~FilePool() { stop(); }
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    void post(std::function<void()> job) {
        // Notified under the lock: the pool cannot go away between the two.
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        cv_.notify_one();
    }

private:
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
        threads_.clear();
    }

    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

struct Sha1Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha1Context() {
        if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1) {
            EVP_MD_CTX_free(ctx);
            ctx = nullptr;
        }
    }
    ~Sha1Context() { EVP_MD_CTX_free(ctx); }
    Sha1Context(const Sha1Context&) = delete;
    Sha1Context& operator=(const Sha1Context&) = delete;

    bool update(std::string_view data) {
        return ctx != nullptr && EVP_DigestUpdate(ctx, data.data(), data.size()) == 1;
    }

    std::optional<std::string> hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (ctx == nullptr || EVP_DigestFinal_ex(ctx, digest, &len) != 1) return std::nullopt;
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(len * 2);
        for (unsigned i = 0; i < len; ++i) {
            out.push_back(digits[digest[i] >> 4]);
            out.push_back(digits[digest[i] & 0x0f]);
        }
        return out;
    }
};

// The stale temporaries of a call's targets go in one listing per folder, made
// when the last of the call's files in that folder is in place (or when the call
// ends), rather than in one listing per file: the asset objects alone are
// thousands of files in a few hundred folders.
class StaleSweeps {
public:
    void expect(const fs::path& target) {
        const std::lock_guard lock(mutex_);
        ++folders_[target.parent_path().native()].remaining;
    }

    // After `target` was renamed into place.
    void done(const fs::path& target) {
        const fs::path folder = target.parent_path();
        std::vector<fs::path> names;
        {
            const std::lock_guard lock(mutex_);
            const auto it = folders_.find(folder.native());
            if (it == folders_.end()) {
                names.push_back(target.filename());
            } else {
                it->second.names.push_back(target.filename());
                if (--it->second.remaining > 0) return;
                names = std::move(it->second.names);
                folders_.erase(it);
            }
        }
        platform::remove_stale_temporaries_in(folder, names);
    }

    // The folders whose files did not all arrive.
    void flush() {
        std::unordered_map<fs::path::string_type, Folder> rest;
        {
            const std::lock_guard lock(mutex_);
            rest.swap(folders_);
        }
        for (const auto& [folder, left] : rest) {
            if (!left.names.empty()) platform::remove_stale_temporaries_in(fs::path(folder), left.names);
        }
    }

private:
    struct Folder {
        std::size_t remaining = 0;
        std::vector<fs::path> names;
    };
    std::mutex mutex_;
    std::unordered_map<fs::path::string_type, Folder> folders_;
};

using Piece = std::vector<char>;

// Storage for received bytes, in pieces that go back and forth between the files
// of one call: the loop thread copies into memory that is already there, instead
// of growing a buffer from nothing (copying what it held and faulting its pages
// in) for every file. Pieces come in two sizes, so that the many small files in
// flight do not each hold a large one; a body that the head announces as no
// larger than a piece reaches the disk in one write. A few pieces of each size
// are kept between files; the rest go back to the system.
class PiecePool {
public:
    static constexpr std::size_t small_bytes = std::size_t{64} << 10;
    static constexpr std::size_t large_bytes = write_piece_bytes;

    // A piece for a body of `announced` bytes (or of unknown length).
    Piece take(std::optional<std::uint64_t> announced) {
        const bool small = announced && *announced <= small_bytes;
        std::vector<Piece>& free = small ? free_small_ : free_large_;
        {
            const std::lock_guard lock(mutex_);
            if (!free.empty()) {
                Piece piece = std::move(free.back());
                free.pop_back();
                return piece;
            }
        }
        Piece piece;
        piece.reserve(small ? small_bytes : large_bytes);
        return piece;
    }

    void give(Piece piece) {
        const std::size_t capacity = piece.capacity();
        if (capacity != small_bytes && capacity != large_bytes) return;
        piece.clear();
        const std::lock_guard lock(mutex_);
        std::vector<Piece>& free = capacity == small_bytes ? free_small_ : free_large_;
        if (free.size() < (capacity == small_bytes ? kept_small : kept_large)) free.push_back(std::move(piece));
    }

private:
    static constexpr std::size_t kept_small = 64;
    static constexpr std::size_t kept_large = 16;
    std::mutex mutex_;
    std::vector<Piece> free_small_;
    std::vector<Piece> free_large_;
};

struct FileJob;

struct Event {
    std::shared_ptr<FileJob> job;
    Result<std::uint64_t> result;
};

struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Event> queue;

    void push(Event event) {
        const std::lock_guard lock(mutex);
        queue.push_back(std::move(event));
        cv.notify_all();
    }
};

// One attempt at one file. The loop thread feeds it bytes; its file work runs on
// the pool, one step at a time (`draining` keeps a second step from starting).
struct FileJob : std::enable_shared_from_this<FileJob> {
    FileJob(PendingDownload e, http::detail::Loop& l, FilePool& p, PiecePool& pp, StaleSweeps& s,
            std::shared_ptr<Events> ev)
        : entry(std::move(e)), loop(l), pool(p), pieces(pp), sweeps(s), events(std::move(ev)) {}

    PendingDownload entry;
    http::detail::Loop& loop;
    FilePool& pool;
    PiecePool& pieces;
    StaleSweeps& sweeps;
    std::shared_ptr<Events> events;
    Clock::time_point started = Clock::now();
    http::detail::TransferId id = 0;

    // Shared between the loop thread and the pool, under `mutex`.
    std::mutex mutex;
    // Bytes not yet written: full pieces, oldest first, and the piece being filled
    // (never full: a full one moves to `filled` at once).
    std::vector<Piece> filled;
    Piece filling;
    std::size_t unwritten = 0;  // bytes in `filled` and `filling`
    std::optional<std::uint64_t> announced;  // by the head: the body's length
    bool open_wanted = false;
    bool paused = false;
    bool draining = false;
    bool transfer_done = false;
    std::optional<Error> transfer_error;
    std::optional<Error> file_error;

    // Pool side only (one step at a time). The temporary file goes with the job
    // unless it was renamed into place.
    platform::TemporaryFile file;
    std::vector<Piece> writing;  // the pieces of the current step
    bool broken = false;         // a file step failed: nothing more is written
    std::optional<Sha1Context> sha1;

    void start(const Options& options) {
        auto self = shared_from_this();
        http::detail::TransferHandlers handlers;
        handlers.on_head = [self](const http::ResponseHead& head) -> Status {
            if (head.status >= 400 && head.status <= 599)
                return fail(http::status_error(head.status, head.url));
            const std::optional<std::uint64_t> length = head.content_length();
            const std::lock_guard lock(self->mutex);
            self->announced = length;
            self->open_wanted = true;
            // A body that fits one piece is written whole when it has arrived, the
            // file created in the same step; a larger one gets its file now.
            if (!length || *length > PiecePool::large_bytes) self->schedule();
            return {};
        };
        handlers.on_data = [self](std::string_view data) -> std::expected<http::detail::DataAction, Error> {
            const std::lock_guard lock(self->mutex);
            if (self->file_error) return std::unexpected(*self->file_error);
            if (self->unwritten >= write_behind_bytes) {
                self->paused = true;
                return http::detail::DataAction::pause;
            }
            self->append(data);
            if (self->unwritten >= write_piece_bytes) self->schedule();
            return http::detail::DataAction::consumed;
        };
        handlers.on_done = [self](Result<http::ResponseHead> result) {
            const std::lock_guard lock(self->mutex);
            self->transfer_done = true;
            if (!result) self->transfer_error = std::move(result).error();
            self->schedule();
        };
        id = loop.reserve_id();  // before any handler can run and use it
        loop.start(id, http::Request::get(entry.url),
                   {options.chunk_timeout, options.connect_timeout, http::default_max_redirects},
                   std::move(handlers));
    }

    // Under `mutex`.
    void append(std::string_view data) {
        while (!data.empty()) {
            if (filling.capacity() == 0) filling = pieces.take(announced);
            const std::size_t n = std::min(data.size(), filling.capacity() - filling.size());
            filling.insert(filling.end(), data.data(), data.data() + n);
            data.remove_prefix(n);
            unwritten += n;
            if (filling.size() == filling.capacity()) filled.push_back(std::exchange(filling, Piece{}));
        }
    }

    // Under `mutex`.
    void schedule() {
        if (draining) return;
        draining = true;
        pool.post([self = shared_from_this()] { self->drain(); });
    }

    void drain() {
        for (;;) {
            bool open_now = false;
            bool done = false;
            bool resume = false;
            bool transfer_failed = false;
            {
                const std::lock_guard lock(mutex);
                writing.swap(filled);
                done = transfer_done;
                // The piece being filled goes once nothing more can come.
                if (done && !filling.empty()) writing.push_back(std::exchange(filling, Piece{}));
                for (const Piece& piece : writing) unwritten -= piece.size();
                open_now = std::exchange(open_wanted, false);
                transfer_failed = transfer_error.has_value();
                resume = std::exchange(paused, false);
                if (writing.empty() && !open_now && !done) {
                    draining = false;
                    return;
                }
            }
            if (resume) loop.resume(id);

            std::optional<Error> error;
            if (!broken && open_now && !transfer_failed) error = open();
            for (Piece& piece : writing) {
                if (!broken && !error && file.is_open()) error = write(std::string_view(piece.data(), piece.size()));
                pieces.give(std::move(piece));
            }
            writing.clear();
            if (error) {
                broken = true;  // the bytes still in flight are dropped
                bool abort_transfer = false;
                {
                    const std::lock_guard lock(mutex);
                    if (!file_error) {
                        file_error = *error;
                        abort_transfer = !transfer_done;
                    }
                }
                if (abort_transfer) loop.abort(id, *error);
            }
            if (done) {
                // Everything the transfer delivered has been written: nothing follows.
                finalize();
                return;
            }
            {
                const std::lock_guard lock(mutex);
                if (unwritten < write_piece_bytes && !open_wanted && !transfer_done) {
                    draining = false;
                    return;
                }
            }
            // More arrived meanwhile: the next step queues behind the other files'
            // steps, so one busy file cannot keep a thread while small files wait.
            pool.post([self = shared_from_this()] { self->drain(); });
            return;
        }
    }

    std::optional<Error> open() {
        if (const fs::path parent = entry.path.parent_path(); !parent.empty()) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec) return Error::io(ec);
        }
        std::error_code ec;
        file = platform::TemporaryFile::create_beside(entry.path, ec);
        if (ec) {
            return Error::format("Failed to create temp file for {}: {}", paths::utf8_text(entry.path),
                                 Error::io(ec).message());
        }
        if (entry.sha1) sha1.emplace();
        return std::nullopt;
    }

    std::optional<Error> write(std::string_view data) {
        if (sha1 && !sha1->update(data)) return Error("SHA-1 computation failed");
        if (const std::error_code ec = file.write(data)) return Error::io(ec);
        return std::nullopt;
    }

    Result<std::uint64_t> complete() {
        {
            const std::lock_guard lock(mutex);
            if (file_error) return fail(*file_error);
            if (transfer_error) return fail(*transfer_error);
        }
        if (!file.is_open()) {
            if (auto error = open()) return fail(std::move(*error));
        }

        std::error_code ec;
        if (!fs::exists(file.path(), ec) || ec) {
            return fail(Error::format("Temporary file {} does not exist after creation", paths::utf8_text(file.path())));
        }
        if (entry.sha1) {
            const auto actual = sha1 ? sha1->hex() : std::nullopt;
            // Letter case is forgiven here: the selection compares digests as exact text
            // (so a digest written in capitals is fetched again on every run), but the bytes
            // that arrived are the right ones and must not fail the download.
            if (!actual || !same_digest(*actual, *entry.sha1)) {
                return fail(Error::format("SHA-1 mismatch for {}: expected {}, got {}", paths::utf8_text(entry.path),
                                          *entry.sha1, actual.value_or("nothing")));
            }
        }
        // One step: the target holds the old content or the new, never neither.
        const fs::path temporary = file.path();
        ec = file.commit(entry.path);
        if (ec) {
            return fail(Error::format("Failed to rename {} to {}: {}", paths::utf8_text(temporary), paths::utf8_text(entry.path),
                                      Error::io(ec).message()));
        }
        // What a writer that died left of this target goes with its folder's sweep.
        sweeps.done(entry.path);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return static_cast<std::uint64_t>(elapsed.count());
    }

    void finalize() {
        Result<std::uint64_t> result = complete();
        // A failed attempt leaves nothing: the next one writes a file of its own.
        file.discard();
        events->push(Event{shared_from_this(), std::move(result)});
    }
};

// The downloads of one call in flight, and what they leave behind.
class Batch {
public:
    Batch(http::Client& client, const Options& options, unsigned file_threads)
        : loop_(client.loop()), options_(options), pool_(file_threads), events_(std::make_shared<Events>()) {}

    ~Batch() {
        abandon();
        sweeps_.flush();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    std::size_t in_flight() const noexcept { return in_flight_.size(); }

    // Before the first start: a file of the call that is to be fetched.
    void expect(const PendingDownload& entry) { sweeps_.expect(entry.path); }

    void start(PendingDownload entry) {
        auto job = std::make_shared<FileJob>(std::move(entry), loop_, pool_, pieces_, sweeps_, events_);
        in_flight_.emplace(job.get(), job);
        job->start(options_);
    }

    // The next download to end, or nothing when `stop` asks first.
    std::optional<Event> next(std::stop_token stop) {
        std::unique_lock lock(events_->mutex);
        if (!wait_or_stop(lock, events_->cv, stop, [this] { return !events_->queue.empty(); })) return std::nullopt;
        Event event = std::move(events_->queue.front());
        events_->queue.pop_front();
        lock.unlock();
        taken(event);
        return event;
    }

    // Ends every download in flight and waits until their file work is over.
    void abandon() {
        for (const auto& [raw, job] : in_flight_) {
            loop_.abort(job->id, http::cancelled_request_error(job->entry.url));
        }
        while (!in_flight_.empty()) {
            std::unique_lock lock(events_->mutex);
            events_->cv.wait(lock, [this] { return !events_->queue.empty(); });
            Event event = std::move(events_->queue.front());
            events_->queue.pop_front();
            lock.unlock();
            taken(event);
        }
    }

private:
    void taken(const Event& event) { in_flight_.erase(event.job.get()); }

    http::detail::Loop& loop_;
    Options options_;
    std::unordered_map<FileJob*, std::shared_ptr<FileJob>> in_flight_;
    PiecePool pieces_;
    StaleSweeps sweeps_;
    FilePool pool_;  // after the jobs' users, so that it stops first
    std::shared_ptr<Events> events_;
};

// Every message of the error's chain on one line: what failed and why (a reset,
// a cut-off body, a refused connection, a stall, a status, a full disk).
std::string reason(const Error& error) {
    std::string out;
    for (const std::string& message : error.chain()) {
        if (!out.empty()) out += ": ";
        out += message;
    }
    return out;
}

// Each failed file is a warning that names its address and target, so that the
// log of a job that gives up ("Connection timed out") or fails on the disk says
// which file failed last and why.
DownloadOutcome sort_outcome(const PendingDownload& entry, Result<std::uint64_t> result) {
    if (result) return Completed{*result};
    Error error = std::move(result).error();
    if (is_timeout_error(error) || is_network_error(error)) {
        logs::warn(log_target, "Timeout downloading {} into {}: {}", entry.url, paths::utf8_text(entry.path),
                   reason(error));
        return TimedOut{};
    }
    logs::warn(log_target, "Error downloading {} into {}: {}", entry.url, paths::utf8_text(entry.path),
               reason(error));
    return Failed{std::move(error)};
}

}  // namespace

Result<std::uint64_t> fetch_to_file(http::Client& client, const PendingDownload& entry,
                                    const Options& options) {
    if (options.stop.stop_requested()) return fail(cancelled_error());
    std::optional<Batch> batch;
    try {
        batch.emplace(client, options, 1);
    } catch (const std::system_error& e) {
        return fail(Error::io(e.code()));
    }
    batch->expect(entry);
    batch->start(entry);
    auto event = batch->next(options.stop);
    if (!event) {
        // Every job ends with its temporary file removed.
        batch->abandon();
        return fail(cancelled_error());
    }
    return std::move(event->result);
}

DownloadOutcome download_entry(http::Client& client, const PendingDownload& entry, const Options& options) {
    return sort_outcome(entry, fetch_to_file(client, entry, options));
}

Status download_all_adaptive(std::vector<PendingDownload> entries, std::shared_ptr<ProgressReporter> progress,
                             const Options& options) {
    if (!progress) progress = null_progress();
    progress->set_total(entries.size());

    std::shared_ptr<http::Client> client = options.client;
    if (!client) {
        ALMAROQ_TRY(client, http::Client::create(http::ClientOptions{options.ca_file}));
    }

    if (entries.empty()) return {};  // no file threads to start and stop

    std::optional<Batch> batch;
    try {
        batch.emplace(*client, options, batch_file_threads);
    } catch (const std::system_error& e) {
        return fail(Error::io(e.code()));
    }
    ConcurrencyControl control(options.sample_window);
    for (const PendingDownload& entry : entries) batch->expect(entry);

    for (;;) {
        while (batch->in_flight() < control.concurrency() && !entries.empty()) {
            batch->start(std::move(entries.back()));
            entries.pop_back();
        }
        if (batch->in_flight() == 0) return {};

        auto event = batch->next(options.stop);
        if (!event) {
            batch->abandon();
            return fail(cancelled_error());
        }
        DownloadOutcome outcome = sort_outcome(event->job->entry, std::move(event->result));
        bool ok = false;
        std::uint64_t elapsed_ms = 0;
        if (auto* failed = std::get_if<Failed>(&outcome)) {
            batch->abandon();
            return fail(std::move(failed->error));
        }
        if (const auto* completed = std::get_if<Completed>(&outcome)) {
            progress->inc(1);
            ok = true;
            elapsed_ms = completed->elapsed_ms;
        } else {
            // Put back at the end: the next fill takes it first.
            entries.push_back(std::move(event->job->entry));
        }
        if (auto reviewed = control.record(ok, elapsed_ms); !reviewed) {
            batch->abandon();
            return reviewed;
        }
    }
}

std::pair<double, double> record_download_sample(SampleWindow& window, bool ok, std::uint64_t elapsed_ms) {
    window.samples.push_back(DownloadSample{Clock::now(), ok ? elapsed_ms : 0, ok});
    window.total += 1;
    if (ok) {
        window.successes += 1;
        window.sum_ms += elapsed_ms;
    }
    const auto now = Clock::now();
    while (!window.samples.empty()) {
        const DownloadSample& oldest = window.samples.front();
        const auto age = oldest.at > now ? Clock::duration::zero() : now - oldest.at;
        if (age <= window.span) break;
        window.total -= 1;
        if (oldest.ok) {
            window.successes -= 1;
            window.sum_ms -= oldest.elapsed_ms;
        }
        window.samples.pop_front();
    }
    if (window.total == 0) return {1.0, 0.0};
    const double ratio = static_cast<double>(window.successes) / static_cast<double>(window.total);
    const double mean = window.successes == 0
                            ? 0.0
                            : static_cast<double>(window.sum_ms) / static_cast<double>(window.successes);
    return {ratio, mean};
}

ConcurrencyControl::ConcurrencyControl(std::chrono::milliseconds sample_window) {
    window_.span = sample_window;
}

Status ConcurrencyControl::record(bool ok, std::uint64_t elapsed_ms) {
    const auto [ratio, mean] = record_download_sample(window_, ok, elapsed_ms);
    if (--until_review_ != 0) return {};
    until_review_ = review_every;

    const unsigned n = concurrency_;
    unsigned next = n;
    if (ok) {
        if (ratio > 0.9 && mean < 2000.0) next = std::min(n + 1, maximum);
    } else {
        if (n == 1) {
            ++strikes_;
            if (strikes_ >= 2) return fail(ConnectionTimeout{});
            logs::warn(log_target, "Timeouts at min concurrency: {}", strikes_);
        }
        next = std::max(n - (n + 3) / 4, minimum);
    }
    if (next != n) {
        if (next == 1) strikes_ = 0;
        concurrency_ = next;
        logs::debug(log_target, "New concurrency: {}", next);
    }
    return {};
}

}  // namespace shared::adaptive_download
