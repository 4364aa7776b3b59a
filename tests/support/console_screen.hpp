#pragma once
// What a Windows console shows, read back from its screen by the tests of text written
// to a console. Only a real console has a screen: Wine gives one to a program run in a
// terminal (a pseudo-terminal such as `script` makes), not to one whose streams are
// pipes or files.

#ifdef _WIN32
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct ConsoleCells {
    std::wstring text;                    // the characters shown
    std::vector<unsigned short> colours;  // each cell's attributes (colours and more)
    std::string failure;                  // why nothing could be read, or empty
};

// Starts a line of its own on the console screen `console` (a handle to it), runs
// `write`, which writes to that console, and reads `count` cells from the start of that
// line.
ConsoleCells console_cells(void* console, std::size_t count, const std::function<void()>& write);

}  // namespace test_support
#endif
