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

}  // namespace platform
