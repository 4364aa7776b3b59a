#pragma once
// Checks of a font face from outside (a system font file) before the atlas's
// rasteriser reads it. The rasteriser (stb_truetype) trusts every offset, length and
// count inside a face: one that points outside the file makes it read there and
// crash the window. A face is accepted only when every place the rasteriser reads
// for it lies inside the table it belongs to: the table directory, the character map
// it chooses, the fixed-size tables, and, for every glyph the atlas is to draw, its
// metrics and its outline (glyf/loca, components included). Faces with CFF outlines
// are refused: the rasteriser reads those through a window of 512 MiB whatever the
// table's length, so their offsets cannot be bounded by checks of this kind.

#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher::window::font_check {

// Where a table of a face lies in the file's bytes.
struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The tables of a face that passed the face-level checks.
struct Face {
    Table head, hhea, hmtx, loca, glyf;
    std::uint32_t glyph_count = 0;
    std::uint32_t long_metrics = 0;
    bool long_offsets = false;
};

// The face that starts at `offset` of `bytes`, when its directory, its fixed-size
// tables and the character map the rasteriser chooses lie inside the bytes and are
// consistent; nothing otherwise.
std::optional<Face> check_face(std::string_view bytes, std::size_t offset);

// Whether glyph `glyph` of the face can be drawn: its metrics and its outline, and
// the outlines of its components, lie inside their tables, and its components nest
// at most a few deep.
bool glyph_is_sound(std::string_view bytes, const Face& face, std::uint32_t glyph);

}  // namespace launcher::window::font_check
