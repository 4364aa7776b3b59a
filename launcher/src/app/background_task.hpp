#pragma once
// Waiting work of the window: a worker pool (the runtime) and BackgroundTask, the
// handle a screen keeps for one job on it.
//
// A screen starts a job with a body, a blocking function that observes the stop
// token it is given at every wait, and a completion callback. Each frame the
// screen asks has_result(); once it answers true the screen takes the task out of
// its field, calls take_result() and drops the task. The job never touches screen
// state: it leaves its outcome in the task's slot and then runs the callback
// (as a rule a repaint request), so the next frame picks the outcome up.
//
// Cancelling, replacing or dropping a task asks its job to stop; a job that was
// asked to stop ends "cancelled" and yields nothing. A body that throws ends its
// job with a failure outcome instead of leaving the slot empty for good: the
// exception is logged and turned into the task's own error value, and the
// callback runs all the same, so no screen waits forever on a task that died.
//
// Lock order: the slot (held while the job stores its outcome and runs the
// callback), then whatever the callback locks (a progress bar, the GUI context).

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>
#include <deque>

#include "app/gui_context.hpp"
#include "shared/error.hpp"
#include "shared/stop_wait.hpp"

namespace launcher::app::background_task {

inline constexpr std::string_view log_target = "launcher::app::background_task";

// A pool of worker threads for blocking jobs. A thread is added whenever a job
// arrives and no idle thread is left to take it (a thread counts as idle only
// while it waits with nothing taken, and each queued job claims one), up to
// `max_threads`; later jobs wait in a queue. So jobs started together run
// together, even when one waits for another. Destroying the runtime asks every
// job to stop (through the token each job is given), lets the queued ones see that
// token already stopped, and joins the threads, so nothing the jobs use is freed
// under them.
class Runtime {
public:
    using Job = std::move_only_function<void(std::stop_token)>;

    explicit Runtime(std::size_t max_threads = 64);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Queues `job`; it runs on a worker thread. A job that throws is logged and ends.
    void spawn(Job job);

    // Runs a short step that the caller waits for (reading or writing a small file)
    // and returns its value. The step runs on the calling thread: the wait is the
    // same as handing it to a worker, without tying one up.
    template <typename F>
    decltype(auto) block_on(F&& step) {
        return std::forward<F>(step)();
    }

    // Asks `source` to stop when the runtime shuts down (at once when it is shutting
    // down already), for as long as the link lives.
    [[nodiscard]] shared::StopRelay::Link stop_with_runtime(std::stop_source source) {
        return stops_.link(std::move(source));
    }

    // The number of worker threads started so far.
    std::size_t thread_count() const;
    // The number of worker threads waiting for a job now.
    std::size_t idle_count() const;

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    bool shutting_down_ = false;
    std::stop_source stop_;
    shared::StopRelay stops_;  // what jobs stopped by their own sources have linked
};

using Callback = std::move_only_function<void()>;

// The callback that asks the window for another frame.
Callback repaint_callback(gui_context::GuiContextHandle context);

// How many jobs of BackgroundTasks run now, in the whole process. The window keeps
// an eye on the screens while any does.
std::size_t running_tasks() noexcept;

// Counts one running job for as long as it lives.
class RunningTask {
public:
    RunningTask() noexcept;
    ~RunningTask();
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
};

// Logs a body that threw and renders it as the error its task yields.
shared::Error failure_error(std::exception_ptr failure);

// What a screen's attempt to take a task's outcome came to.
enum class TakeOutcome : std::uint8_t {
    NotReady,   // no task, or its job has not finished
    Cancelled,  // the task was taken; it had been cancelled
    Taken,      // the task was taken with its output
};

template <typename T>
struct is_result : std::false_type {};
template <typename U>
struct is_result<std::expected<U, shared::Error>> : std::true_type {};

template <typename T>
class BackgroundTask {
public:
    using Body = std::move_only_function<T(std::stop_token)>;
    // Turns the failure of a body that threw into the task's output.
    using OnFailure = std::move_only_function<T(shared::Error)>;

    // For outputs that carry an error: a failure becomes that error.
    BackgroundTask(Runtime& runtime, Body body, Callback on_complete)
        requires is_result<T>::value
        : BackgroundTask(runtime, std::move(body), std::move(on_complete),
                         [](shared::Error e) -> T { return std::unexpected(std::move(e)); }) {}

    BackgroundTask(Runtime& runtime, Body body, Callback on_complete, OnFailure on_failure)
        : shared_(std::make_shared<Shared>()) {
        // The runtime joins its workers before it goes, so the job may keep a reference.
        runtime.spawn([&runtime, shared = shared_, body = std::move(body), on_complete = std::move(on_complete),
                       on_failure = std::move(on_failure)](std::stop_token) mutable {
            run(*shared, std::move(body), std::move(on_complete), std::move(on_failure), runtime);
        });
    }

    BackgroundTask(BackgroundTask&& other) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& other) noexcept {
        if (this != &other) {
            cancel();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() { cancel(); }

    // Whether the job has left its outcome (finished or cancelled) and it was not taken.
    bool has_result() const {
        const std::lock_guard lock(shared_->mutex);
        return shared_->state != State::Empty;
    }

    // The output of a finished job, or nothing for a cancelled one; the slot is
    // emptied. Only after has_result answered true.
    std::optional<T> take_result() {
        const std::lock_guard lock(shared_->mutex);
        switch (std::exchange(shared_->state, State::Empty)) {
            case State::Empty:
                shared::fatal("Check has_result before calling take_result");
            case State::Cancelled:
                return std::nullopt;
            case State::Finished:
                break;
        }
        std::optional<T> out = std::move(shared_->value);
        shared_->value.reset();
        return out;
    }

    // Asks the job to stop. Idempotent; the handle stays usable. A job that has
    // already finished keeps its output.
    void cancel() noexcept {
        if (shared_) shared_->stop.request_stop();
    }

private:
    enum class State : std::uint8_t { Empty, Cancelled, Finished };
    struct Shared {
        std::mutex mutex;
        State state = State::Empty;
        std::optional<T> value;
        std::stop_source stop;
    };

    static void run(Shared& shared, Body body, Callback on_complete, OnFailure on_failure,
                    Runtime& runtime) {
        const RunningTask counted;
        const auto shutdown = runtime.stop_with_runtime(shared.stop);
        const std::stop_token token = shared.stop.get_token();
        std::optional<T> output;
        if (!token.stop_requested()) {
            try {
                output.emplace(body(token));
            } catch (...) {
                output.emplace(on_failure(failure_error(std::current_exception())));
            }
        }
        // What the body held (requests, files, shared references) goes before the
        // outcome is published.
        { Body released = std::move(body); }
        const bool cancelled = token.stop_requested() || !output;
        const std::lock_guard lock(shared.mutex);
        if (cancelled) {
            shared.state = State::Cancelled;
        } else {
            shared.value = std::move(output);
            shared.state = State::Finished;
        }
        if (on_complete) on_complete();
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace launcher::app::background_task
