#include "platform/console_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/append_file.hpp"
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

#ifdef _WIN32
// A console shows the text in full although its code page cannot (as a console's is
// not UTF-8 by default): it was written as UTF-16. Only a real console answers for its
// mode; Wine gives one to a program run in a terminal (a pseudo-terminal such as
// `script` makes), not to one whose streams are pipes.
TEST(ConsoleText, AConsoleGetsTheTextAsUtf16) {
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
        if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
        GTEST_SKIP() << "no console: run in a terminal";
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_WRONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    std::FILE* stream = ::_fdopen(fd, "wb");
    ASSERT_NE(stream, nullptr);
    const UINT code_page = ::GetConsoleOutputCP();
    ASSERT_TRUE(::SetConsoleOutputCP(437));

    ASSERT_TRUE(platform::write_text(stream, "\n"));  // the text starts a line of its own
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &info));
    const std::string text = "γλώσσα Данные";
    EXPECT_TRUE(platform::write_text(stream, text));
    const std::wstring expected = L"γλώσσα Данные";
    std::wstring shown(expected.size(), L'\0');
    DWORD read = 0;
    EXPECT_TRUE(::ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()),
                                              info.dwCursorPosition, &read));
    shown.resize(read);
    (void)platform::write_text(stream, "\n");
    ::SetConsoleOutputCP(code_page);
    std::fclose(stream);
    EXPECT_TRUE(shown == expected) << "the console shows " << read << " characters, not the text";
}
#endif

}  // namespace
