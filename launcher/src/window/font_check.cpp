#include "window/font_check.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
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

    // Whether `length` bytes at `at` lie inside the table, or inside the bytes.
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
    // The search takes the first segment whose end is not below the character, and
    // reads its glyphs without comparing the character with that end again: the ends
    // must rise, up to U+FFFF, for the character to lie inside the segment.
    for (std::uint32_t i = 0; i < segments; ++i) {
        const std::uint32_t last = b.u16(ends + 2 * i);
        if ((i > 0 && last <= b.u16(ends + 2 * i - 2)) || (i + 1 == segments && last != 0xFFFF)) return false;
    }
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

// What the rasteriser has to draw for one glyph so far.
struct Work {
    int components = 0;
    std::uint32_t points = 0;
};

// A glyph's box, the right way round and within `limit` of the origin in each
// direction.
bool box_sound(std::int32_t x_min, std::int32_t y_min, std::int32_t x_max, std::int32_t y_max,
               std::int32_t limit) {
    const auto near = [limit](std::int32_t v) { return v >= -limit && v <= limit; };
    return x_min <= x_max && y_min <= y_max && near(x_min) && near(y_min) && near(x_max) && near(y_max);
}

// A simple outline: contour ends, instructions, then flags and coordinates, read as
// the rasteriser reads them.
bool simple_outline_sound(const Bytes& b, const Table& outline, std::uint32_t contours, Work& work) {
    const std::uint64_t ends = outline.offset + 10;
    if (!Bytes::inside(outline, ends, 2 * std::uint64_t{contours} + 2)) return false;
    const std::uint32_t points = 1 + b.u16(ends + 2 * std::size_t{contours} - 2);
    work.points += points;
    if (work.points > max_outline_points) return false;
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
    // The rasteriser starts a contour at the point after the last one's end; one that
    // starts off the curve takes the next point with it. Its buffer has room for as
    // many starts as there are contours, and a start needs a point after it.
    std::uint32_t next_start = 0;
    std::uint32_t started = 0;
    for (std::uint32_t i = 0; i < points; ++i) {
        if (next_start != i) continue;
        if ((flags[i] & 1) == 0) {
            if (i + 1 >= points) return false;
            if ((flags[i + 1] & 1) != 0) ++i;
        }
        if (started >= contours) return false;
        next_start = 1 + b.u16(ends + 2 * std::size_t{started});
        ++started;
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

bool outline_sound(const Bytes& b, const Face& face, std::uint32_t glyph, int depth, Work& work) {
    // The rasteriser draws nothing for a glyph beyond the count, and reads nothing.
    if (glyph >= face.glyph_count) return true;
    const auto outline = outline_of(b, face, glyph);
    if (!outline) return false;
    if (outline->length == 0) return true;
    if (outline->length < 10) return false;
    const std::int32_t contours = b.s16(outline->offset);
    if (contours > 0) return simple_outline_sound(b, *outline, static_cast<std::uint32_t>(contours), work);
    if (contours != -1) return true;
    if (depth >= max_component_depth) return false;
    std::uint64_t at = outline->offset + 10;
    for (bool more = true; more;) {
        if (++work.components > max_components || !Bytes::inside(*outline, at, 4)) return false;
        const std::uint32_t flags = b.u16(at);
        const std::uint32_t part = b.u16(at + 2);
        at += 4;
        // Parts placed by matching points are not read by the rasteriser (it stops
        // on them in a debug build).
        if ((flags & 2) == 0) return false;
        at += (flags & 1) != 0 ? 4 : 2;
        at += (flags & 8) != 0 ? 2 : (flags & 0x40) != 0 ? 4 : (flags & 0x80) != 0 ? 8 : 0;
        if (!Bytes::inside(*outline, outline->offset, at - outline->offset)) return false;
        if (!outline_sound(b, face, part, depth + 1, work)) return false;
        more = (flags & 0x20) != 0;
    }
    return true;
}

// The reads of the CFF outlines, done as the rasteriser does them. Its buffers
// never read past their own size, but the outermost one is 512 MiB long from the
// table's start whatever the table's length: every read of that one, and every
// buffer that the rasteriser keeps for drawing, must lie inside the table.
class Cff {
public:
    struct Buf {
        std::size_t start = 0;    // in the file
        std::int32_t size = 0;    // as the rasteriser takes it
        std::int64_t limit = 0;   // how much of it lies inside the table
        std::int32_t cursor = 0;
        bool inside() const { return size <= limit; }
    };

    Cff(const Bytes& b, const Table& table) : b_(b) {
        root_ = Buf{table.offset, 512 * 1024 * 1024, static_cast<std::int64_t>(table.length), 0};
    }

    bool failed() const { return failed_; }
    const Buf& root() const { return root_; }

    std::uint32_t get8(Buf& x) {
        if (x.cursor >= x.size) return 0;
        if (x.cursor >= x.limit) {
            failed_ = true;
            return 0;
        }
        return b_.u8(x.start + static_cast<std::size_t>(x.cursor++));
    }
    std::uint32_t peek8(Buf& x) {
        const std::int32_t at = x.cursor;
        const std::uint32_t v = get8(x);
        x.cursor = at;
        return v;
    }
    static void seek(Buf& x, std::int32_t o) { x.cursor = (o > x.size || o < 0) ? x.size : o; }
    static void skip(Buf& x, std::int32_t o) {
        seek(x, static_cast<std::int32_t>(static_cast<std::uint32_t>(x.cursor) + static_cast<std::uint32_t>(o)));
    }
    std::uint32_t get(Buf& x, std::uint32_t n) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < n; ++i) v = v << 8 | get8(x);
        return v;
    }
    static Buf range(const Buf& x, std::int32_t o, std::int32_t s) {
        if (o < 0 || s < 0 || o > x.size || s > x.size - o) return Buf{};
        const std::int64_t left = x.limit - o;
        return Buf{x.start + static_cast<std::size_t>(o), s, left < 0 ? 0 : left < s ? left : s, 0};
    }
    Buf get_index(Buf& x) {
        const std::int32_t start = x.cursor;
        const std::uint32_t count = get(x, 2);
        if (count != 0) {
            const std::uint32_t offsize = get8(x);
            skip(x, static_cast<std::int32_t>(offsize * count));
            skip(x, static_cast<std::int32_t>(get(x, offsize) - 1));
        }
        return range(x, start, x.cursor - start);
    }
    Buf index_get(Buf x, std::int32_t i) {
        seek(x, 0);
        const std::uint32_t count = get(x, 2);
        const std::uint32_t offsize = get8(x);
        skip(x, static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * offsize));
        const std::uint32_t start = get(x, offsize);
        const std::uint32_t end = get(x, offsize);
        return range(x, static_cast<std::int32_t>(2 + (count + 1) * offsize + start),
                     static_cast<std::int32_t>(end - start));
    }
    std::uint32_t integer(Buf& x) {
        const std::uint32_t b0 = get8(x);
        if (b0 >= 32 && b0 <= 246) return b0 - 139;
        if (b0 >= 247 && b0 <= 250) return (b0 - 247) * 256 + get8(x) + 108;
        if (b0 >= 251 && b0 <= 254) {
            const auto high = static_cast<std::int32_t>((b0 - 251) * 256);
            return static_cast<std::uint32_t>(-high - static_cast<std::int32_t>(get8(x)) - 108);
        }
        if (b0 == 28) return get(x, 2);
        if (b0 == 29) return get(x, 4);
        return 0;
    }
    void skip_operand(Buf& x) {
        if (peek8(x) == 30) {
            skip(x, 1);
            while (x.cursor < x.size) {
                const std::uint32_t v = get8(x);
                if (failed_ || (v & 0xF) == 0xF || (v >> 4) == 0xF) break;
            }
        } else {
            integer(x);
        }
    }
    Buf dict_get(Buf& x, std::uint32_t key) {
        seek(x, 0);
        while (x.cursor < x.size && !failed_) {
            const std::int32_t start = x.cursor;
            while (peek8(x) >= 28 && !failed_) skip_operand(x);
            const std::int32_t end = x.cursor;
            std::uint32_t op = get8(x);
            if (op == 12) op = get8(x) | 0x100;
            if (op == key) return range(x, start, end - start);
        }
        return range(x, 0, 0);
    }
    void dict_get_ints(Buf& x, std::uint32_t key, int count, std::uint32_t* out) {
        Buf operands = dict_get(x, key);
        for (int i = 0; i < count && operands.cursor < operands.size; ++i) out[i] = integer(operands);
    }
    Buf get_subrs(Buf cff, Buf font_dict) {
        std::uint32_t subrs = 0;
        std::uint32_t private_loc[2] = {0, 0};
        dict_get_ints(font_dict, 18, 2, private_loc);
        if (private_loc[1] == 0 || private_loc[0] == 0) return Buf{};
        Buf private_dict =
            range(cff, static_cast<std::int32_t>(private_loc[1]), static_cast<std::int32_t>(private_loc[0]));
        dict_get_ints(private_dict, 19, 1, &subrs);
        if (subrs == 0) return Buf{};
        seek(cff, static_cast<std::int32_t>(private_loc[1] + subrs));
        return get_index(cff);
    }

