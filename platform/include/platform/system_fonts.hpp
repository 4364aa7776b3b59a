#pragma once
// The system's own font files, for characters that the faces compiled into the
// launcher do not have (names in scripts such as Chinese or Japanese).

#include <filesystem>
#include <vector>

namespace platform {

// Font files of this system that may draw `code_point`, the likeliest first, at
// most a handful: on Linux those fontconfig knows to cover it; on Windows the
// faces of the system's font folder made for its script, then its general ones.
// A file named here may still lack the character: the caller reads its character
// map. Empty where the system has no font files or knows none for it.
std::vector<std::filesystem::path> font_files_for(char32_t code_point);

}  // namespace platform
