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

// Invalid UTF-8 is shown with replacement characters rather than not at all.
std::wstring wide_text(std::string_view text) {
    if (auto wide = win32::widen(text)) return std::move(*wide);
    std::wstring out;
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return out;
    out.resize(static_cast<std::size_t>(size));
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

}  // namespace

void show_stop_message(std::string_view title, std::string_view message) {
    if (standard_error_is_seen()) return;
    const std::wstring wide_title = wide_text(title);
    const std::wstring wide_message = wide_text(message);
    ::MessageBoxW(nullptr, wide_message.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace platform
