#pragma once
// A condition-variable wait that a std::stop_token can end. The standard's stop-token
// waits of condition_variable_any can hang for good with the MinGW runtime of the
// Windows build, so waits go through a plain condition variable in bounded steps.
// No std::stop_callback either: destroying one while request_stop() runs it on
// another thread waits on a semaphore whose wakeup the same runtime can lose.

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
    while (!ready()) {
        if (stop.stop_requested()) return false;
        // A stop notifies nobody; the bound on each wait sees it soon.
        cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace shared
