#pragma once
// What a Windows console shows, read back from its screen by the tests of text written
// to a console. Only a real console has a screen: Wine gives one to a program run in a
// terminal (a pseudo-terminal such as `script` makes), not to one whose streams are
// pipes or files.

#ifdef _WIN32
#include <functional>
#include <string>

namespace test_support {

struct ConsoleCells {
    std::wstring text;    // the characters shown
    std::string failure;  // why nothing could be read, or empty

    // The characters as UTF-8, for a failure's message.
    std::string utf8() const;
};

// A console screen (a handle to it, or null) without virtual-terminal processing, as a
// console has it until a program asks (and an older console always), for as long as
// the object lives; then it has the mode it had again.
class PlainConsole {
public:
    explicit PlainConsole(void* console);
    ~PlainConsole();
    PlainConsole(const PlainConsole&) = delete;
    PlainConsole& operator=(const PlainConsole&) = delete;

    // Whether this is a console, with its processing turned off.
    bool ready() const { return ready_; }
    // Whether its processing is on now (a program asked for it).
    bool processing() const;
    // Starts a line of its own, runs `write`, which writes to this console, and reads
    // `count` cells from the start of that line.
    ConsoleCells cells(std::size_t count, const std::function<void()>& write) const;

private:
    void* console_;
    unsigned long mode_ = 0;
    bool ready_ = false;
};

// The console that standard error writes to, or null when it writes elsewhere.
void* standard_error_console();

}  // namespace test_support
#endif
