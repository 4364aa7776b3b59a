#pragma once
// Reading bytes from outside (a program's output, a decoded web form) as UTF-8.

#include <string>
#include <string_view>

namespace shared {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace shared
