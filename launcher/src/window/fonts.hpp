#pragma once
// The faces compiled into the executable, loaded into Dear ImGui's atlas: DejaVu
// Sans for Latin and Cyrillic at the body size and the large size, its oblique
// face, each with Symbola's symbols merged in.

struct ImFont;

namespace launcher::window::fonts {

inline constexpr float body_size = 15.0f;
inline constexpr float large_size = 20.0f;

struct Fonts {
    ImFont* body = nullptr;
    ImFont* large = nullptr;
    ImFont* italic = nullptr;
};

// Adds the faces to the current ImGui context's atlas, scaled by `scale` (the
// monitor's content scale). The body face becomes the default.
Fonts load_fonts(float scale);

}  // namespace launcher::window::fonts
