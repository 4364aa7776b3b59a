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
// The console as a C stream of its own (see console_screen.hpp).
struct Console {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::FILE* stream = nullptr;

    Console() {
        handle = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd >= 0) stream = ::_fdopen(fd, "wb");
    }
    ~Console() {
        if (stream != nullptr) {
            std::fclose(stream);  // closes the handle with it
        } else if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};

// A console shows the text in full although its code page cannot (as a console's is
// not UTF-8 by default): it was written as UTF-16.
TEST(ConsoleText, AConsoleGetsTheTextAsUtf16) {
    Console console;
    const test_support::PlainConsole screen(console.handle == INVALID_HANDLE_VALUE ? nullptr : console.handle);
    if (!screen.ready()) GTEST_SKIP() << "no console: run in a terminal";
    ASSERT_NE(console.stream, nullptr);
    const UINT code_page = ::GetConsoleOutputCP();
    ASSERT_TRUE(::SetConsoleOutputCP(437));
    const std::wstring expected = L"γλώσσα Данные";
    const auto shown = screen.cells(expected.size(), [&] {
        EXPECT_TRUE(platform::write_text(console.stream, "γλώσσα Данные"));
    });
    ::SetConsoleOutputCP(code_page);
    EXPECT_EQ(shown.failure, "");
    EXPECT_TRUE(shown.text == expected) << "the console shows \"" << shown.utf8() << "\"";
}

// A console without virtual-terminal processing shows colour codes as text; asked, it
// takes the processing. (What it then shows is the console's affair: Wine's hands the
// codes to its terminal as they are, Windows' paints the text.)
TEST(ConsoleText, AConsoleIsMadeToShowColour) {
    Console console;
    const test_support::PlainConsole screen(console.handle == INVALID_HANDLE_VALUE ? nullptr : console.handle);
    if (!screen.ready()) GTEST_SKIP() << "no console: run in a terminal";
    ASSERT_NE(console.stream, nullptr);
    ASSERT_FALSE(screen.processing());
    EXPECT_TRUE(platform::console_shows_colour(console.stream));
    EXPECT_TRUE(screen.processing());
}
#endif

}  // namespace