private:
    const Bytes& b_;
    Buf root_;
    bool failed_ = false;
};

// The rasteriser's setup of CFF outlines: the buffers it keeps lie inside the table.
bool cff_sound(const Bytes& b, const Table& table, Face& face) {
    Cff cff(b, table);
    Cff::Buf at = cff.root();
    Cff::skip(at, 2);
    Cff::seek(at, static_cast<std::int32_t>(cff.get8(at)));
    cff.get_index(at);
    Cff::Buf top_dicts = cff.get_index(at);
    Cff::Buf top_dict = cff.index_get(top_dicts, 0);
    cff.get_index(at);
    const Cff::Buf global_subrs = cff.get_index(at);
    std::uint32_t charstrings = 0;
    std::uint32_t charstring_type = 2;
    std::uint32_t font_dicts_at = 0;
    std::uint32_t fd_select_at = 0;
    cff.dict_get_ints(top_dict, 17, 1, &charstrings);
    cff.dict_get_ints(top_dict, 0x100 | 6, 1, &charstring_type);
    cff.dict_get_ints(top_dict, 0x100 | 36, 1, &font_dicts_at);
    cff.dict_get_ints(top_dict, 0x100 | 37, 1, &fd_select_at);
    const Cff::Buf subrs = cff.get_subrs(at, top_dict);
    if (charstring_type != 2 || charstrings == 0) return false;
    Cff::Buf font_dicts;
    Cff::Buf fd_select;
    if (font_dicts_at != 0) {
        if (fd_select_at == 0) return false;
        Cff::seek(at, static_cast<std::int32_t>(font_dicts_at));
        font_dicts = cff.get_index(at);
        fd_select = Cff::range(at, static_cast<std::int32_t>(fd_select_at),
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(at.size) - fd_select_at));
    }
    Cff::seek(at, static_cast<std::int32_t>(charstrings));
    const Cff::Buf glyphs = cff.get_index(at);
    if (cff.failed() || !global_subrs.inside() || !subrs.inside() || !font_dicts.inside() || !glyphs.inside()) {
        return false;
    }
    const auto kept = [](const Cff::Buf& x) { return CffBuffer{x.start, x.size, x.limit}; };
    face.cff = CffFace{.table = table,
                       .fd_select = kept(fd_select),
                       .font_dicts = kept(font_dicts),
                       .charstrings = kept(glyphs),
                       .global_subrs = kept(global_subrs),
                       .subrs = kept(subrs)};
    return true;
}

