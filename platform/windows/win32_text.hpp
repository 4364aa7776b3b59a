#pragma once
// Helpers of the Windows implementation files: the text conversions of utf16.hpp
// with lossy ones beside them, an owned handle, and the quoting of a command line.

#include "utf16.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::win32 {

using utf16::widen;

// UTF-16 to UTF-8. Strict: nothing when the text is not valid UTF-16. Lossy: every
// invalid sequence becomes U+FFFD.
inline std::optional<std::string> narrow(std::wstring_view wide, bool strict) {
    if (strict || wide.empty()) return utf16::narrow(wide);
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr) != size) {
        return std::nullopt;
    }
    return out;
}

// UTF-8 to UTF-16 where invalid UTF-8 is shown with replacement characters rather
// than not at all.
inline std::wstring widen_lossy(std::string_view text) {
    if (auto wide = widen(text)) return std::move(*wide);
    std::wstring out;
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return out;
    out.resize(static_cast<std::size_t>(size));
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) noexcept : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    void reset(HANDLE h = nullptr) noexcept {
        if (h_ != nullptr) ::CloseHandle(h_);
        h_ = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
    }

private:
    HANDLE h_ = nullptr;
};

// Appends one argument so that the C runtime's and CommandLineToArgvW's reading of
// the command line gives it back unchanged: quoted when it is empty or holds white
// space or a quote; backslashes doubled before a quote, and quotes escaped.
inline void append_quoted(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

}  // namespace platform::win32
