#include "platform/stop_message.hpp"

#include <string>

#include "win32_text.hpp"

namespace platform {

namespace {

// Whether the standard error stream leads anywhere: a console, a file or a pipe.
bool standard_error_is_seen() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return false;
    return ::GetFileType(err) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void show_stop_message(std::string_view title, std::string_view message) {
    if (standard_error_is_seen()) return;
    const std::wstring wide_title = win32::widen_lossy(title);
    const std::wstring wide_message = win32::widen_lossy(message);
    ::MessageBoxW(nullptr, wide_message.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace platform
