#pragma once
// UTF-8 and UTF-16 at the boundary of the wide-character Win32 calls. Included by
// the Windows implementation files only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// UTF-8 to UTF-16; nothing when the text is not valid UTF-8.
inline std::optional<std::wstring> widen(std::string_view text) {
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

// UTF-16 to UTF-8. Strict: nothing when the text is not valid UTF-16. Lossy: every
// unpaired surrogate becomes U+FFFD.
inline std::optional<std::string> narrow(std::wstring_view wide, bool strict) {
    if (wide.empty()) return std::string();
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, out.data(), size, nullptr, nullptr) != size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace platform::detail
