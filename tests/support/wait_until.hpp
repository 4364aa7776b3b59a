#pragma once
// The bounded wait of the tests. A test that waits for other threads polls its
// condition in short steps, at most a total time long, and fails with its own message
// when the condition never comes, instead of running into the suite's time limit.
// Polling needs no wake-up: latches, semaphores and atomic waits do, and MinGW's
// libstdc++ can lose theirs.

#include <chrono>
#include <thread>

#include "platform/stop_check.hpp"

namespace test_support {

// True once `done()` holds; false when it still does not after `limit`. `step` is the
// pause between two looks (the tree's stop-check interval unless a test races threads
// and wants a shorter one).
template <class Done>
[[nodiscard]] bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                              std::chrono::milliseconds step = platform::stop_check_interval) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace test_support
