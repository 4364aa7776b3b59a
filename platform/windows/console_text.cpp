#include "platform/console_text.hpp"

#include <io.h>

#include <algorithm>
#include <string>

#include "win32_text.hpp"

namespace platform {

namespace {

// The console behind a C stream, or nothing when the stream leads to a file, a pipe or
// nowhere: only a console answers for its mode.
HANDLE console_of(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// A console takes a bounded piece at a time; a piece never ends between the two
// halves of a surrogate pair.
bool write_console(HANDLE console, std::wstring_view text) {
    constexpr std::size_t piece = 8192;
    while (!text.empty()) {
        std::size_t size = std::min(text.size(), piece);
        if (size < text.size() && size > 1 && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
        DWORD written = 0;
        if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(size), &written, nullptr) || written == 0) {
            return false;
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
    return true;
}

}  // namespace

bool console_shows_colour(std::FILE* stream) noexcept {
    const HANDLE console = console_of(stream);
    DWORD mode = 0;
    if (console == nullptr || !::GetConsoleMode(console, &mode)) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool write_text(std::FILE* stream, std::string_view text) noexcept {
    // What the stream still buffers goes first, in order.
    if (std::fflush(stream) != 0) return false;
    if (const HANDLE console = console_of(stream)) {
        try {
            return write_console(console, win32::widen_lossy(text));
        } catch (...) {
            return false;  // no memory for the wide text
        }
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace platform
