#include "window/fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>

#include <imgui.h>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "platform/file_io.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"
#include "window/font_check.hpp"

namespace launcher::resources {
std::string_view DejaVuSans_subset_ttf();
std::string_view DejaVuSans_Oblique_subset_ttf();
std::string_view Symbola_subset_ttf();
}  // namespace launcher::resources

namespace launcher::window::fonts {

static_assert(std::is_same_v<ImWchar, unsigned int>, "the atlas is built with 32-bit characters");

namespace {

constexpr std::string_view log_target = "launcher::window";

// The characters drawn into the atlas from the start. The body face, which shows
// names and paths as well as the screens' texts: Basic Latin, Latin-1 and
// Extended-A, Greek, Cyrillic, punctuation, arrows and the minus sign, and the
// symbols of the screens' buttons. The large face (the big buttons) and the
// oblique one (names of instances not yet local): the letters and punctuation of
// the screens' own texts. Everything else the compiled-in faces have is drawn when
// a text first shows it; a face's lookup tables are as long as its highest
// character, so the symbols beyond the first plane go into the body face alone.
constexpr ImWchar text_ranges[] = {0x0020, 0x007E, 0x00A0, 0x017F, 0x0370, 0x03FF, 0x0400, 0x045F, 0x0490, 0x0491,
                                   0x2010, 0x2027, 0x2030, 0x203A, 0x2190, 0x2193, 0x2212, 0x2212, 0};
constexpr ImWchar symbol_ranges[] = {0x2699, 0x2699, 0x26CF, 0x26CF, 0x1F310, 0x1F310,
                                     0x1F4C2, 0x1F4C2, 0x1F504, 0x1F504, 0};
constexpr ImWchar screen_text_ranges[] = {0x0020, 0x007E, 0x0400, 0x045F, 0x2010, 0x2027, 0};

constexpr float symbol_scale = 1.3f;

// The faces are drawn twice as wide as they are shown, for sharper edges.
constexpr int oversample = 2;

constexpr float slot_sizes[] = {body_size, large_size, body_size};

// A face's size in pixels at the content scale, whole: the toolkit keeps window
// positions and paddings on whole pixels, and a fractional font size would put a
// title bar's lower edge inside a pixel row, which its fill and the window's then
// cover only in part, so what lies behind shows through as a faint line.
float pixel_size(float size, float scale) { return std::round(size * scale); }

ImFontConfig face_config(float size) {
    ImFontConfig config;
    // The atlas copies the bytes for the build.
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = oversample;
    config.SizePixels = size;
    return config;
}

ImFontConfig symbol_config(float size) {
    ImFontConfig merge = face_config(size * symbol_scale);
    merge.MergeMode = true;
    // Symbola draws its symbols small within the em square and a little high
    // against DejaVu: a larger size, moved down, matches them to the text.
    merge.GlyphOffset.y = size * 0.12f;
    return merge;
}

ImFont* add(std::string_view bytes, ImFontConfig config, const ImWchar* ranges, ImFont* into = nullptr) {
    config.DstFont = into;
    config.MergeMode = into != nullptr;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                                                     config.SizePixels, &config, ranges);
}

// The ranges a slot starts with, for its face and for the symbols (none).
const ImWchar* first_text_ranges(bool body) { return body ? text_ranges : screen_text_ranges; }
const ImWchar* first_symbol_ranges(bool body) { return body ? symbol_ranges : nullptr; }

ImFont* add_face(std::string_view face, float size, bool body) {
    ImFont* font = add(face, face_config(size), first_text_ranges(body));
    if (const ImWchar* symbols = first_symbol_ranges(body)) {
        add(resources::Symbola_subset_ttf(), symbol_config(size), symbols, font);
    }
    return font;
}

void to_ranges(const std::set<char32_t>& points, const ImWchar* base, std::vector<ImWchar>& out) {
    out.clear();
    if (base != nullptr) {
        for (const ImWchar* r = base; *r != 0; ++r) out.push_back(*r);
    }
    for (auto it = points.begin(); it != points.end();) {
        const char32_t first = *it;
        char32_t last = first;
        for (++it; it != points.end() && *it == last + 1; ++it) last = *it;
        out.push_back(static_cast<ImWchar>(first));
        out.push_back(static_cast<ImWchar>(last));
    }
    out.push_back(0);
}

FontAtlas* active_atlas = nullptr;

}  // namespace