Cff::Buf buffer(const CffBuffer& x) {
    return Cff::Buf{x.start, x.size, x.limit, 0};
}

// The local subroutines of a glyph of a CID-keyed face, found as the rasteriser
// finds them while it draws.
Cff::Buf cid_subrs(Cff& cff, const CffFace& face, std::uint32_t glyph) {
    Cff::Buf select = buffer(face.fd_select);
    const Cff::Buf font_dicts = buffer(face.font_dicts);
    std::int32_t selector = -1;
    const std::uint32_t format = cff.get8(select);
    const auto index = static_cast<std::int32_t>(glyph);
    if (format == 0) {
        Cff::skip(select, index);
        selector = static_cast<std::int32_t>(cff.get8(select));
    } else if (format == 3) {
        const std::uint32_t ranges = cff.get(select, 2);
        auto start = static_cast<std::int32_t>(cff.get(select, 2));
        for (std::uint32_t i = 0; i < ranges && !cff.failed(); ++i) {
            const auto v = static_cast<std::int32_t>(cff.get8(select));
            const auto end = static_cast<std::int32_t>(cff.get(select, 2));
            if (index >= start && index < end) {
                selector = v;
                break;
            }
            start = end;
        }
    }
    return cff.get_subrs(cff.root(), cff.index_get(font_dicts, selector));
}

