#pragma once
// How often a wait that a stop token may end looks at the token. The token wakes
// nobody: a std::stop_callback could, but destroying one while request_stop() runs it
// on another thread waits on a semaphore whose wakeup MinGW's libstdc++ can lose (it
// left the worker runtime's shutdown waiting for ever). Waits run in steps of at most
// this long instead, which bounds how late a waiter sees a stop.

#include <chrono>

namespace platform {

inline constexpr std::chrono::milliseconds stop_check_interval{20};

}  // namespace platform
