#include "platform/console_events.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace platform {

namespace {

sigset_t console_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

std::error_code install_console_event_handler(std::function<void()> on_event) {
    const sigset_t set = console_signals();
    // Blocked here and in every thread started from now on, the signals stay pending
    // until the waiting thread takes them with sigwait.
    if (const int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0) {
        return std::error_code(err, std::generic_category());
    }
    try {
        std::thread([set, on_event = std::move(on_event)] {
            for (;;) {
                int signal_number = 0;
                if (sigwait(&set, &signal_number) == 0) on_event();
            }
        }).detach();
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return e.code();
    }
    return {};
}

}  // namespace platform
