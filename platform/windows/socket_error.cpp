/*
 * Turns Winsock error codes into a coarse failure kind and into readable text. Connection-refused,
 * reset, aborted and unreachable-style codes each map to their own kind, and everything else is
 * other. The text is the system's US English message, trimmed of trailing punctuation and
 * converted to UTF-8.
 */
#include "platform/socket_error.hpp"

#include <winsock2.h>
#include <windows.h>

#include <string_view>

namespace platform {

SocketFailure classify_socket_error(long code) noexcept {
    switch (code) {
        case WSAECONNREFUSED:
            return SocketFailure::refused;
        case WSAECONNRESET:
        case WSAENETRESET:
            return SocketFailure::reset;
        case WSAECONNABORTED:
            return SocketFailure::aborted;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
            return SocketFailure::unreachable;
        default:
            return SocketFailure::other;
    }
}

std::string socket_error_text(long code) {
    wchar_t* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through the pointer, which is why the pointer's address is cast and LocalFree releases it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    // On failure the length is 0 and nothing is read.
    std::wstring_view wide(text, text != nullptr ? length : 0);
    // The system ends its texts with a full stop and a line break.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' || wide.back() == L' ')) {
        wide.remove_suffix(1);
    }
    std::string out;
    if (!wide.empty()) {
        // The first conversion only measures the UTF-8 size; the second writes into the sized
        // string.
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                               nullptr, nullptr);
        out.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        if (size > 0) {
            ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                                  nullptr);
        }
    }
    ::LocalFree(text);
    // With no usable message, the text is the word pair followed by the decimal code.
    if (out.empty()) out = "socket error " + std::to_string(code);
    return out;
}

}  // namespace platform
