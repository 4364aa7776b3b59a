#pragma once
// Reading UTF-8: one code point at a time (the platform layer's reader, named here for
// the code above it), and whole texts from outside (a program's output, a decoded web
// form).

#include <string>
#include <string_view>

#include "platform/utf8_reader.hpp"

namespace shared {

using platform::CodePoint;
using platform::is_utf8;
using platform::read_code_point;

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace shared