// A face the atlas draws from, and the characters it gives each slot beyond its
// first ranges.
struct FontAtlas::Source {
    std::filesystem::path file;  // empty for a compiled-in face
    std::string owned;           // the bytes of a system face
    std::string_view bytes;
    int index = 0;               // within a font collection
    stbtt_fontinfo info{};
    // The checked tables of a system face; a compiled-in face is known to be sound.
    std::optional<font_check::Face> checked;
    std::array<std::set<char32_t>, slot_count> added;

    bool has(char32_t code_point) const {
        const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(code_point));
        if (glyph == 0) return false;
        return !checked || font_check::glyph_is_sound(bytes, *checked, static_cast<std::uint32_t>(glyph));
    }

    // The room the atlas makes for the glyph of `code_point` at `size` pixels, as
    // the atlas measures it: its box at the face's scale, drawn wider by the
    // oversampling, with the padding between glyphs.
    Extent room(char32_t code_point, float size) const {
        const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(code_point));
        if (glyph == 0) return {};
        const float pixels_per_unit = stbtt_ScaleForPixelHeight(&info, size);
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, pixels_per_unit * oversample, pixels_per_unit, 0, 0,
                                        &x0, &y0, &x1, &y1);
        const int padding = ImGui::GetIO().Fonts->TexGlyphPadding;
        const std::int64_t width = std::int64_t{x1} - x0 + padding + oversample - 1;
        const std::int64_t height = std::int64_t{y1} - y0 + padding;
        return {width * height, width, height};
    }
};

namespace {

// The largest power of two within the graphics context's limit and the atlas's
// own (its packing ends at 32768 rows): the atlas's height is a power of two.
int texture_limit(int max_texture_size) {
    if (max_texture_size <= 0) max_texture_size = headless_texture_size;
    int limit = 512;
    while (limit < 32768 && limit * 2 <= max_texture_size) limit *= 2;
    return limit;
}

}  // namespace

Fonts load_fonts(float scale) {
    Fonts fonts;
    fonts.body = add_face(resources::DejaVuSans_subset_ttf(), pixel_size(body_size, scale), true);
    fonts.large = add_face(resources::DejaVuSans_subset_ttf(), pixel_size(large_size, scale), false);
    fonts.italic = add_face(resources::DejaVuSans_Oblique_subset_ttf(), pixel_size(body_size, scale), false);
    ImGui::GetIO().FontDefault = fonts.body;
    return fonts;
}

FontAtlas::FontAtlas(float scale, FindFontFiles find, int max_texture_size)
    : scale_(scale),
      find_(std::move(find)),
      max_texture_size_(texture_limit(max_texture_size)),
      context_(ImGui::GetCurrentContext()) {
    for (const std::string_view bytes : {resources::DejaVuSans_subset_ttf(), resources::DejaVuSans_Oblique_subset_ttf(),
                                         resources::Symbola_subset_ttf()}) {
        auto source = std::make_unique<Source>();
        source->bytes = bytes;
        stbtt_InitFont(&source->info, reinterpret_cast<const unsigned char*>(bytes.data()), 0);
        bundled_.push_back(std::move(source));
    }
    build();
    active_atlas = this;
}

FontAtlas::~FontAtlas() {
    if (active_atlas == this) active_atlas = nullptr;
}

int FontAtlas::slot_of_current_font() const {
    const ImFont* font = ImGui::GetFont();
    if (font == fonts_.body) return Body;
    if (font == fonts_.large) return Large;
    if (font == fonts_.italic) return Italic;
    return -1;
}

