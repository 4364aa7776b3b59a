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

ConsoleCells console_cells(void* console, std::size_t count, const std::function<void()>& write) {
    ConsoleCells cells;
    DWORD written = 0;
    if (!::WriteConsoleW(console, L"\n", 1, &written, nullptr)) {
        cells.failure = "the console takes no text";
        return cells;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info)) {
        cells.failure = "the console has no screen";
        return cells;
    }
    write();
    cells.text.resize(count);
    cells.colours.resize(count);
    DWORD read = 0;
    DWORD read_colours = 0;
    if (!::ReadConsoleOutputCharacterW(console, cells.text.data(), static_cast<DWORD>(count), info.dwCursorPosition,
                                       &read) ||
        !::ReadConsoleOutputAttribute(console, cells.colours.data(), static_cast<DWORD>(count),
                                      info.dwCursorPosition, &read_colours)) {
        cells.failure = "the console's screen cannot be read";
    }
    cells.text.resize(read);
    cells.colours.resize(read_colours);
    (void)::WriteConsoleW(console, L"\n", 1, &written, nullptr);
    return cells;
}

}  // namespace test_support
#endif
