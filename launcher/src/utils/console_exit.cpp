#include "utils/console_exit.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/console_events.hpp"
#include "shared/logs.hpp"

namespace launcher::utils::console_exit {

bool install_console_exit_handler() {
    return !platform::install_console_event_handler([] { console_exit_handler(); });
}

void console_exit_handler() {
    shared::logs::info(log_target, "Exiting...");
    exit_process(0);
}

void exit_process(int status) {
    // Records are flushed as they are written; the standard streams are not.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace launcher::utils::console_exit
