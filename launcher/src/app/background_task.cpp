#include "app/background_task.hpp"

#include <atomic>
#include <system_error>

#include "shared/logs.hpp"

namespace launcher::app::background_task {

Runtime::Runtime(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

Runtime::~Runtime() {
    stop_.request_stop();
    stops_.request_stop();
    {
        const std::lock_guard lock(mutex_);
        shutting_down_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Runtime::spawn(Job job) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        // A woken thread stays counted as idle until it has taken a job, and the
        // jobs queued before this one claim idle threads first: only an idle thread
        // that no queued job has claimed can take this one.
        if (queue_.size() > idle_ && threads_.size() < max_threads_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error& e) {
                // The queued job runs once a thread that exists is free; without any,
                // nothing can run at all.
                if (threads_.empty()) shared::fatal(fmt::format("Cannot start a worker thread: {}", e.what()));
            }
        }
    }
    wake_.notify_one();
}

std::size_t Runtime::thread_count() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t Runtime::idle_count() const {
    const std::lock_guard lock(mutex_);
    return idle_;
}

void Runtime::work() {
    const std::stop_token token = stop_.get_token();
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return shutting_down_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // shutting down with nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            job(token);
        } catch (...) {
            (void)failure_error(std::current_exception());
        }
        job = nullptr;
        lock.lock();
    }
}

namespace {
std::atomic<std::size_t> running_jobs{0};
}  // namespace

std::size_t running_tasks() noexcept { return running_jobs.load(std::memory_order_acquire); }

RunningTask::RunningTask() noexcept { running_jobs.fetch_add(1, std::memory_order_acq_rel); }

RunningTask::~RunningTask() { running_jobs.fetch_sub(1, std::memory_order_acq_rel); }

Callback repaint_callback(gui_context::GuiContextHandle context) {
    return [context = std::move(context)] {
        if (context) context->request_repaint();
    };
}

shared::Error failure_error(std::exception_ptr failure) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    shared::logs::error(log_target, "Background task failed:\n{}", what);
    return shared::Error::format("Background task failed: {}", what);
}

}  // namespace launcher::app::background_task
