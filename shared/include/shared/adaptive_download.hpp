#pragma once
// Every file the launcher fetches reaches the disk here.
//
// One file: download_entry streams the body into a temporary file of its own
// beside the target (platform::TemporaryFile: a random name, created exclusively,
// so no other download of this or another process shares it), hashes the bytes
// while they arrive when an expected SHA-1 is known, and renames the temporary
// file over the target in one step. The target is never touched before the
// rename. The temporary files that a writer which died left of a target are
// removed after its rename, by the end of the call at the latest, in one listing
// of each folder for all of the call's targets in it.
//
// A list: download_all_adaptive fetches with as many downloads in flight as the
// network bears. It starts with 4, adds one every 5 completions while they come
// quickly and reliably, cuts a quarter at a review that follows a timeout, retries
// timed-out files first, and gives up with ConnectionTimeout when timeouts go on
// with a single download in flight. All transfers of a call run on one event loop
// thread (the HTTP client's); file work runs on a few threads of the call, so a
// slow disk holds back only the files it writes.
//
// These operations block the calling thread. Log target: shared::adaptive_download.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

#include "shared/download_entry.hpp"
#include "shared/error.hpp"
#include "shared/http.hpp"
#include "shared/progress.hpp"

namespace shared::adaptive_download {

struct Options {
    // No byte for this long, the response head included, is a timeout of the file.
    std::chrono::milliseconds chunk_timeout{4000};
    // Establishing a connection may take at most this long.
    std::chrono::milliseconds connect_timeout{4000};
    // How far back the completions judged at a review reach.
    std::chrono::milliseconds sample_window{2000};
    // The client of download_all_adaptive; one is built for the call when empty.
    std::shared_ptr<http::Client> client;
    // Certificates the built client trusts instead of the system's (tests).
    std::optional<std::filesystem::path> ca_file;
    // Stops the work; no temporary file of the call is left behind.
    std::stop_token stop;
};

// The attempt failed in a way that counts as a timeout or a connection failure;
// the error has been logged and dropped.
struct TimedOut {
    bool operator==(const TimedOut&) const = default;
};
// The file is in place.
struct Completed {
    std::uint64_t elapsed_ms = 0;
    bool operator==(const Completed&) const = default;
};
// Any other failure.
struct Failed {
    Error error;
};
using DownloadOutcome = std::variant<TimedOut, Completed, Failed>;

// Fetches one file into place and returns the whole milliseconds it took (request,
// body, writes and rename). A response status of 400 to 599 fails before anything
// is created on disk. A body whose SHA-1 differs from the expected one fails, with
// its temporary file removed and the target left as it was; so does every other
// failed attempt, a timed-out one included. When options.stop asks, the call fails
// with cancelled_error() and removes its temporary file.
Result<std::uint64_t> fetch_to_file(http::Client& client, const PendingDownload& entry,
                                    const Options& options = {});

// fetch_to_file, with its failure sorted and logged as a warning that names the
// address, the target and every message of the error: TimedOut when is_timeout_error or
// is_network_error holds, else Failed.
DownloadOutcome download_entry(http::Client& client, const PendingDownload& entry,
                               const Options& options = {});

// Fetches every entry. The reporter gets set_total with the number of entries,
// then inc(1) for each file that completes, and nothing else. Fails with the error
// of the first file that fails (the other downloads are dropped), with
// ConnectionTimeout when timeouts persist with one download in flight, with the
// client's build error, or with cancelled_error() when options.stop asks.
Status download_all_adaptive(std::vector<PendingDownload> entries, std::shared_ptr<ProgressReporter> progress,
                             const Options& options = {});

// One completion, as the concurrency review sees it.
struct DownloadSample {
    std::chrono::steady_clock::time_point at;
    std::uint64_t elapsed_ms = 0;  // 0 for a timeout
    bool ok = false;               // Completed rather than TimedOut
};

// The completions of the last `span`, oldest first.
struct SampleWindow {
    std::deque<DownloadSample> samples;
    std::uint64_t total = 0;
    std::uint64_t successes = 0;
    std::uint64_t sum_ms = 0;  // over the samples with ok set
    std::chrono::milliseconds span{2000};
};

// Appends a sample taken now, drops the samples more than `span` older than a
// second reading of the clock, and returns the success ratio (1.0 for an empty
// window) and the mean milliseconds of the successful samples (0.0 without any).
std::pair<double, double> record_download_sample(SampleWindow& window, bool ok, std::uint64_t elapsed_ms);

// The limit of downloads in flight and its review, one completion at a time.
class ConcurrencyControl {
public:
    static constexpr unsigned initial = 4;
    static constexpr unsigned minimum = 1;
    static constexpr unsigned maximum = 50;
    static constexpr unsigned review_every = 5;

    explicit ConcurrencyControl(std::chrono::milliseconds sample_window = std::chrono::milliseconds(2000));

    unsigned concurrency() const noexcept { return concurrency_; }
    unsigned strikes() const noexcept { return strikes_; }

    // Records a Completed (ok) or TimedOut completion and reviews the limit every
    // fifth time. Fails with ConnectionTimeout at the second review that follows a
    // timeout with the limit at 1 (counted since the limit last dropped to 1).
    Status record(bool ok, std::uint64_t elapsed_ms);

private:
    unsigned concurrency_ = initial;
    unsigned until_review_ = review_every;
    unsigned strikes_ = 0;
    SampleWindow window_;
};

}  // namespace shared::adaptive_download
