#pragma once
// Deadlines of the waits in the process code, the same on every system. Included by
// the implementation files only; not part of the platform interface.

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/stop_check.hpp"

namespace platform::detail {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// No deadline without a timeout.
inline Deadline deadline_after(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return std::nullopt;
    return Clock::now() + *timeout;
}

inline bool passed(const Deadline& deadline) {
    return deadline && Clock::now() >= *deadline;
}

// Whole milliseconds until `deadline`, rounded up and at most `cap`; 0 once it
// has passed.
inline long long milliseconds_left(Clock::time_point deadline, long long cap) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), cap);
}

// Milliseconds the next wait may last, rounded up and at most `cap`: until `deadline`,
// and no longer than stop_check_interval when a stop token may end it.
inline long long next_wait_ms(const Deadline& deadline, bool stoppable, long long cap) {
    if (stoppable) cap = std::min<long long>(cap, stop_check_interval.count());
    return deadline ? milliseconds_left(*deadline, cap) : cap;
}

}  // namespace platform::detail
