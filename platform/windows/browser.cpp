#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/browser.hpp"

namespace platform {

namespace {

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size) != size) {
        return {};
    }
    return out;
}

}  // namespace

std::error_code open_in_browser(std::string_view url) {
    if (!is_openable_web_address(url)) return std::make_error_code(std::errc::invalid_argument);
    const std::wstring wide = to_wide(url);
    if (wide.empty()) return std::make_error_code(std::errc::illegal_byte_sequence);
    // The shell may hand the address to an extension through COM, so the calling
    // thread (a worker's) gets COM for the call.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The shell hands an http or https address to the user's default browser.
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const DWORD error = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    // Values above 32 mean success; the others are the shell's own error numbers.
    if (reinterpret_cast<std::intptr_t>(result) <= 32) {
        return {static_cast<int>(error), std::system_category()};
    }
    return {};
}

}  // namespace platform
