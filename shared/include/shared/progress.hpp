#pragma once
// How long-running work tells whoever watches it what it is doing and how far it
// has come. The work never knows who watches; it holds a shared pointer.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shared/error.hpp"
#include "shared/stop_wait.hpp"

namespace shared {

class LangMessage;

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void set_message(const LangMessage& message) = 0;
    // The total becomes n, the current count 0, and the done flag is cleared.
    virtual void set_total(std::uint64_t n) = 0;
    virtual void inc(std::uint64_t n) = 0;
    virtual void finish() = 0;
    virtual void reset() = 0;
    // A label and a divisor for showing the counts ("MB", 1048576), or none.
    virtual void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>> unit) = 0;
};

// The reporter that shows nothing.
class NoopProgressReporter final : public ProgressReporter {
public:
    void set_message(const LangMessage&) override {}
    void set_total(std::uint64_t) override {}
    void inc(std::uint64_t) override {}
    void finish() override {}
    void reset() override {}
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override {}
};

// The name the downloader's callers know it by.
using NullProgress = NoopProgressReporter;

inline std::shared_ptr<ProgressReporter> null_progress() { return std::make_shared<NoopProgressReporter>(); }

// The error of work that stopped because its caller asked it to.
inline Error cancelled_error() { return Error::io(std::make_error_code(std::errc::operation_canceled)); }

// One job of run_with_progress. The token asks it to stop when its result is no
// longer wanted (another job failed, or the caller cancelled); a job that sees it
// should return soon, with any error.
template <typename T>
using ProgressJob = std::move_only_function<Result<T>(std::stop_token)>;

// Runs `jobs` with at most `limit` (at least 1) in flight, on threads owned by the
// call, and blocks until they are done. The reporter gets the number of jobs as its
// total, one increment per job that succeeded and one finish at the end, whichever
// way the call ends. Returns the values in the order of `jobs`, or the error of the
// job that failed first in time: then no further job starts, the running ones are
// asked to stop and are waited for, and no partial list is returned. When `cancel`
// asks to stop before every job has succeeded, the result is cancelled_error().
template <typename T>
Result<std::vector<T>> run_with_progress(std::vector<ProgressJob<T>> jobs, std::size_t limit,
                                         std::shared_ptr<ProgressReporter> reporter,
                                         std::stop_token cancel = {}) {
    if (!reporter) reporter = null_progress();
    const std::size_t count = jobs.size();
    reporter->set_total(count);
    if (count == 0) {
        reporter->finish();
        return std::vector<T>{};
    }

    struct State {
        std::mutex mutex;
        std::condition_variable ended;  // a worker has returned
        std::size_t returned = 0;
        std::size_t next = 0;
        std::size_t succeeded = 0;
        std::optional<Error> error;
        std::vector<std::optional<T>> values;  // by position in the job list
    } state;
    state.values.resize(count);

    // Asked by a failure, and by `cancel`, which this thread passes on while it waits.
    std::stop_source stop;

    auto take_jobs = [&state, &jobs, &stop, &reporter, &cancel, count] {
        const std::stop_token token = stop.get_token();
        for (;;) {
            std::size_t index = 0;
            {
                const std::lock_guard lock(state.mutex);
                if (token.stop_requested() || cancel.stop_requested() || state.error || state.next == count) return;
                index = state.next++;
            }
            Result<T> result = jobs[index](token);
            {
                const std::lock_guard lock(state.mutex);
                if (state.error) return;  // a result nobody waits for any more
                if (result) {
                    state.values[index].emplace(std::move(*result));
                    ++state.succeeded;
                    reporter->inc(1);
                    continue;
                }
                state.error.emplace(std::move(result).error());
            }
            stop.request_stop();
            return;
        }
    };
    auto work = [&state, &take_jobs] {
        take_jobs();
        const std::lock_guard lock(state.mutex);
        ++state.returned;
        state.ended.notify_all();
    };

    {
        // The threads are joined when this block ends, before anything they use goes away.
        std::vector<std::jthread> workers;
        const std::size_t threads = std::min(std::max<std::size_t>(limit, 1), count);
        workers.reserve(threads);
        try {
            for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(work);
        } catch (const std::system_error& e) {
            stop.request_stop();
            workers.clear();
            reporter->finish();
            return fail(Error::io(e.code()));
        }
        std::unique_lock lock(state.mutex);
        auto all_returned = [&state, &workers] { return state.returned == workers.size(); };
        if (!wait_or_stop(lock, state.ended, cancel, all_returned)) {
            stop.request_stop();
            state.ended.wait(lock, all_returned);
        }
    }

    reporter->finish();
    if (state.succeeded != count) {
        if (cancel.stop_requested()) return fail(cancelled_error());
        if (state.error) return fail(std::move(*state.error));
        fatal("jobs ended without a result, an error or a cancellation");
    }
    std::vector<T> values;
    values.reserve(count);
    for (auto& value : state.values) values.push_back(std::move(*value));
    return values;
}

}  // namespace shared
