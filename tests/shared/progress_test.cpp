/*
 * Tests run_with_progress, which runs a list of ProgressJob<T> jobs, each taking a stop_token and
 * returning Result<T>, with at most a given number at once, and reports to a ProgressReporter. The
 * results come back in list order whatever order the jobs finish in. The reporter gets one
 * set_total with the job count, one inc per successful job and exactly one finish, whether the run
 * succeeds, fails or is cancelled while running. The first failure in time is returned; running
 * jobs are then asked to stop and waited for, and jobs not yet started never start. Gate and
 * wait_for_stop let jobs wait on each other, bounded at 20 seconds.
 */
#include "shared/progress.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/lang.hpp"

namespace {

using shared::Error;
using shared::ProgressJob;
using shared::Result;
using shared::run_with_progress;

// Keeps the state a reporter stands for, as a progress bar does, and counts calls.
class RecordingReporter final : public shared::ProgressReporter {
public:
    // Every member takes the one mutex, so a snapshot taken on the test thread never sees half an
    // update, whichever thread reports.
    void set_message(const shared::LangMessage& message) override {
        const std::lock_guard lock(mutex_);
        message_ = message;
    }
    // A new total restarts the count and clears done, as a bar starting a new piece of work would.
    void set_total(std::uint64_t n) override {
        const std::lock_guard lock(mutex_);
        total_ = n;
        current_ = 0;
        done_ = false;
        ++set_total_calls_;
    }
    void inc(std::uint64_t n) override {
        const std::lock_guard lock(mutex_);
        current_ += n;
        ++inc_calls_;
    }
    void finish() override {
        const std::lock_guard lock(mutex_);
        done_ = true;
        ++finish_calls_;
    }
    // Goes through set_total, so a reset also counts as one more set_total call.
    void reset() override { set_total(0); }
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>> unit) override {
        const std::lock_guard lock(mutex_);
        unit_ = std::move(unit);
    }

    // Copied under the lock so all fields belong to the same moment.
    struct Snapshot {
        std::uint64_t total, current;
        bool done;
        int set_total_calls, inc_calls, finish_calls;
    };
    Snapshot snapshot() const {
        const std::lock_guard lock(mutex_);
        return {total_, current_, done_, set_total_calls_, inc_calls_, finish_calls_};
    }

private:
    // mutable so that the const snapshot() can lock it.
    mutable std::mutex mutex_;
    std::optional<shared::LangMessage> message_;
    std::optional<std::pair<std::string, std::uint64_t>> unit_;
    std::uint64_t total_ = 0, current_ = 0;
    bool done_ = false;
    int set_total_calls_ = 0, inc_calls_ = 0, finish_calls_ = 0;
};

