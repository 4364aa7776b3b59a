#include "window/font_check.hpp"

#include <utility>
#include <vector>

namespace launcher::window::font_check {

namespace {

// Glyphs made of glyphs: how deep they may nest and how many parts one may have in
// all (the rasteriser follows them recursively and without a limit of its own).
constexpr int max_component_depth = 8;
constexpr int max_components = 256;

class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    // Whether `length` bytes at `at` lie inside [start, start + size).
    static bool inside(const Table& table, std::uint64_t at, std::uint64_t length) {
        return at >= table.offset && at <= table.offset + table.length &&
               length <= table.offset + table.length - at;
    }
    bool inside(std::uint64_t at, std::uint64_t length) const {
        return at <= bytes_.size() && length <= bytes_.size() - at;
    }
    std::uint32_t u8(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    std::uint32_t u16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
    std::int32_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }

private:
    std::string_view bytes_;
};

// The table the rasteriser finds for `tag`: the first of the directory with that tag;
// nothing when there is none or its offset is 0 (which the rasteriser takes for none).
std::optional<Table> find_table(const Bytes& b, std::size_t face, std::string_view tag) {
    const std::uint32_t count = b.u16(face + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = face + 12 + 16 * std::size_t{i};
        bool match = true;
        for (std::size_t k = 0; k < 4; ++k) match = match && b.u8(record + k) == static_cast<unsigned char>(tag[k]);
        if (!match) continue;
        const Table table{b.u32(record + 8), b.u32(record + 12)};
        if (table.offset == 0) return std::nullopt;
        return table;
    }
    return std::nullopt;
}

// Format 4: segments of 16-bit characters. The rasteriser's binary search starts
// from the subtable's own search fields; they must be the ones its segment count
// gives, so that the search stays among the segments.
bool segment_map_sound(const Bytes& b, const Table& cmap, std::size_t map) {
    if (!Bytes::inside(cmap, map, 14)) return false;
    const std::uint32_t segments = b.u16(map + 6) >> 1;
    const std::uint32_t search_range = b.u16(map + 8) >> 1;
    const std::uint32_t entry_selector = b.u16(map + 10);
    const std::uint32_t range_shift = b.u16(map + 12) >> 1;
    if (segments == 0 || !Bytes::inside(cmap, map, 16 + 8 * std::uint64_t{segments})) return false;
    if (entry_selector > 15 || search_range != 1u << entry_selector || search_range > segments ||
        segments >= 2 * search_range || range_shift != segments - search_range) {
        return false;
    }
    const std::size_t ends = map + 14;
    const std::size_t starts = ends + 2 * std::size_t{segments} + 2;
    const std::size_t range_offsets = starts + 4 * std::size_t{segments};
    for (std::uint32_t i = 0; i < segments; ++i) {
        const std::uint32_t last = b.u16(ends + 2 * i);
        const std::uint32_t first = b.u16(starts + 2 * i);
        const std::uint32_t range_offset = b.u16(range_offsets + 2 * i);
        if (range_offset == 0 || first > last) continue;
        // The glyph of a character c of the segment is read at its range offset's
        // place + range offset + 2 (c - first).
        const std::uint64_t at = range_offsets + 2 * std::uint64_t{i} + range_offset;
        if (!Bytes::inside(cmap, at, 2 * (std::uint64_t{last} - first) + 2)) return false;
    }
    return true;
}

// The character map the rasteriser chooses (the last Unicode one of the list) and
// every place its lookup can read.
bool character_map_sound(const Bytes& b, const Table& cmap) {
    if (!Bytes::inside(cmap, cmap.offset, 4)) return false;
    const std::uint32_t count = b.u16(cmap.offset + 2);
    if (!Bytes::inside(cmap, cmap.offset + 4, 8 * std::uint64_t{count})) return false;
    std::optional<std::uint32_t> chosen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = cmap.offset + 4 + 8 * std::size_t{i};
        const std::uint32_t platform = b.u16(record);
        const std::uint32_t encoding = b.u16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) chosen = b.u32(record + 4);
    }
    if (!chosen) return false;
    const std::uint64_t map = cmap.offset + std::uint64_t{*chosen};
    if (!Bytes::inside(cmap, map, 4)) return false;
    switch (b.u16(map)) {
        case 0: {
            const std::uint32_t length = b.u16(map + 2);
            return Bytes::inside(cmap, map, length < 6 ? 6 : length);
        }
        case 4:
            return segment_map_sound(b, cmap, map);
        case 6:
            return Bytes::inside(cmap, map, 10) && Bytes::inside(cmap, map, 10 + 2 * std::uint64_t{b.u16(map + 8)});
        case 12:
        case 13:
            return Bytes::inside(cmap, map, 16) && Bytes::inside(cmap, map, 16 + 12 * std::uint64_t{b.u32(map + 12)});
        default:
            // Formats the rasteriser does not read (it stops on them in a debug build).
            return false;
    }
}

