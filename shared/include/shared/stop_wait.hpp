#pragma once
// A condition-variable wait that a std::stop_token can end. The standard's stop-token
// waits of condition_variable_any can hang for good with the MinGW runtime of the
// Windows build, so waits go through a plain condition variable woken by a stop
// callback.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace shared {

// Waits on `cv` (with `lock` held) until `ready()` holds or `stop` asks; gives ready()
// back, as condition_variable_any's stop-token wait does.
template <class Predicate>
bool wait_or_stop(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::stop_token& stop,
                  Predicate ready) {
    // The callback takes no lock: it may run right here when a stop was asked already.
    const std::stop_callback wake(stop, [&cv] { cv.notify_all(); });
    while (!ready()) {
        if (stop.stop_requested()) return false;
        // A stop asked between the checks above and the wait notifies nobody; the bound
        // on each wait keeps such a miss short.
        cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace shared