// A counter that jobs wait on; every wait is bounded so that a fault cannot hang the suite.
class Gate {
public:
    void add() {
        {
            const std::lock_guard lock(mutex_);
            ++count_;
        }
        // Notified after the lock is released, so woken waiters do not block at once on a mutex
        // the notifier still holds.
        cv_.notify_all();
    }
    bool wait_for_count(int n) {
        std::unique_lock lock(mutex_);
        // The predicate form also sees adds made before the wait began and ignores spurious
        // wakeups. It returns false when n is not reached within 20 seconds.
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

// Waits until the token asks to stop, for at most 20 seconds.
bool wait_for_stop(const std::stop_token& token) {
    // 2000 polls of 10 ms make the 20-second bound; the final check tells a stop apart from a
    // timeout.
    for (int i = 0; i < 2000 && !token.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return token.stop_requested();
}

TEST(RunWithProgress, NoJobs) {
    auto reporter = std::make_shared<RecordingReporter>();
    // Even with nothing to run, the result is an empty vector and the reporter sees set_total(0)
    // and one finish.
    auto result = run_with_progress(std::vector<ProgressJob<int>>{}, 4, reporter);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
    const auto s = reporter->snapshot();
    EXPECT_EQ(s.set_total_calls, 1);
    EXPECT_EQ(s.total, 0U);
    EXPECT_EQ(s.finish_calls, 1);
    EXPECT_EQ(s.inc_calls, 0);
}

TEST(RunWithProgress, SlowFirstJobKeepsListOrderAndLimit) {
    auto reporter = std::make_shared<RecordingReporter>();
    Gate others_done;
    // in_flight counts the jobs running now; most_in_flight keeps the highest count seen.
    std::atomic<int> in_flight = 0, most_in_flight = 0;
    std::vector<int> finish_order;
    std::mutex order_mutex;

    auto enter = [&] {
        const int now = ++in_flight;
        int seen = most_in_flight.load();
        // compare_exchange_weak reloads seen on failure, so the loop ends once the stored maximum
        // is at least now, even if another job raised it meanwhile.
        while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
        }
    };
    auto leave = [&](int i) {
        {
            const std::lock_guard lock(order_mutex);
            // Recorded under the mutex before in_flight drops, so the vector holds the order in
            // which jobs left.
            finish_order.push_back(i);
        }
        --in_flight;
    };

    std::vector<ProgressJob<std::string>> jobs;
    jobs.emplace_back([&](std::stop_token) -> Result<std::string> {
        enter();
        // The first job ends only after all the others have.
        EXPECT_TRUE(others_done.wait_for_count(4));
        leave(0);
        return "zero";
    });
    for (int i = 1; i < 5; ++i) {
        jobs.emplace_back([&, i](std::stop_token) -> Result<std::string> {
            enter();
            leave(i);
            others_done.add();
            return std::to_string(i);
        });
    }

    auto result = run_with_progress(std::move(jobs), 2, reporter);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // List order, although job 0 finished last.
    EXPECT_EQ(*result, (std::vector<std::string>{"zero", "1", "2", "3", "4"}));
    EXPECT_EQ(finish_order.back(), 0);
    EXPECT_LE(most_in_flight.load(), 2);
    const auto s = reporter->snapshot();
    EXPECT_EQ(s.total, 5U);
    EXPECT_EQ(s.inc_calls, 5);
    EXPECT_EQ(s.current, 5U);
    EXPECT_EQ(s.finish_calls, 1);
    EXPECT_TRUE(s.done);
}

TEST(RunWithProgress, FailureStopsTheList) {
    auto reporter = std::make_shared<RecordingReporter>();
    // vector(size) builds the atomics in place; they are never moved.
    std::vector<std::atomic<bool>> started(5);
    std::vector<ProgressJob<int>> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.emplace_back([&started, i](std::stop_token) -> Result<int> {
            started[static_cast<std::size_t>(i)] = true;
            // The pattern is filled in to give "job 2 failed", which the run returns unchanged.
            if (i == 2) return shared::fail("job {} failed", i);
            return i;
        });
    }
    // With a limit of one the jobs run strictly in list order. Job 2 therefore fails after two
    // successes, and jobs 3 and 4 never start.
    auto result = run_with_progress(std::move(jobs), 1, reporter);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "job 2 failed");
    const auto s = reporter->snapshot();
    EXPECT_EQ(s.inc_calls, 2);
    EXPECT_EQ(s.finish_calls, 1);
    EXPECT_TRUE(started[0] && started[1] && started[2]);
    EXPECT_FALSE(started[3]);
    EXPECT_FALSE(started[4]);
}

TEST(RunWithProgress, FirstFailureInTimeWinsAndRunningJobsAreAskedToStop) {
    auto reporter = std::make_shared<RecordingReporter>();
    std::atomic<bool> slow_saw_stop = false, slow_returned = false;
    Gate slow_started;
    std::vector<ProgressJob<int>> jobs;
    // Runs beside the fast failure under the limit of two. It returns only once its token is asked
    // to stop, and then fails late.
    jobs.emplace_back([&](std::stop_token token) -> Result<int> {
        slow_started.add();
        slow_saw_stop = wait_for_stop(token);
        slow_returned = true;
        return shared::fail("late failure");
    });
    jobs.emplace_back([&](std::stop_token) -> Result<int> {
        // Fails only after the slow job has started, so the slow job is surely running when the
        // stop is requested.
        EXPECT_TRUE(slow_started.wait_for_count(1));
        return shared::fail("early failure");
    });
    jobs.emplace_back([](std::stop_token) -> Result<int> { return 3; });

    auto result = run_with_progress(std::move(jobs), 2, reporter);
    ASSERT_FALSE(result.has_value());
    // The failure that happened first is returned, not the one from the job earlier in the list.
    EXPECT_EQ(result.error().message(), "early failure");
    EXPECT_TRUE(slow_saw_stop);
    // The running job was waited for: nothing it uses has gone away under it.
    EXPECT_TRUE(slow_returned);
    // No job succeeded, so nothing was counted.
    EXPECT_EQ(reporter->snapshot().inc_calls, 0);
    EXPECT_EQ(reporter->snapshot().finish_calls, 1);
}