// Those subroutines lie inside the table.
bool cid_subrs_sound(const Bytes& b, const CffFace& face, std::uint32_t glyph) {
    if (face.fd_select.size == 0) return true;
    Cff cff(b, face.table);
    const Cff::Buf subrs = cid_subrs(cff, face, glyph);
    return !cff.failed() && subrs.inside();
}

// A glyph's charstring run as the rasteriser runs it, to what it draws. Its
// subroutines may call others many times over, nested ten deep, so that a few
// bytes can stand for an outline without end: the run is refused past a number of
// steps and of points, at a point far from the em, and where the rasteriser would
// stop without drawing the glyph.
class Charstring {
public:
    Charstring(const Bytes& b, const Face& face, std::uint32_t glyph)
        : cff_(b, face.cff->table),
          face_(*face.cff),
          glyph_(glyph),
          limit_(static_cast<float>(face.box_limit)) {}

    bool sound() {
        Cff::Buf code = cff_.index_get(buffer(face_.charstrings), static_cast<std::int32_t>(glyph_));
        Cff::Buf subrs = buffer(face_.subrs);
        Cff::Buf callers[10];
        int depth = 0;
        bool own_subrs = false;
        bool in_header = true;
        int mask_bits = 0;
        std::uint32_t steps = 0;
        while (code.cursor < code.size) {
            if (++steps > max_steps || cff_.failed() || !fits_) return false;
            bool clear = true;
            int i = 0;
            const std::uint32_t op = cff_.get8(code);
            switch (op) {
                case 0x13:  // hintmask
                case 0x14:  // cntrmask
                    if (in_header) mask_bits += sp_ / 2;
                    in_header = false;
                    Cff::skip(code, (mask_bits + 7) / 8);
                    break;
                case 0x01:  // hstem
                case 0x03:  // vstem
                case 0x12:  // hstemhm
                case 0x17:  // vstemhm
                    mask_bits += sp_ / 2;
                    break;
                case 0x15:  // rmoveto
                    in_header = false;
                    if (sp_ < 2) return false;
                    move(s_[sp_ - 2], s_[sp_ - 1]);
                    break;
                case 0x04:  // vmoveto
                    in_header = false;
                    if (sp_ < 1) return false;
                    move(0, s_[sp_ - 1]);
                    break;
                case 0x16:  // hmoveto
                    in_header = false;
                    if (sp_ < 1) return false;
                    move(s_[sp_ - 1], 0);
                    break;
                case 0x05:  // rlineto
                    if (sp_ < 2) return false;
                    for (; i + 1 < sp_; i += 2) line(s_[i], s_[i + 1]);
                    break;
                case 0x06:  // hlineto
                case 0x07:  // vlineto
                    if (sp_ < 1) return false;
                    for (bool horizontal = op == 0x06; i < sp_; ++i, horizontal = !horizontal) {
                        horizontal ? line(s_[i], 0) : line(0, s_[i]);
                    }
                    break;
                case 0x1E:  // vhcurveto
                case 0x1F:  // hvcurveto
                    if (sp_ < 4) return false;
                    for (bool horizontal = op == 0x1F; i + 3 < sp_; i += 4, horizontal = !horizontal) {
                        const float last = sp_ - i == 5 ? s_[i + 4] : 0.0f;
                        if (horizontal) {
                            curve(s_[i], 0, s_[i + 1], s_[i + 2], last, s_[i + 3]);
                        } else {
                            curve(0, s_[i], s_[i + 1], s_[i + 2], s_[i + 3], last);
                        }
                    }
                    break;
                case 0x08:  // rrcurveto
                    if (sp_ < 6) return false;
                    for (; i + 5 < sp_; i += 6)
                        curve(s_[i], s_[i + 1], s_[i + 2], s_[i + 3], s_[i + 4], s_[i + 5]);
                    break;
                case 0x18:  // rcurveline
                    if (sp_ < 8) return false;
                    for (; i + 5 < sp_ - 2; i += 6) {
                        curve(s_[i], s_[i + 1], s_[i + 2], s_[i + 3], s_[i + 4], s_[i + 5]);
                    }
                    if (i + 1 >= sp_) return false;
                    line(s_[i], s_[i + 1]);
                    break;
                case 0x19:  // rlinecurve
                    if (sp_ < 8) return false;
                    for (; i + 1 < sp_ - 6; i += 2) line(s_[i], s_[i + 1]);
                    if (i + 5 >= sp_) return false;
                    curve(s_[i], s_[i + 1], s_[i + 2], s_[i + 3], s_[i + 4], s_[i + 5]);
                    break;
                case 0x1A:    // vvcurveto
                case 0x1B: {  // hhcurveto
                    if (sp_ < 4) return false;
                    float across = 0;
                    if ((sp_ & 1) != 0) across = s_[i++];
                    for (; i + 3 < sp_; i += 4, across = 0) {
                        if (op == 0x1B) {
                            curve(s_[i], across, s_[i + 1], s_[i + 2], s_[i + 3], 0);
                        } else {
                            curve(across, s_[i], s_[i + 1], s_[i + 2], 0, s_[i + 3]);
                        }
                    }
                    break;
                }
                case 0x0A:    // callsubr
                case 0x1D: {  // callgsubr
                    if (op == 0x0A && !own_subrs) {
                        if (face_.fd_select.size != 0) subrs = cid_subrs(cff_, face_, glyph_);
                        own_subrs = true;
                    }
                    if (sp_ < 1 || depth >= 10) return false;
                    const auto number = static_cast<std::int32_t>(s_[--sp_]);
                    callers[depth++] = code;
                    code = subroutine(op == 0x0A ? subrs : buffer(face_.global_subrs), number);
                    if (code.size == 0 || !code.inside()) return false;
                    clear = false;
                    break;
                }
                case 0x0B:  // return
                    if (depth <= 0) return false;
                    code = callers[--depth];
                    clear = false;
                    break;
                case 0x0E:  // endchar
                    close();
                    return fits_ && !cff_.failed();
                case 0x0C:
                    if (!flex(cff_.get8(code))) return false;
                    break;
                default:
                    if (op != 255 && op != 28 && (op < 32 || op > 254)) return false;
                    if (sp_ >= 48) return false;
                    if (op == 255) {
                        s_[sp_++] =
                            static_cast<float>(static_cast<std::int32_t>(cff_.get(code, 4))) / 0x10000;
                    } else {
                        Cff::skip(code, -1);
                        s_[sp_++] = static_cast<float>(static_cast<std::int16_t>(cff_.integer(code)));
                    }
                    clear = false;
                    break;
            }
            if (clear) sp_ = 0;
        }
        return false;
    }

private:
    // Steps of one glyph's run: a real glyph takes a few hundred, the most detailed
    // a few per point.
    static constexpr std::uint32_t max_steps = 8 * max_outline_points;

