#pragma once
// Checks of a font face from outside (a system font file) before the atlas's
// rasteriser reads it. The rasteriser (stb_truetype) trusts every offset, length and
// count inside a face: one that points outside the file makes it read there and
// crash the window. A face is accepted only when every place the rasteriser reads
// for it lies inside the table it belongs to: the table directory, the character map
// it chooses, the fixed-size tables, and, for every glyph the atlas is to draw, its
// metrics and its outline (glyf/loca, components included; for CFF outlines the
// indexes, dictionaries and subroutines the rasteriser keeps, and the font
// dictionary of each glyph). It must also find the values it reads usable: a glyph
// box the right way round and within a few ems of the origin (the atlas sizes the
// glyph's place by it, and an inverted one makes the rasteriser clear a negative
// length), and no more outline to draw for one glyph than a real face ever has.

#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher::window::font_check {

// Where a table of a face lies in the file's bytes.
struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A buffer of the rasteriser's CFF reader: where it starts, the length it takes it
// for, and how much of that lies inside the table.
struct CffBuffer {
    std::size_t start = 0;
    std::int32_t size = 0;
    std::int64_t limit = 0;
};

// What the glyphs of a face with CFF outlines are checked against.
struct CffFace {
    Table table;
    CffBuffer fd_select;   // empty unless the face is CID-keyed
    CffBuffer font_dicts;
    CffBuffer charstrings;
    CffBuffer global_subrs;
    CffBuffer subrs;  // of the top dictionary
};

// The tables of a face that passed the face-level checks.
struct Face {
    Table head, hhea, hmtx;
    Table loca, glyf;  // TrueType outlines
    std::optional<CffFace> cff;
    std::uint32_t glyph_count = 0;
    std::uint32_t long_metrics = 0;
    bool long_offsets = false;
    // How far from the origin a glyph box may reach, in font units.
    std::int32_t box_limit = 0;
};

// The face that starts at `offset` of `bytes`, when its directory, its fixed-size
// tables and the character map the rasteriser chooses lie inside the bytes and are
// consistent; nothing otherwise.
std::optional<Face> check_face(std::string_view bytes, std::size_t offset);

// Whether glyph `glyph` of the face can be drawn: its metrics and its outline, and
// the outlines of its components, lie inside their tables; its components nest at
// most a few deep; its box is the right way round and near the em; and its outline,
// components resolved, has at most `max_outline_points` points.
// Points of one glyph's outline, components resolved (for CFF outlines, points
// drawn), beyond which a glyph is refused: the rasteriser's work grows with them,
// and the most detailed glyphs of real faces have a few thousand.
inline constexpr std::uint32_t max_outline_points = 32768;

// How many ems from the origin a glyph box may reach: real faces' largest glyphs
// (mathematical operators, wide symbols) stay within four.
inline constexpr std::int32_t max_box_ems = 16;

bool glyph_is_sound(std::string_view bytes, const Face& face, std::uint32_t glyph);

}  // namespace launcher::window::font_check
