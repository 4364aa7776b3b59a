#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>
#include <utility>

#include "platform/console_events.hpp"

namespace platform {

namespace {

// Signalled once per event by the system's handler thread.
HANDLE g_events = nullptr;

BOOL WINAPI on_console_event(DWORD /*type*/) {
    ::ReleaseSemaphore(g_events, 1, nullptr);
    // Handled: the default action, which ends the process at once, does not run.
    return TRUE;
}

}  // namespace

std::error_code install_console_event_handler(std::function<void()> on_event) {
    g_events = ::CreateSemaphoreW(nullptr, 0, 1024, nullptr);
    if (g_events == nullptr) return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    try {
        std::thread([on_event = std::move(on_event)] {
            for (;;) {
                if (::WaitForSingleObject(g_events, INFINITE) == WAIT_OBJECT_0) on_event();
            }
        }).detach();
    } catch (const std::system_error& e) {
        return e.code();
    }
    if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
        return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    }
    return {};
}

}  // namespace platform
