#include "platform/console_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>

#include "platform/append_file.hpp"
#include "support/console_screen.hpp"
#include "support/temp_dir.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

using test_support::read_file;
using test_support::TempDir;

// A stream redirected to a file (or a pipe) gets the bytes as they were given, invalid
// UTF-8 included, after what the stream held before.
TEST(ConsoleText, ARedirectedStreamGetsTheBytesAsTheyAre) {
    TempDir tmp;
    std::error_code ec;
    std::FILE* file = platform::open_for_append(tmp / "out.txt", ec);
    ASSERT_NE(file, nullptr) << ec.message();
    std::fputs("buffered, ", file);
    EXPECT_TRUE(platform::write_text(file, "C:\\Данные Δεδομένα\\launcher.log \xff\n"));
    std::fclose(file);
    EXPECT_EQ(read_file(tmp / "out.txt"), "buffered, C:\\Данные Δεδομένα\\launcher.log \xff\n");
}

// A file (as a pipe) keeps colour codes as text: it is never told to show colours.
TEST(ConsoleText, ARedirectedStreamShowsNoColour) {
    TempDir tmp;
    std::error_code ec;
    std::FILE* file = platform::open_for_append(tmp / "out.txt", ec);
    ASSERT_NE(file, nullptr) << ec.message();
    EXPECT_FALSE(platform::console_shows_colour(file));
    std::fclose(file);
}

#ifndef _WIN32
TEST(ConsoleText, ATerminalShowsColour) {
    const int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(leader, 0);
    ASSERT_EQ(::grantpt(leader), 0);
    ASSERT_EQ(::unlockpt(leader), 0);
    const int terminal = ::open(::ptsname(leader), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    std::FILE* stream = ::fdopen(terminal, "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(platform::console_shows_colour(stream));
    std::fclose(stream);
    ::close(leader);
}
#endif

#ifdef _WIN32
// The console as a C stream of its own (see console_screen.hpp), left in the mode it had.
struct Console {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::FILE* stream = nullptr;
    DWORD mode = 0;

    Console() {
        handle = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        if (!::GetConsoleMode(handle, &mode)) {
            ::CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
            return;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd >= 0) stream = ::_fdopen(fd, "wb");
    }
    ~Console() {
        if (handle == INVALID_HANDLE_VALUE) return;
        ::SetConsoleMode(handle, mode);
        if (stream != nullptr) std::fclose(stream);  // closes the handle with it
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    test_support::ConsoleCells shows(std::string_view text, std::size_t count) {
        return test_support::console_cells(handle, count, [&] { EXPECT_TRUE(platform::write_text(stream, text)); });
    }
};

// A console shows the text in full although its code page cannot (as a console's is
// not UTF-8 by default): it was written as UTF-16.
TEST(ConsoleText, AConsoleGetsTheTextAsUtf16) {
    Console console;
    if (console.handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console: run in a terminal";
    ASSERT_NE(console.stream, nullptr);
    const UINT code_page = ::GetConsoleOutputCP();
    ASSERT_TRUE(::SetConsoleOutputCP(437));
    const std::wstring expected = L"γλώσσα Данные";
    const auto shown = console.shows("γλώσσα Данные", expected.size());
    ::SetConsoleOutputCP(code_page);
    EXPECT_EQ(shown.failure, "");
    EXPECT_TRUE(shown.text == expected) << "the console shows " << shown.text.size() << " characters, not the text";
}

// A console without virtual-terminal processing shows colour codes as text; asked, it
// takes the processing, and then shows the text alone, in colour.
TEST(ConsoleText, AConsoleIsMadeToShowColour) {
    Console console;
    if (console.handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console: run in a terminal";
    ASSERT_NE(console.stream, nullptr);
    ASSERT_TRUE(::SetConsoleMode(console.handle, console.mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}));

    EXPECT_TRUE(platform::console_shows_colour(console.stream));
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(console.handle, &mode));
    EXPECT_NE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0U);
    const auto shown = console.shows("\x1b[31mred\x1b[m plain", 9);
    EXPECT_EQ(shown.failure, "");
    ASSERT_TRUE(shown.text == L"red plain") << "the console shows " << shown.text.size() << " characters, not the text";
    const unsigned short colours = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
    EXPECT_EQ(shown.colours[0] & colours, FOREGROUND_RED);
    EXPECT_NE(shown.colours[8] & colours, FOREGROUND_RED);
}
#endif

}  // namespace
