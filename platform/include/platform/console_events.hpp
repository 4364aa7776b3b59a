#pragma once
// Console control events: Ctrl-C, Ctrl-Break, closing the console, log-off and
// shut-down on Windows; SIGINT, SIGTERM and SIGHUP on Linux.

#include <functional>
#include <system_error>

namespace platform {

// Takes every console control event away from the system's default action and
// calls `on_event` for it on a waiting thread of its own, which lives to the end of
// the process. The system's own handler (Windows) or signal delivery (Linux) only
// wakes that thread, so `on_event` may do anything a thread may. Call once, on the
// main thread, before any other thread is started: on Linux the signals are blocked
// in the calling thread, and the threads started later inherit that. Fails with the
// system's error when the handler or the thread cannot be set up.
std::error_code install_console_event_handler(std::function<void()> on_event);

}  // namespace platform
