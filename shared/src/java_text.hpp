#pragma once

#include <string>
#include <string_view>

namespace shared::java::detail {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace shared::java::detail
