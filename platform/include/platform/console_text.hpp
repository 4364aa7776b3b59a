#pragma once
// Text on the standard streams.

#include <cstdio>
#include <string_view>

namespace platform {

// Writes the UTF-8 `text` to `stream` (standard output or standard error as a rule)
// and flushes it. Windows: a stream that is a console gets the text as UTF-16, since a
// console's code page is not UTF-8 even where the process's is (bytes that are no UTF-8
// show as U+FFFD); a stream redirected to a file or a pipe gets the bytes as they are.
// Linux: the bytes as they are. False when the text could not be written.
bool write_text(std::FILE* stream, std::string_view text) noexcept;

// Readies `stream` for ANSI colour codes and says whether it shows them as colours.
// Windows: a stream that is a console gets virtual-terminal processing turned on, and
// shows colours when the console took it; a console that refuses it (one older than
// such processing) would show the codes as text, and a stream redirected to a file or
// a pipe keeps them as text too. Linux: a stream that is a terminal shows them.
bool console_shows_colour(std::FILE* stream) noexcept;

}  // namespace platform