void FontAtlas::note(std::string_view text) {
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return;
    const int slot = slot_of_current_font();
    if (slot < 0) return;
    const ImFont* font = ImGui::GetFont();
    for (std::size_t at = 0; at < text.size();) {
        const shared::CodePoint read = shared::read_code_point(text.substr(at));
        at += read.length;
        const char32_t c = read.value;
        if (c < 0x80 || c > IM_UNICODE_CODEPOINT_MAX || font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
        const std::pair key(slot, c);
        if (!tried_.contains(key)) pending_.insert(key);
    }
}

float FontAtlas::size_of(const Source& source, Slot slot) const {
    const float size = pixel_size(slot_sizes[slot], scale_);
    return &source == bundled_[2].get() ? size * symbol_scale : size;
}

// The width the atlas takes for its surface (its own rule), doubled until its
// widest glyph fits.
std::int64_t FontAtlas::width_for(const Extent& extent) const {
    const double side = std::sqrt(static_cast<double>(extent.surface)) + 1;
    std::int64_t width = side >= 4096 * 0.7   ? 4096
                         : side >= 2048 * 0.7 ? 2048
                         : side >= 1024 * 0.7 ? 1024
                                              : 512;
    while (width < extent.widest) width *= 2;
    return width;
}

bool FontAtlas::fits(const Extent& extent) const {
    const std::int64_t width = width_for(extent);
    // Glyphs of unlike sizes leave room unused between them: the packing is taken
    // to need twice their surface.
    return width <= max_texture_size_ && extent.tallest <= max_texture_size_ &&
           2 * extent.surface <= width * max_texture_size_;
}

bool FontAtlas::make_room(const Source& source, Slot slot, char32_t code_point) {
    Extent grown = extent_;
    grown.add(source.room(code_point, size_of(source, slot)));
    if (!fits(grown)) return false;
    extent_ = grown;
    return true;
}

bool FontAtlas::assign(Slot slot, char32_t code_point, std::map<std::filesystem::path, std::string>& read) {
    const auto take = [&](Source& source) {
        if (!source.has(code_point) || !make_room(source, slot, code_point)) return false;
        source.added[slot].insert(code_point);
        return true;
    };
    // The slot's own face, then the symbols, then the system faces already loaded.
    Source* face = bundled_[slot == Italic ? 1 : 0].get();
    for (Source* source : {face, bundled_[2].get()}) {
        if (take(*source)) return true;
    }
    for (const auto& source : system_) {
        if (take(*source)) return true;
    }
    for (const std::filesystem::path& file : find_ ? find_(code_point) : std::vector<std::filesystem::path>{}) {
        auto known = read.find(file);
        if (known == read.end()) {
            std::string bytes;
            if (platform::read_whole_file(file, bytes)) continue;
            known = read.emplace(file, std::move(bytes)).first;
        }
        const std::string& bytes = known->second;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        // A collection lists where its faces start after its 12-byte head.
        int faces = bytes.size() >= 12 ? stbtt_GetNumberOfFonts(data) : 0;
        if (faces > 0 && (bytes.size() - 12) / 4 < static_cast<std::size_t>(faces)) faces = 0;
        for (int index = 0; index < faces; ++index) {
            const int offset = stbtt_GetFontOffsetForIndex(data, index);
            if (offset < 0) continue;
            auto source = std::make_unique<Source>();
            // A face that fails the checks is never given to the rasteriser.
            source->checked = font_check::check_face(bytes, static_cast<std::size_t>(offset));
            source->bytes = bytes;
            if (!source->checked || !stbtt_InitFont(&source->info, data, offset) || !source->has(code_point)) continue;
            if (!make_room(*source, slot, code_point)) {
                shared::logs::info(log_target,
                                   "Font for U+{:04X} passed over: {} (face {}) would make the atlas larger "
                                   "than the graphics system takes",
                                   static_cast<std::uint32_t>(code_point), shared::paths::utf8_text(file),
                                   index);
                continue;
            }
            source->file = file;
            source->owned = std::move(known->second);
            read.erase(known);
            source->bytes = source->owned;
            source->index = index;
            stbtt_InitFont(&source->info, reinterpret_cast<const unsigned char*>(source->bytes.data()), offset);
            source->added[slot].insert(code_point);
            shared::logs::info(log_target, "Font for U+{:04X}: {} (face {})",
                               static_cast<std::uint32_t>(code_point), shared::paths::utf8_text(file), index);
            system_.push_back(std::move(source));
            return true;
        }
    }
    return false;
}

bool FontAtlas::update(const std::function<void()>& upload) {
    if (pending_.empty()) return false;
    // Files read for this update that had none of the characters so far.
    std::map<std::filesystem::path, std::string> read;
    // What the atlas holds before, for the case that its glyphs pack worse than
    // reckoned with and it would be larger than the texture limit.
    std::vector<std::array<std::set<char32_t>, slot_count>> held;
    for (const auto& source : bundled_) held.push_back(source->added);
    for (const auto& source : system_) held.push_back(source->added);
    const std::size_t system_faces_held = system_.size();
    bool grown = false;
    for (const auto& [slot, code_point] : std::exchange(pending_, {})) {
        tried_.insert({slot, code_point});
        grown = assign(static_cast<Slot>(slot), code_point, read) || grown;
    }
    if (!grown) return false;
    build();
    const ImFontAtlas& built = *ImGui::GetIO().Fonts;
    if (built.TexWidth > max_texture_size_ || built.TexHeight > max_texture_size_) {
        shared::logs::warn(log_target,
                           "The font atlas would be {}x{} pixels, more than the graphics system takes: "
                           "the characters just added are left without faces",
                           built.TexWidth, built.TexHeight);
        system_.erase(system_.begin() + static_cast<std::ptrdiff_t>(system_faces_held), system_.end());
        for (std::size_t i = 0; i < bundled_.size(); ++i) bundled_[i]->added = held[i];
        for (std::size_t i = 0; i < system_.size(); ++i) system_[i]->added = held[bundled_.size() + i];
        build();
    }
    if (upload) upload();
    // What the build needed is in the texture now; the atlas keeps its glyph tables.
    ImGui::GetIO().Fonts->ClearInputData();
    ImGui::GetIO().Fonts->ClearTexData();
    return true;
}

void FontAtlas::build() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    ranges_.clear();
    extent_ = {};
    auto ranges = [&](const Source& source, Slot slot, const ImWchar* base) {
        std::vector<ImWchar>& list = ranges_.emplace_back();
        to_ranges(source.added[slot], base, list);
        const float size = size_of(source, slot);
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            for (ImWchar c = list[i]; c <= list[i + 1]; ++c) extent_.add(source.room(c, size));
        }
        return list.data();
    };
    ImFont* made[slot_count] = {};
    for (int s = 0; s < slot_count; ++s) {
        const auto slot = static_cast<Slot>(s);
        const float size = pixel_size(slot_sizes[s], scale_);
        const Source& face = *bundled_[slot == Italic ? 1 : 0];
        made[s] = add(face.bytes, face_config(size), ranges(face, slot, first_text_ranges(slot == Body)));
        const ImWchar* symbols = first_symbol_ranges(slot == Body);
        if (symbols != nullptr || !bundled_[2]->added[s].empty()) {
            add(bundled_[2]->bytes, symbol_config(size), ranges(*bundled_[2], slot, symbols), made[s]);
        }
        for (const auto& source : system_) {
            if (source->added[s].empty()) continue;
            ImFontConfig config = face_config(size);
            config.FontNo = source->index;
            add(source->bytes, config, ranges(*source, slot, nullptr), made[s]);
        }
    }
    fonts_ = Fonts{made[Body], made[Large], made[Italic]};
    ImGui::GetIO().FontDefault = fonts_.body;
    // The atlas picks its width by its glyphs' surface alone, and leaves out a
    // glyph wider than that.
    Extent by_surface = extent_;
    by_surface.widest = 0;
    const std::int64_t width = width_for(extent_);
    atlas->TexDesiredWidth = width > width_for(by_surface) ? static_cast<int>(width) : 0;
    atlas->Build();
}

std::vector<std::filesystem::path> FontAtlas::system_faces() const {
    std::vector<std::filesystem::path> files;
    for (const auto& source : system_) files.push_back(source->file);
    return files;
}

void note_text(std::string_view text) {
    if (active_atlas != nullptr && ImGui::GetCurrentContext() == active_atlas->context_) active_atlas->note(text);
}

}  // namespace launcher::window::fonts
