#pragma once
// The faces of the window's atlas: DejaVu Sans at the body size and the large size
// and its oblique face, compiled into the executable (Latin, Greek, Cyrillic and
// the common symbols), with Symbola's symbols merged in; and, for characters
// these lack, faces of the system's own fonts, added when a text first needs them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ImFont;
struct ImGuiContext;

namespace launcher::window::fonts {

inline constexpr float body_size = 15.0f;
inline constexpr float large_size = 20.0f;

struct Fonts {
    ImFont* body = nullptr;
    ImFont* large = nullptr;
    ImFont* italic = nullptr;
};

// Adds the compiled-in faces to the current ImGui context's atlas with the
// characters the screens' own texts use, scaled by `scale` (the monitor's content
// scale). The body face becomes the default.
Fonts load_fonts(float scale);

// Font files that may draw a character, the likeliest first (the platform's lookup
// in the window).
using FindFontFiles = std::function<std::vector<std::filesystem::path>(char32_t)>;

// The largest texture the atlas grows to where no graphics context tells its own
// limit: what the graphics drivers of the last decade all take.
inline constexpr int headless_texture_size = 4096;

// The atlas of the current ImGui context, grown while the window runs. Every text
// drawn is noted; a character that its face lacks in the atlas is drawn into it by
// `update` between frames, from the compiled-in faces when they have it and else
// from a system font that has it. A character no face has is looked for once. The
// atlas stays within `max_texture_size` pixels each way (the graphics context's
// limit): a face whose glyph would make it larger is passed over for the next one.
class FontAtlas {
public:
    FontAtlas(float scale, FindFontFiles find, int max_texture_size = headless_texture_size);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // The faces as they are now; they change with every rebuild.
    const Fonts& fonts() const { return fonts_; }

    // Notes the characters of `text` that the current ImGui face lacks.
    void note(std::string_view text);

    // Between frames: when characters were noted, finds faces for them and rebuilds
    // the atlas; then `upload` gives the renderer the new texture, after which the
    // atlas lets go of the font data and pixels it held for the build. Answers
    // whether it rebuilt.
    bool update(const std::function<void()>& upload);

    // The files of the system faces in the atlas, in the order they were added.
    std::vector<std::filesystem::path> system_faces() const;

private:
    friend void note_text(std::string_view text);
    struct Source;
    enum Slot : int { Body, Large, Italic, slot_count };
    // The room the atlas's glyphs take, in pixels.
    struct Extent {
        std::int64_t surface = 0;
        std::int64_t widest = 0;
        std::int64_t tallest = 0;
        void add(const Extent& room) {
            surface += room.surface;
            widest = room.widest > widest ? room.widest : widest;
            tallest = room.tallest > tallest ? room.tallest : tallest;
        }
    };

    void build();
    bool assign(Slot slot, char32_t code_point, std::map<std::filesystem::path, std::string>& read);
    // Whether the atlas has room for the glyph of `code_point` from `source` in
    // `slot`; if so, the room is taken.
    bool make_room(const Source& source, Slot slot, char32_t code_point);
    float size_of(const Source& source, Slot slot) const;
    std::int64_t width_for(const Extent& extent) const;
    bool fits(const Extent& extent) const;
    int slot_of_current_font() const;

    float scale_;
    FindFontFiles find_;
    int max_texture_size_;
    // The room of the atlas as built, and of what was added to it since.
    Extent extent_;
    ImGuiContext* context_;
    Fonts fonts_;
    // The compiled-in faces, per slot the upright or oblique face first, then the symbols.
    std::vector<std::unique_ptr<Source>> bundled_;
    std::vector<std::unique_ptr<Source>> system_;
    std::set<std::pair<int, char32_t>> pending_;
    std::set<std::pair<int, char32_t>> tried_;
    // The glyph ranges the atlas reads while it builds.
    std::list<std::vector<unsigned int>> ranges_;
};

// Notes `text` for the atlas of the current ImGui context, if it has one that grows.
void note_text(std::string_view text);

}  // namespace launcher::window::fonts
