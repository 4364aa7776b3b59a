#include "window/fonts.hpp"

#include <string_view>

#include <imgui.h>

namespace launcher::resources {
std::string_view DejaVuSans_subset_ttf();
std::string_view DejaVuSans_Oblique_subset_ttf();
std::string_view Symbola_subset_ttf();
}  // namespace launcher::resources

namespace launcher::window::fonts {

namespace {

// What the subsets hold: Basic Latin, Latin-1 and Extended-A, punctuation, arrows,
// the minus sign and Cyrillic; and the symbols of the screens.
constexpr ImWchar text_ranges[] = {0x0020, 0x007E, 0x00A0, 0x017F, 0x0400, 0x045F, 0x0490, 0x0491, 0x2010, 0x2027,
                                   0x2030, 0x203A, 0x2190, 0x2193, 0x2212, 0x2212, 0};
constexpr ImWchar symbol_ranges[] = {0x2699, 0x2699, 0x26CF, 0x26CF, 0x1F310, 0x1F310,
                                     0x1F4C2, 0x1F4C2, 0x1F504, 0x1F504, 0};

constexpr float symbol_scale = 1.3f;

ImFont* add_face(std::string_view face, float size) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig config;
    // The bytes live in the executable; the atlas must not free them.
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<char*>(face.data()), static_cast<int>(face.size()), size,
                                                  &config, text_ranges);
    const std::string_view symbols = resources::Symbola_subset_ttf();
    ImFontConfig merge;
    merge.FontDataOwnedByAtlas = false;
    merge.MergeMode = true;
    merge.OversampleH = 2;
    // Symbola draws its symbols small within the em square and a little high
    // against DejaVu: a larger size, moved down, matches them to the text.
    merge.GlyphOffset.y = size * 0.12f;
    io.Fonts->AddFontFromMemoryTTF(const_cast<char*>(symbols.data()), static_cast<int>(symbols.size()),
                                   size * symbol_scale, &merge, symbol_ranges);
    return font;
}

}  // namespace

Fonts load_fonts(float scale) {
    Fonts fonts;
    fonts.body = add_face(resources::DejaVuSans_subset_ttf(), body_size * scale);
    fonts.large = add_face(resources::DejaVuSans_subset_ttf(), large_size * scale);
    fonts.italic = add_face(resources::DejaVuSans_Oblique_subset_ttf(), body_size * scale);
    ImGui::GetIO().FontDefault = fonts.body;
    return fonts;
}

}  // namespace launcher::window::fonts
