#include "app/background_task.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/logs.hpp"
#include "shared/stop_wait.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

using launcher::app::background_task::BackgroundTask;
using launcher::app::background_task::Runtime;
using namespace std::chrono_literals;

// Counts completion callbacks and lets a test wait for the next one (bounded).
struct Completions {
    std::atomic<int> count{0};
    std::promise<void> first;
    std::shared_future<void> done = first.get_future().share();

    auto callback() {
        return [this] {
            if (count.fetch_add(1) == 0) first.set_value();
        };
    }
    void wait() const { ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "the job never completed"; }
};

// A body that runs until it is told to return, or until its token stops it.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> saw_stop{false};
    std::promise<void> started_signal;
    std::shared_future<void> started = started_signal.get_future().share();

    void wait_started() const {
        ASSERT_EQ(started.wait_for(30s), std::future_status::ready) << "the job never started";
    }

    auto body(int value) {
        return [this, value](std::stop_token stop) {
            started_signal.set_value();
            while (!stop.stop_requested() && opened.wait_for(1ms) != std::future_status::ready) {
            }
            saw_stop = stop.stop_requested();
            return value;
        };
    }
};

TEST(BackgroundTask, FinishedJobYieldsItsOutputAndCallsBackOnce) {
    Runtime runtime;
    Completions completions;
    BackgroundTask<int> task(runtime, [](std::stop_token) { return 42; }, completions.callback(),
                             [](shared::Error) { return -1; });
    completions.wait();
    ASSERT_TRUE(task.has_result());
    EXPECT_EQ(task.take_result(), 42);
    EXPECT_FALSE(task.has_result());
    EXPECT_EQ(completions.count, 1);
}

TEST(BackgroundTask, CancelBeforeTheEndYieldsNothingAndStillCallsBack) {
    Runtime runtime;
    Completions completions;
    Gate gate;
    BackgroundTask<int> task(runtime, gate.body(1), completions.callback(), [](shared::Error) { return -1; });
    task.cancel();
    task.cancel();  // idempotent
    completions.wait();
    ASSERT_TRUE(task.has_result());
    EXPECT_EQ(task.take_result(), std::nullopt);
    EXPECT_EQ(completions.count, 1);
}

TEST(BackgroundTask, CancelAfterTheEndKeepsTheOutput) {
    Runtime runtime;
    Completions completions;
    BackgroundTask<std::string> task(runtime, [](std::stop_token) { return std::string("done"); },
                                     completions.callback(), [](shared::Error) { return std::string(); });
    completions.wait();
    task.cancel();
    EXPECT_EQ(task.take_result(), "done");
}

TEST(BackgroundTask, DroppingOrReplacingARunningTaskStopsItsJob) {
    Runtime runtime;
    Completions first_done;
    Gate first;
    std::optional<BackgroundTask<int>> field;
    field.emplace(runtime, first.body(1), first_done.callback(), [](shared::Error) { return -1; });
    first.wait_started();

    Completions second_done;
    field.emplace(runtime, [](std::stop_token) { return 2; }, second_done.callback(),
                  [](shared::Error) { return -1; });
    first_done.wait();
    EXPECT_TRUE(first.saw_stop);
    second_done.wait();
    EXPECT_EQ(field->take_result(), 2);

    Completions third_done;
    Gate third;
    field.emplace(runtime, third.body(3), third_done.callback(), [](shared::Error) { return -1; });
    third.wait_started();
    field.reset();
    third_done.wait();
    EXPECT_TRUE(third.saw_stop);
}

TEST(BackgroundTask, AJobThatThrowsEndsWithItsFailureAndCallsBack) {
    test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    Runtime runtime;
    Completions completions;
    BackgroundTask<shared::Result<int>> task(
        runtime, [](std::stop_token) -> shared::Result<int> { throw std::runtime_error("broken invariant"); },
        completions.callback());
    completions.wait();
    ASSERT_TRUE(task.has_result());
    const auto result = task.take_result();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_NE(result->error().message().find("broken invariant"), std::string::npos);
    EXPECT_NE(test_support::read_file(dir / "launcher.log").find("ERROR - Background task failed:\nbroken invariant"),
              std::string::npos);
}

