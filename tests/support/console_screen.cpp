#include "support/console_screen.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace test_support {

bool red(unsigned short cell) {
    return (cell & (FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE)) == FOREGROUND_RED;
}

PlainConsole::PlainConsole(void* console) : console_(console) {
    DWORD mode = 0;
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
    cells.colours.resize(count);
    DWORD read = 0;
    DWORD read_colours = 0;
    if (!::ReadConsoleOutputCharacterW(console_, cells.text.data(), static_cast<DWORD>(count),
                                       info.dwCursorPosition, &read) ||
        !::ReadConsoleOutputAttribute(console_, cells.colours.data(), static_cast<DWORD>(count),
                                      info.dwCursorPosition, &read_colours)) {
        cells.failure = "the console's screen cannot be read";
    }
    cells.text.resize(read);
    cells.colours.resize(read_colours);
    (void)::WriteConsoleW(console_, L"\n", 1, &written, nullptr);
    return cells;
}

void* standard_error_console() {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace test_support
#endif
