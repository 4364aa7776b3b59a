#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <shellapi.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/shell_open.hpp"

namespace platform {

namespace {

std::optional<std::wstring> widen(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size) != size) {
        return std::nullopt;
    }
    return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::error_code shell_open(const std::wstring& target) {
    // Values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

}  // namespace

bool is_web_link(std::string_view url) noexcept {
    return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
}

std::error_code open_folder(const std::filesystem::path& folder) {
    return shell_open(std::filesystem::absolute(folder).wstring());
}

std::error_code open_url(std::string_view url) {
    if (!is_web_link(url)) return std::make_error_code(std::errc::invalid_argument);
    auto wide = widen(url);
    if (!wide) return std::make_error_code(std::errc::illegal_byte_sequence);
    return shell_open(*wide);
}

}  // namespace platform