TEST(BackgroundTask, AJobCancelledBeforeItRunsNeverRunsItsBody) {
    // One worker, held busy, so the second job waits in the queue.
    Runtime runtime(1);
    Completions busy_done;
    Gate busy;
    BackgroundTask<int> blocker(runtime, busy.body(0), busy_done.callback(), [](shared::Error) { return -1; });
    std::atomic<bool> ran{false};
    Completions queued_done;
    BackgroundTask<int> queued(
        runtime,
        [&ran](std::stop_token) {
            ran = true;
            return 1;
        },
        queued_done.callback(), [](shared::Error) { return -1; });
    queued.cancel();
    busy.open.set_value();
    queued_done.wait();
    EXPECT_FALSE(ran);
    EXPECT_EQ(queued.take_result(), std::nullopt);
}

TEST(BackgroundTask, ShuttingTheRuntimeDownStopsRunningJobs) {
    Gate gate;
    Completions completions;
    std::optional<BackgroundTask<int>> task;
    {
        Runtime runtime;
        task.emplace(runtime, gate.body(1), completions.callback(), [](shared::Error) { return -1; });
        gate.wait_started();
    }  // joins its workers, which only ends because the job was asked to stop
    EXPECT_TRUE(gate.saw_stop);
    EXPECT_EQ(task->take_result(), std::nullopt);
}

// Runs `round(0)` .. `round(rounds - 1)` on a thread of its own, up to the first fatal
// failure, and waits for them at most `limit`: a shutdown that never ends fails the test
// with the round it hung in instead of holding the suite until its time ends. The thread
// is then left behind, so `round` owns everything it touches.
template <class Round>
void run_rounds_within(int rounds, std::chrono::seconds limit, Round round) {
    auto reached = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread runner([=] {
        for (int i = 0; i < rounds && !testing::Test::HasFatalFailure(); ++i) {
            *reached = i;
            round(i);
        }
        *ended = true;
    });
    if (test_support::wait_until([&] { return ended->load(); }, limit)) {
        runner.join();
        return;
    }
    runner.detach();
    FAIL() << "round " << reached->load() << " of " << rounds << " did not end within " << limit.count() << " s";
}

// The game watch's sleep: every shutdown asks the stop on this thread while the
// workers wake from their sleeps, and the rounds give the two many chances to meet.
// A wakeup lost there would hold a join for ever.
TEST(BackgroundTask, ShuttingDownWhileJobsSleepAlwaysEnds) {
    run_rounds_within(200, 120s, [](int round) {
        constexpr int sleepers = 4;
        std::atomic<int> asleep{0};  // outlives the runtime, whose jobs count on it
        Runtime runtime;
        for (int i = 0; i < sleepers; ++i) {
            runtime.spawn([&asleep](std::stop_token stop) {
                ++asleep;
                EXPECT_FALSE(shared::sleep_or_stop(1h, stop));
            });
        }
        ASSERT_TRUE(test_support::wait_until([&] { return asleep == sleepers; }, 30s, 1ms))
            << "round " << round << ": only " << asleep << " of " << sleepers << " jobs started";
    });
}

// The runtime's stop reaches each task's job while the jobs, which end the moment
// they see it, finish on their own threads; the rounds give the two many chances to
// meet. A wake-up lost there would hold a join for ever.
TEST(BackgroundTask, ShuttingDownWhileTasksEndAlwaysEnds) {
    run_rounds_within(300, 120s, [](int round) {
        constexpr int jobs = 4;
        std::vector<BackgroundTask<int>> tasks;
        {
            std::atomic<int> running{0};  // outlives the runtime, whose jobs count on it
            Runtime runtime;
            for (int i = 0; i < jobs; ++i) {
                tasks.emplace_back(
                    runtime,
                    [&running](std::stop_token stop) {
                        ++running;
                        while (!stop.stop_requested()) std::this_thread::yield();
                        return 1;
                    },
                    nullptr, [](shared::Error) { return -1; });
            }
            ASSERT_TRUE(test_support::wait_until([&] { return running == jobs; }, 30s, 1ms))
                << "round " << round << ": only " << running << " of " << jobs << " jobs started";
        }
        for (auto& task : tasks) ASSERT_EQ(task.take_result(), std::nullopt) << "round " << round;
    });
}

TEST(BackgroundTaskDeathTest, TakingFromAnEmptySlotStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Runtime runtime;
            Completions completions;
            BackgroundTask<int> task(runtime, [](std::stop_token) { return 1; }, completions.callback(),
                                     [](shared::Error) { return -1; });
            completions.wait();
            (void)task.take_result();
            (void)task.take_result();
        },
        "Check has_result before calling take_result");
}

}  // namespace