    Cff::Buf subroutine(Cff::Buf index, std::int32_t number) {
        Cff::seek(index, 0);
        const auto count = static_cast<std::int32_t>(cff_.get(index, 2));
        number += count >= 33900 ? 32768 : count >= 1240 ? 1131 : 107;
        if (number < 0 || number >= count) return Cff::Buf{};
        return cff_.index_get(index, number);
    }

    // The flex operators, which draw two curves from the first operands.
    bool flex(std::uint32_t op) {
        const float* v = s_;
        switch (op) {
            case 0x22:  // hflex
                if (sp_ < 7) return false;
                curve(v[0], 0, v[1], v[2], v[3], 0);
                curve(v[4], 0, v[5], -v[2], v[6], 0);
                return true;
            case 0x23:  // flex
                if (sp_ < 13) return false;
                curve(v[0], v[1], v[2], v[3], v[4], v[5]);
                curve(v[6], v[7], v[8], v[9], v[10], v[11]);
                return true;
            case 0x24:  // hflex1
                if (sp_ < 9) return false;
                curve(v[0], v[1], v[2], v[3], v[4], 0);
                curve(v[5], 0, v[6], v[7], v[8], -(v[1] + v[3] + v[7]));
                return true;
            case 0x25: {  // flex1
                if (sp_ < 11) return false;
                const float dx = v[0] + v[2] + v[4] + v[6] + v[8];
                const float dy = v[1] + v[3] + v[5] + v[7] + v[9];
                const bool wide = std::fabs(dx) > std::fabs(dy);
                curve(v[0], v[1], v[2], v[3], v[4], v[5]);
                curve(v[6], v[7], v[8], v[9], wide ? v[10] : -dx, wide ? -dy : v[10]);
                return true;
            }
            default:
                return false;
        }
    }