TEST(RunWithProgress, CallerCancellation) {
    auto reporter = std::make_shared<RecordingReporter>();
    std::stop_source caller;
    Gate running;
    std::atomic<int> saw_stop = 0;
    std::vector<ProgressJob<int>> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.emplace_back([&](std::stop_token token) -> Result<int> {
            running.add();
            if (wait_for_stop(token)) ++saw_stop;
            return 0;
        });
    }
    // Cancels from outside once two jobs are running. The jthread joins on leaving the test, so
    // its references to caller and running stay valid.
    std::jthread canceller([&] {
        if (running.wait_for_count(2)) caller.request_stop();
    });
    auto result = run_with_progress(std::move(jobs), 2, reporter, caller.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().io_code(), std::errc::operation_canceled);
    // Exactly the two running jobs saw the stop; the other two were never started.
    EXPECT_EQ(saw_stop.load(), 2);
    EXPECT_EQ(reporter->snapshot().finish_calls, 1);
}

TEST(RunWithProgress, AlreadyCancelledStartsNothing) {
    std::stop_source caller;
    caller.request_stop();
    std::atomic<bool> started = false;
    std::vector<ProgressJob<int>> jobs;
    jobs.emplace_back([&](std::stop_token) -> Result<int> {
        started = true;
        return 1;
    });
    // The token is already stopped before the call, so no job runs; null_progress gives a reporter
    // that ignores every call.
    auto result = run_with_progress(std::move(jobs), 1, shared::null_progress(), caller.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().io_code(), std::errc::operation_canceled);
    EXPECT_FALSE(started);
}

TEST(RunWithProgress, LimitZeroRunsOneAtATime) {
    std::atomic<int> in_flight = 0, most = 0;
    std::vector<ProgressJob<int>> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.emplace_back([&, i](std::stop_token) -> Result<int> {
            most = std::max(most.load(), ++in_flight);
            --in_flight;
            return i * 10;
        });
    }
    // A limit of zero runs the jobs one at a time, and a null reporter is accepted.
    auto result = run_with_progress(std::move(jobs), 0, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(most.load(), 1);
}

TEST(RunWithProgress, ResetAfterFinishedWorkAndASecondRun) {
    auto reporter = std::make_shared<RecordingReporter>();
    std::vector<ProgressJob<int>> first;
    for (int i = 0; i < 3; ++i) first.emplace_back([i](std::stop_token) -> Result<int> { return i; });
    ASSERT_TRUE(run_with_progress(std::move(first), 2, reporter).has_value());
    EXPECT_TRUE(reporter->snapshot().done);

    // Clears the done flag from the first run along with the totals.
    reporter->reset();
    auto s = reporter->snapshot();
    EXPECT_EQ(s.total, 0U);
    EXPECT_EQ(s.current, 0U);
    EXPECT_FALSE(s.done);

    // A second piece of work starts from its own total, not from the first one's count.
    std::vector<ProgressJob<int>> second;
    second.emplace_back([](std::stop_token) -> Result<int> { return 7; });
    // The second run's set_total replaces the first total, so current ends at 1, not 4.
    ASSERT_TRUE(run_with_progress(std::move(second), 2, reporter).has_value());
    s = reporter->snapshot();
    EXPECT_EQ(s.total, 1U);
    EXPECT_EQ(s.current, 1U);
    EXPECT_TRUE(s.done);
}

TEST(NoopProgressReporter, AcceptsEveryOperationInAnyOrder) {
    const auto p = shared::null_progress();
    // finish comes before any total here; passing means none of these calls throws or fails.
    p->finish();
    p->inc(5);
    p->set_message(shared::LangMessage::CheckingFiles());
    p->set_unit_label(std::pair<std::string, std::uint64_t>{"MB", 1048576});
    p->set_total(3);
    p->reset();
    p->set_unit_label(std::nullopt);
    // Reaching this line is the whole check, since this reporter has no state to inspect.
    SUCCEED();
}

}  // namespace
