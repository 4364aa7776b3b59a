#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <shellapi.h>
#include <objbase.h>

#include <optional>
#include <string>

#include "platform/shell_open.hpp"
#include "utf16.hpp"

namespace platform {

namespace {

std::error_code shell_open(const std::wstring& target) {
    // The shell's handlers may use COM; a worker thread calling in has it started for
    // the call (a thread that already has it in another mode keeps that).
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    const DWORD error = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (result > 32) return {};
    return std::error_code(static_cast<int>(error), std::system_category());
}

}  // namespace

std::error_code open_folder(const std::filesystem::path& folder) {
    return shell_open(std::filesystem::absolute(folder).wstring());
}

std::error_code open_url(std::string_view url) {
    if (!is_web_link(url)) return std::make_error_code(std::errc::invalid_argument);
    auto wide = utf16::widen(url);
    if (!wide) return std::make_error_code(std::errc::illegal_byte_sequence);
    return shell_open(*wide);
}

}  // namespace platform