    // One point drawn at each place given: the rasteriser keeps them as whole
    // numbers, which a place too far out would not give.
    void vertex(std::initializer_list<float> places) {
        for (const float place : places) fits_ = fits_ && place >= -limit_ && place <= limit_;
        fits_ = fits_ && ++points_ <= max_outline_points;
    }
    void close() {
        if (first_x_ != x_ || first_y_ != y_) vertex({first_x_, first_y_});
    }
    void move(float dx, float dy) {
        close();
        first_x_ = x_ = x_ + dx;
        first_y_ = y_ = y_ + dy;
        vertex({x_, y_});
    }
    void line(float dx, float dy) {
        x_ += dx;
        y_ += dy;
        vertex({x_, y_});
    }
    void curve(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
        const float cx1 = x_ + dx1;
        const float cy1 = y_ + dy1;
        const float cx2 = cx1 + dx2;
        const float cy2 = cy1 + dy2;
        x_ = cx2 + dx3;
        y_ = cy2 + dy3;
        vertex({x_, y_, cx1, cy1, cx2, cy2});
    }

    Cff cff_;
    const CffFace& face_;
    std::uint32_t glyph_;
    float limit_;
    float s_[48] = {};
    int sp_ = 0;
    float x_ = 0, y_ = 0, first_x_ = 0, first_y_ = 0;
    std::uint32_t points_ = 0;
    bool fits_ = true;
};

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
    if (!cmap || !head || !hhea || !hmtx || !maxp) return std::nullopt;
    if (glyf ? !loca : !find_table(b, offset, "CFF ")) return std::nullopt;
    if (head->length < 54 || hhea->length < 36 || maxp->length < 6) return std::nullopt;
    // The sizes the rasteriser divides by: units per em, and ascent less descent.
    const std::uint32_t units_per_em = b.u16(head->offset + 18);
    if (units_per_em < 16 || units_per_em > 16384 || b.s16(hhea->offset + 4) <= b.s16(hhea->offset + 6)) {
        return std::nullopt;
    }
    const std::uint32_t location_format = b.u16(head->offset + 50);
    if (!character_map_sound(b, *cmap)) return std::nullopt;
    Face face;
    // The atlas scales a face so that ascent less descent is its size in pixels, and
    // its glyphs are drawn in ems: a glyph box is kept near both.
    const std::int32_t line_height = b.s16(hhea->offset + 4) - b.s16(hhea->offset + 6);
    face.box_limit = max_box_ems * std::min(static_cast<std::int32_t>(units_per_em), line_height);
    face.head = *head;
    face.hhea = *hhea;
    face.hmtx = *hmtx;
    face.glyph_count = b.u16(maxp->offset + 4);
    face.long_metrics = b.u16(hhea->offset + 34);
    if (glyf) {
        if (location_format > 1) return std::nullopt;
        face.loca = *loca;
        face.glyf = *glyf;
        face.long_offsets = location_format == 1;
    } else if (!cff_sound(b, *find_table(b, offset, "CFF "), face)) {
        return std::nullopt;
    }
    return face;
}

bool glyph_is_sound(std::string_view bytes, const Face& face, std::uint32_t glyph) {
    const Bytes b(bytes);
    if (glyph >= face.glyph_count) return false;
    // Advance and left side bearing: a long record per glyph up to the count of
    // long ones, then the last advance and a bearing of its own.
    const std::uint64_t metrics = face.hmtx.offset;
    const std::uint64_t long_end = metrics + 4 * std::uint64_t{face.long_metrics};
    if (glyph < face.long_metrics) {
        if (!Bytes::inside(face.hmtx, metrics + 4 * std::uint64_t{glyph}, 4)) return false;
    } else if (face.long_metrics == 0 || !Bytes::inside(face.hmtx, long_end - 4, 2) ||
               !Bytes::inside(face.hmtx, long_end + 2 * std::uint64_t{glyph - face.long_metrics}, 2)) {
        return false;
    }
    if (face.cff) return cid_subrs_sound(b, *face.cff, glyph) && Charstring(b, face, glyph).sound();
    // The atlas makes room for a glyph by the box of its own outline's header.
    if (const auto outline = outline_of(b, face, glyph); outline && outline->length >= 10) {
        const std::size_t at = outline->offset;
        if (!box_sound(b.s16(at + 2), b.s16(at + 4), b.s16(at + 6), b.s16(at + 8), face.box_limit))
            return false;
    }
    Work work;
    return outline_sound(b, face, glyph, 0, work);
}

}  // namespace launcher::window::font_check