// Where a glyph's outline lies in "glyf": empty when it has none, nothing when its
// "loca" entries are out of place.
std::optional<Table> outline_of(const Bytes& b, const Face& face, std::uint32_t glyph) {
    const std::uint64_t entry = face.long_offsets ? 4 : 2;
    if (!Bytes::inside(face.loca, face.loca.offset + entry * glyph, 2 * entry)) return std::nullopt;
    const std::size_t at = face.loca.offset + static_cast<std::size_t>(entry) * glyph;
    const std::uint64_t start = face.long_offsets ? b.u32(at) : 2 * std::uint64_t{b.u16(at)};
    const std::uint64_t end = face.long_offsets ? b.u32(at + 4) : 2 * std::uint64_t{b.u16(at + 2)};
    if (start > end || end > face.glyf.length) return std::nullopt;
    return Table{face.glyf.offset + static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

// A simple outline: contour ends, instructions, then flags and coordinates, read as
// the rasteriser reads them.
bool simple_outline_sound(const Bytes& b, const Table& outline, std::uint32_t contours) {
    const std::uint64_t ends = outline.offset + 10;
    if (!Bytes::inside(outline, ends, 2 * std::uint64_t{contours} + 2)) return false;
    const std::uint32_t points = 1 + b.u16(ends + 2 * std::size_t{contours} - 2);
    std::uint64_t at = ends + 2 * std::uint64_t{contours} + 2 + b.u16(ends + 2 * std::size_t{contours});
    std::vector<std::uint32_t> flags(points);
    std::uint32_t flag = 0;
    std::uint32_t repeat = 0;
    for (std::uint32_t i = 0; i < points; ++i) {
        if (repeat == 0) {
            if (!Bytes::inside(outline, at, 1)) return false;
            flag = b.u8(at++);
            if ((flag & 8) != 0) {
                if (!Bytes::inside(outline, at, 1)) return false;
                repeat = b.u8(at++);
            }
        } else {
            --repeat;
        }
        flags[i] = flag;
    }
    // x: a byte when bit 1 is set, else two bytes unless bit 4 repeats the last; y
    // likewise with bits 2 and 5.
    for (const auto& [short_bit, same_bit] : {std::pair{2u, 16u}, std::pair{4u, 32u}}) {
        for (const std::uint32_t f : flags) {
            if ((f & short_bit) != 0) {
                at += 1;
            } else if ((f & same_bit) == 0) {
                at += 2;
            }
        }
    }
    return Bytes::inside(outline, outline.offset, at - outline.offset);
}

bool outline_sound(const Bytes& b, const Face& face, std::uint32_t glyph, int depth, int& components) {
    // The rasteriser draws nothing for a glyph beyond the count, and reads nothing.
    if (glyph >= face.glyph_count) return true;
    const auto outline = outline_of(b, face, glyph);
    if (!outline) return false;
    if (outline->length == 0) return true;
    if (outline->length < 10) return false;
    const std::int32_t contours = b.s16(outline->offset);
    if (contours > 0) return simple_outline_sound(b, *outline, static_cast<std::uint32_t>(contours));
    if (contours != -1) return true;
    if (depth >= max_component_depth) return false;
    std::uint64_t at = outline->offset + 10;
    for (bool more = true; more;) {
        if (++components > max_components || !Bytes::inside(*outline, at, 4)) return false;
        const std::uint32_t flags = b.u16(at);
        const std::uint32_t part = b.u16(at + 2);
        at += 4;
        // Parts placed by matching points are not read by the rasteriser (it stops
        // on them in a debug build).
        if ((flags & 2) == 0) return false;
        at += (flags & 1) != 0 ? 4 : 2;
        at += (flags & 8) != 0 ? 2 : (flags & 0x40) != 0 ? 4 : (flags & 0x80) != 0 ? 8 : 0;
        if (!Bytes::inside(*outline, outline->offset, at - outline->offset)) return false;
        if (!outline_sound(b, face, part, depth + 1, components)) return false;
        more = (flags & 0x20) != 0;
    }
    return true;
}

}  // namespace

std::optional<Face> check_face(std::string_view bytes, std::size_t offset) {
    const Bytes b(bytes);
    if (bytes.size() > 0x7FFFFFFF || !b.inside(offset, 12)) return std::nullopt;
    const std::uint32_t tables = b.u16(offset + 4);
    if (!b.inside(offset + 12, 16 * std::uint64_t{tables})) return std::nullopt;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t record = offset + 12 + 16 * std::size_t{i};
        if (!b.inside(b.u32(record + 8), b.u32(record + 12))) return std::nullopt;
    }
    const auto cmap = find_table(b, offset, "cmap");
    const auto head = find_table(b, offset, "head");
    const auto hhea = find_table(b, offset, "hhea");
    const auto hmtx = find_table(b, offset, "hmtx");
    const auto maxp = find_table(b, offset, "maxp");
    const auto loca = find_table(b, offset, "loca");
    const auto glyf = find_table(b, offset, "glyf");
    if (!cmap || !head || !hhea || !hmtx || !maxp || !loca || !glyf) return std::nullopt;
    if (head->length < 54 || hhea->length < 36 || maxp->length < 6) return std::nullopt;
    // The sizes the rasteriser divides by: units per em, and ascent less descent.
    const std::uint32_t units_per_em = b.u16(head->offset + 18);
    if (units_per_em < 16 || units_per_em > 16384 || b.s16(hhea->offset + 4) <= b.s16(hhea->offset + 6)) {
        return std::nullopt;
    }
    const std::uint32_t location_format = b.u16(head->offset + 50);
    if (location_format > 1 || !character_map_sound(b, *cmap)) return std::nullopt;
    return Face{.head = *head,
                .hhea = *hhea,
                .hmtx = *hmtx,
                .loca = *loca,
                .glyf = *glyf,
                .glyph_count = b.u16(maxp->offset + 4),
                .long_metrics = b.u16(hhea->offset + 34),
                .long_offsets = location_format == 1};
}

bool glyph_is_sound(std::string_view bytes, const Face& face, std::uint32_t glyph) {
    const Bytes b(bytes);
    if (glyph >= face.glyph_count) return false;
    // Advance and left side bearing: a long record per glyph up to the count of
    // long ones, then the last advance and a bearing of its own.
    const std::uint64_t metrics = face.hmtx.offset;
    if (glyph < face.long_metrics) {
        if (!Bytes::inside(face.hmtx, metrics + 4 * std::uint64_t{glyph}, 4)) return false;
    } else {
        if (face.long_metrics == 0 || !Bytes::inside(face.hmtx, metrics + 4 * std::uint64_t{face.long_metrics} - 4, 2) ||
            !Bytes::inside(face.hmtx, metrics + 4 * std::uint64_t{face.long_metrics} + 2 * std::uint64_t{glyph - face.long_metrics}, 2)) {
            return false;
        }
    }
    int components = 0;
    return outline_sound(b, face, glyph, 0, components);
}

}  // namespace launcher::window::font_check
