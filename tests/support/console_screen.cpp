/*
 * Reads back, on Windows only, the characters a console shows. PlainConsole saves the console's
 * mode and turns virtual-terminal processing off for its lifetime. Its destructor restores the
 * saved mode only if turning processing off succeeded. cells starts a fresh line, lets the caller
 * write, then reads the screen cells from that line's start into a ConsoleCells, which holds
 * either the text or a reason for failure.
 */
#include "support/console_screen.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

namespace test_support {

std::string ConsoleCells::utf8() const {
    // Two passes: the first, with no buffer, returns the UTF-8 size, and max guards against the 0
    // returned on failure.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

PlainConsole::PlainConsole(void* console) : console_(console) {
    DWORD mode = 0;
    // A null handle or one that is not a console leaves ready_ false, so the destructor changes
    // nothing.
    if (console_ == nullptr || !::GetConsoleMode(console_, &mode)) return;
    mode_ = mode;
    ready_ = ::SetConsoleMode(console_, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}) != 0;
}

PlainConsole::~PlainConsole() {
    if (ready_) ::SetConsoleMode(console_, mode_);
}

bool PlainConsole::processing() const {
    DWORD mode = 0;
    return ::GetConsoleMode(console_, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

ConsoleCells PlainConsole::cells(std::size_t count, const std::function<void()>& write) const {
    ConsoleCells cells;
    DWORD written = 0;
    // The newline puts the cursor at the start of a line, and the position read next is where
    // `write` begins.
    if (!::WriteConsoleW(console_, L"\n", 1, &written, nullptr)) {
        cells.failure = "the console takes no text";
        return cells;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console_, &info)) {
        cells.failure = "the console has no screen";
        return cells;
    }
    write();
    cells.text.resize(count);
    DWORD read = 0;
    if (!::ReadConsoleOutputCharacterW(console_, cells.text.data(), static_cast<DWORD>(count),
                                       info.dwCursorPosition, &read)) {
        cells.failure = "the console's screen cannot be read";
    }
    // Keeps only the cells actually read; the trailing newline moves later output off the line
    // just read.
    cells.text.resize(read);
    (void)::WriteConsoleW(console_, L"\n", 1, &written, nullptr);
    return cells;
}

void* standard_error_console() {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for pipes and files, so only a console handle is returned.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace test_support
#endif
