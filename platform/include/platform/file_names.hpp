#pragma once
// File names as Windows compares them.

#include <string_view>

namespace platform {

// Whether Windows' file systems take the two UTF-8 names for one: equal once every
// UTF-16 unit is upper-cased by Windows' own table. On Windows the system compares
// them; elsewhere a copy of that table built from Unicode's case mappings does (a
// letter is paired only with the upper case whose lower case leads back to it, so
// "ǅ" and "Ǆ", "ς" and "Σ" stay apart; nothing beyond U+FFFF is paired). A name
// that is no UTF-8 matches only the same bytes.
bool same_file_name(std::string_view a, std::string_view b);

}  // namespace platform
