// The window's font atlas in a headless Dear ImGui context (built, never drawn):
// characters a text needs are drawn into it from the compiled-in faces, and else
// from a system font that has them.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/system_fonts.hpp"
#include "support/temp_dir.hpp"
#include "window/font_check.hpp"
#include "window/fonts.hpp"

namespace launcher::resources {
std::string_view DejaVuSans_subset_ttf();
std::string_view DejaVuSans_Oblique_subset_ttf();
std::string_view Symbola_subset_ttf();
}  // namespace launcher::resources

namespace {

namespace fs = std::filesystem;
using launcher::window::fonts::FontAtlas;

// A TrueType face of two glyphs, built by the test: glyph 1, a square, draws "Ա"
// (U+0531). Each table can be changed before the face is put together.
struct TestFace {
    static void put16(std::string& out, std::uint32_t value) {
        out += static_cast<char>(value >> 8 & 0xFF);
        out += static_cast<char>(value & 0xFF);
    }
    static void put32(std::string& out, std::uint32_t value) {
        put16(out, value >> 16);
        put16(out, value & 0xFFFF);
    }
    static void set16(std::string& table, std::size_t at, std::uint32_t value) {
        table[at] = static_cast<char>(value >> 8 & 0xFF);
        table[at + 1] = static_cast<char>(value & 0xFF);
    }

    std::map<std::string, std::string> tables;

    TestFace() {
        std::string& head = tables["head"];
        head.assign(54, '\0');
        set16(head, 0, 1);
        set16(head, 12, 0x5F0F);
        set16(head, 14, 0x3CF5);
        set16(head, 18, 1000);  // units per em; short "loca" offsets at 50
        std::string& hhea = tables["hhea"];
        hhea.assign(36, '\0');
        set16(hhea, 0, 1);
        set16(hhea, 4, 800);
        set16(hhea, 6, 0x10000 - 200);
        set16(hhea, 34, 2);
        std::string& maxp = tables["maxp"];
        put32(maxp, 0x5000);
        put16(maxp, 2);
        std::string& hmtx = tables["hmtx"];
        for (int i = 0; i < 2; ++i) {
            put16(hmtx, 600);
            put16(hmtx, 0);
        }
        // Glyph 0 is empty; glyph 1 is one contour of four points on the curve.
        std::string& glyf = tables["glyf"];
        for (const std::uint32_t v : {1u, 100u, 0u, 500u, 700u, 3u, 0u}) put16(glyf, v);
        glyf += std::string(4, '\x01');
        for (const std::uint32_t v : {100u, 400u, 0u, 0x10000u - 400, 0u, 0u, 700u, 0u}) put16(glyf, v);
        glyf += std::string(glyf.size() % 4, '\0');
        std::string& loca = tables["loca"];
        for (const std::size_t v : {std::size_t{0}, std::size_t{0}, glyf.size() / 2}) {
            put16(loca, static_cast<std::uint32_t>(v));
        }
        // One Windows Unicode record; a format 4 map of two segments: U+0531 to
        // glyph 1, and the closing U+FFFF.
        std::string& cmap = tables["cmap"];
        for (const std::uint32_t v : {0u, 1u, 3u, 1u}) put16(cmap, v);
        put32(cmap, 12);
        for (const std::uint32_t v : {4u, 32u, 0u, 4u, 4u, 1u, 0u, 0x531u, 0xFFFFu, 0u, 0x531u, 0xFFFFu,
                                      (0x10000u + 1 - 0x531) & 0xFFFF, 1u, 0u, 0u}) {
            put16(cmap, v);
        }
    }

    // Glyph 1's box in its outline's header.
    void set_box(std::int32_t x_min, std::int32_t y_min, std::int32_t x_max, std::int32_t y_max) {
        std::string& glyf = tables["glyf"];
        for (int i = 0; const std::int32_t v : {x_min, y_min, x_max, y_max}) {
            set16(glyf, 2 + 2 * static_cast<std::size_t>(i++), static_cast<std::uint32_t>(v) & 0xFFFF);
        }
    }

    // Ascent and descent, the height the atlas scales the face to.
    void set_line(std::int32_t ascent, std::int32_t descent) {
        set16(tables["hhea"], 4, static_cast<std::uint32_t>(ascent) & 0xFFFF);
        set16(tables["hhea"], 6, static_cast<std::uint32_t>(descent) & 0xFFFF);
    }

    // Adds a glyph with the outline given, and its metrics; answers its number.
    std::uint32_t add_glyph(std::string outline) {
        outline += std::string(outline.size() % 2, '\0');
        std::string& glyf = tables["glyf"];
        glyf += outline;
        put16(tables["loca"], static_cast<std::uint32_t>(glyf.size() / 2));
        put16(tables["hmtx"], 600);
        put16(tables["hmtx"], 0);
        const std::uint32_t glyph = static_cast<std::uint32_t>(tables["loca"].size() / 2 - 2);
        set16(tables["maxp"], 4, glyph + 1);
        set16(tables["hhea"], 34, glyph + 1);
        return glyph;
    }

    // "Ա" drawn by another glyph.
    void map_to(std::uint32_t glyph) { set16(tables["cmap"], 36, (0x10000 + glyph - 0x531) & 0xFFFF); }

    // An outline of one contour of `points` points, all at the origin.
    static std::string points_outline(std::uint32_t points) {
        std::string outline;
        for (const std::uint32_t v : {1u, 0u, 0u, 0u, 0u, points - 1, 0u}) put16(outline, v);
        // On the curve, both coordinates the same as the last, repeated.
        for (std::uint32_t left = points; left > 0;) {
            const std::uint32_t run = std::min(left, 256u);
            outline += static_cast<char>(0x39);
            outline += static_cast<char>(run - 1);
            left -= run;
        }
        return outline;
    }

    // A glyph made of `copies` copies of glyph `part`, in glyph 1's box.
    static std::string composite_outline(std::uint32_t copies, std::uint32_t part) {
        std::string outline;
        for (const std::uint32_t v : {0xFFFFu, 100u, 0u, 500u, 700u}) put16(outline, v);
        for (std::uint32_t i = 0; i < copies; ++i) {
            put16(outline, 0x0002 | (i + 1 < copies ? 0x0020 : 0));
            put16(outline, part);
            outline += std::string(2, '\0');
        }
        return outline;
    }

    // A CFF index of the items given.
    static std::string cff_index(const std::vector<std::string>& items) {
        std::string out;
        put16(out, static_cast<std::uint32_t>(items.size()));
        if (items.empty()) return out;
        std::size_t total = 1;
        for (const std::string& item : items) total += item.size();
        const int size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : 3;
        out += static_cast<char>(size);
        std::string data;
        std::size_t at = 1;
        for (std::size_t i = 0; i <= items.size(); ++i) {
            for (int k = size - 1; k >= 0; --k) out += static_cast<char>(at >> (8 * k) & 0xFF);
            if (i < items.size()) {
                at += items[i].size();
                data += items[i];
            }
        }
        return out + data;
    }

    // The square of glyph 1 as a charstring: 100 0 rmoveto, 400 0, 0 700 and -400 0
    // rlineto, endchar.
    static std::string cff_square() {
        return std::string("\xEF\x8B\x15\xF8\x24\x8B\x05\x8B\xF9\x50\x05\xFC\x24\x8B\x05\x0E", 16);
    }

    // Glyph 1 drawn as CFF outlines instead: header, the name, top dictionary,
    // string and global subroutine indexes, then the glyphs' index (at 25 when
    // there are no subroutines). ".notdef" ends at once.
    void use_cff(const std::vector<std::string>& global_subroutines = {},
                 const std::string& glyph = cff_square()) {
        tables.erase("glyf");
        tables.erase("loca");
        const std::string subroutines = cff_index(global_subroutines);
        const std::size_t glyphs_at = 4 + 6 + 11 + 2 + subroutines.size();
        std::string& cff = tables["CFF "];
        cff = std::string("\x01\x00\x04\x01", 4);
        cff += std::string("\x00\x01\x01\x01\x02T", 6);
        cff += std::string("\x00\x01\x01\x01\x07\x1D", 6);
        put32(cff, static_cast<std::uint32_t>(glyphs_at));
        cff += '\x11';
        cff += std::string(2, '\0');
        cff += subroutines;
        cff += cff_index({"\x0E", glyph});
    }

    std::string bytes() const {
        std::string out;
        put32(out, 0x00010000);
        put16(out, static_cast<std::uint32_t>(tables.size()));
        for (int i = 0; i < 3; ++i) put16(out, 0);
        std::size_t at = 12 + 16 * tables.size();
        std::string data;
        for (const auto& [tag, table] : tables) {
            out += tag;
            put32(out, 0);
            put32(out, static_cast<std::uint32_t>(at + data.size()));
            put32(out, static_cast<std::uint32_t>(table.size()));
            data += table;
            data += std::string((4 - table.size() % 4) % 4, '\0');
        }
        return out + data;
    }
};

constexpr char32_t ayb = U'\u0531';

// The lookup of a test: the files it names, and the characters it was asked for.
struct Lookup {
    std::vector<fs::path> files;
    std::vector<char32_t> asked;
    launcher::window::fonts::FindFontFiles find() {
        return [this](char32_t c) {
            asked.push_back(c);
            return files;
        };
    }
};

class WindowFonts : public testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame in which `text` is drawn in the body face.
    static void frame_with(std::string_view text) {
        ImGui::NewFrame();
        ImGui::Begin("test");
        launcher::window::fonts::note_text(text);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::End();
        ImGui::Render();
    }

    static bool has(const ImFont* font, char32_t c) {
        return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
    }

    ImGuiContext* context_ = nullptr;
};

TEST_F(WindowFonts, GreekAndCommonSymbolsComeFromTheCompiledInFaces) {
    Lookup lookup;
    FontAtlas atlas(1.0f, lookup.find());
    const std::u32string wanted = U"★✓✔€№♥⇒∞";
    const ImFont* before = atlas.fonts().body;
    EXPECT_TRUE(has(before, U'Ω')) << "Greek is in the atlas from the start";
    EXPECT_TRUE(has(before, U'ж'));
    for (const char32_t c : wanted) EXPECT_FALSE(has(before, c)) << "U+" << std::hex << int(c);

    frame_with("Ωμέγα ★ ✓ ✔ € № ♥ ⇒ ∞");
    int uploads = 0;
    ASSERT_TRUE(atlas.update([&] { ++uploads; }));
    EXPECT_EQ(uploads, 1);
    const ImFont* body = atlas.fonts().body;
    for (const char32_t c : wanted) EXPECT_TRUE(has(body, c)) << "U+" << std::hex << int(c);
    EXPECT_TRUE(lookup.asked.empty()) << "no system font was needed";
    EXPECT_TRUE(atlas.system_faces().empty());
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);

    // Drawn again, nothing is missing any more.
    frame_with("Ωμέγα ★ ✓ ✔ € № ♥ ⇒ ∞");
    EXPECT_FALSE(atlas.update([&] { ++uploads; }));
    EXPECT_EQ(uploads, 1);
}

TEST_F(WindowFonts, EachFaceGrowsByWhatIsDrawnInIt) {
    Lookup lookup;
    FontAtlas atlas(1.25f, lookup.find());
    ImGui::NewFrame();
    ImGui::PushFont(atlas.fonts().italic);
    launcher::window::fonts::note_text("✓ done");
    ImGui::PopFont();
    ImGui::Render();
    ASSERT_TRUE(atlas.update({}));
    EXPECT_TRUE(has(atlas.fonts().italic, U'✓'));
    EXPECT_FALSE(has(atlas.fonts().body, U'✓'));
    EXPECT_FALSE(has(atlas.fonts().large, U'✓'));
}

TEST_F(WindowFonts, ACharacterNoFaceHasIsLookedForOnce) {
    test_support::TempDir dir;
    // A file that is no font, and one cut short; the lookup names both.
    test_support::write_file(dir / "broken.ttf", "not a font at all");
    test_support::write_file(dir / "short.ttf", launcher::resources::DejaVuSans_subset_ttf().substr(0, 200));
    Lookup lookup{{dir / "broken.ttf", dir / "short.ttf", dir / "missing.ttf"}, {}};
    FontAtlas atlas(1.0f, lookup.find());
    // A character of the last private use plane, which no face draws.
    const std::string text = "\xF4\x8F\xBF\xBD";
    frame_with(text);
    EXPECT_FALSE(atlas.update({}));
    ASSERT_EQ(lookup.asked, std::vector<char32_t>{U'\U0010FFFD'});
    frame_with(text);
    EXPECT_FALSE(atlas.update({}));
    EXPECT_EQ(lookup.asked.size(), 1u) << "the character is not looked for again";
}

// A system face that the rasteriser could not read safely is skipped for the next
// one; the window goes on and draws the character from that one.
TEST_F(WindowFonts, AMalformedSystemFaceIsSkippedForTheNextOne) {
    using Change = std::function<void(TestFace&)>;
    const std::pair<std::string, Change> cases[] = {
        {"a second character map record far beyond the file",
         [](TestFace& f) {
             std::string& cmap = f.tables["cmap"];
             TestFace::set16(cmap, 2, 2);
             std::string record;
             TestFace::put16(record, 0);
             TestFace::put16(record, 3);
             TestFace::put32(record, 0x7FFFFFF0);
             cmap.insert(12, record);
             TestFace::set16(cmap, 10, 20);
         }},
        {"more character map records than the table holds",
         [](TestFace& f) { TestFace::set16(f.tables["cmap"], 2, 0xFFFF); }},
        {"search fields that lead past the segments",
         [](TestFace& f) { TestFace::set16(f.tables["cmap"], 24, 0xFFFE); }},
        {"segments out of order", [](TestFace& f) { TestFace::set16(f.tables["cmap"], 26, 0xFFFF); }},
        {"a glyph range offset past the map",
         [](TestFace& f) { TestFace::set16(f.tables["cmap"], 12 + 28, 0x4000); }},
        {"a glyph that ends past its table",
         [](TestFace& f) { TestFace::set16(f.tables["loca"], 4, 0x7000); }},
        {"a glyph that starts after it ends", [](TestFace& f) { TestFace::set16(f.tables["loca"], 2, 30); }},
        {"a glyph made of itself",
         [](TestFace& f) {
             std::string& glyf = f.tables["glyf"];
             TestFace::set16(glyf, 0, 0xFFFF);
             TestFace::set16(glyf, 10, 0x0002);
             TestFace::set16(glyf, 12, 1);
         }},
        {"instructions longer than the glyph",
         [](TestFace& f) { TestFace::set16(f.tables["glyf"], 12, 0x7FFF); }},
        {"metrics cut short",
         [](TestFace& f) {
             TestFace::set16(f.tables["hhea"], 34, 1);
             f.tables["hmtx"].resize(4);
         }},
        {"no metrics", [](TestFace& f) { TestFace::set16(f.tables["hhea"], 34, 0); }},
        {"a header cut short", [](TestFace& f) { f.tables["head"].resize(40); }},
        {"no units per em", [](TestFace& f) { TestFace::set16(f.tables["head"], 18, 0); }},
        {"CFF outlines that are TrueType ones",
         [](TestFace& f) {
             f.tables["CFF "] = std::move(f.tables["glyf"]);
             f.tables.erase("glyf");
         }},
        {"CFF glyphs far beyond the table",
         [](TestFace& f) {
             f.use_cff();
             TestFace::set16(f.tables["CFF "], 16, 0x0010);
         }},
        {"a CFF index that runs past the table",
         [](TestFace& f) {
             f.use_cff();
             f.tables["CFF "][30] = '\x7F';
         }},
        {"a CFF header longer than the table",
         [](TestFace& f) {
             f.use_cff();
             f.tables["CFF "][2] = '\xF0';
         }},
        // Values the rasteriser reads safely but cannot draw with.
        {"a glyph box whose left edge lies a little right of its right edge",
         [](TestFace& f) { f.set_box(540, 0, 500, 700); }},
        {"a glyph box whose bottom lies above its top", [](TestFace& f) { f.set_box(100, 800, 500, 700); }},
        {"a glyph box over the whole coordinate range",
         [](TestFace& f) { f.set_box(100, -32768, 500, 32767); }},
        {"a face one unit high with glyphs of two thousand",
         [](TestFace& f) {
             f.set_line(1, 0);
             f.set_box(100, 0, 230, 2000);
         }},
        {"a glyph of 256 copies of a 32,000-point outline",
         [](TestFace& f) {
             const std::uint32_t part = f.add_glyph(TestFace::points_outline(32000));
             f.map_to(f.add_glyph(TestFace::composite_outline(256, part)));
         }},
        {"CFF outlines in a face one unit high",
         [](TestFace& f) {
             f.use_cff();
             f.set_line(1, 0);
         }},
        {"CFF subroutines that call each other over and over",
         [](TestFace& f) {
             // Each of eight calls the next seven times; the ninth returns at once.
             std::vector<std::string> subroutines;
             for (int k = 0; k < 8; ++k) {
                 std::string calls;
                 for (int i = 0; i < 7; ++i) calls += {static_cast<char>(k + 1 - 107 + 139), '\x1D'};
                 subroutines.push_back(calls + '\x0B');
             }
             subroutines.emplace_back("\x0B");
             f.use_cff(subroutines,
                       std::string{static_cast<char>(-107 + 139), '\x1D'} + TestFace::cff_square());
         }},
    };
    test_support::TempDir dir;
    test_support::write_file(dir / "sound.ttf", TestFace().bytes());
    for (const auto& [what, change] : cases) {
        TestFace face;
        change(face);
        test_support::write_file(dir / "bad.ttf", face.bytes());
        Lookup lookup{{dir / "bad.ttf", dir / "sound.ttf"}, {}};
        FontAtlas atlas(1.0f, lookup.find());
        frame_with("Ա");
        EXPECT_TRUE(atlas.update({})) << what;
        EXPECT_TRUE(has(atlas.fonts().body, ayb)) << what;
        EXPECT_EQ(atlas.system_faces(), std::vector<fs::path>{dir / "sound.ttf"}) << what;
    }
    // The sound faces are taken, with either kind of outline, and one whose glyph
    // has many points in one outline.
    TestFace cff;
    cff.use_cff();
    test_support::write_file(dir / "sound.otf", cff.bytes());
    TestFace detailed;
    detailed.map_to(detailed.add_glyph(TestFace::points_outline(32000)));
    test_support::write_file(dir / "detailed.ttf", detailed.bytes());
    for (const char* name : {"sound.ttf", "sound.otf", "detailed.ttf"}) {
        Lookup lookup{{dir / name}, {}};
        FontAtlas atlas(1.0f, lookup.find());
        frame_with("Ա");
        EXPECT_TRUE(atlas.update({})) << name;
        EXPECT_TRUE(has(atlas.fonts().body, ayb)) << name;
    }
}

// A face that passes the checks but whose glyph would make the atlas larger than
// the graphics system's texture limit is passed over for the next face; where the
// limit is higher, the same face is taken. The atlas stays within the limit.
TEST_F(WindowFonts, AFaceThatWouldOutgrowTheTextureLimitIsPassedOver) {
    test_support::TempDir dir;
    TestFace large;
    large.set_box(-15000, -15000, 15000, 15000);
    test_support::write_file(dir / "large.ttf", large.bytes());
    test_support::write_file(dir / "sound.ttf", TestFace().bytes());
    for (const auto& [limit, taken] :
         {std::pair{1024, "sound.ttf"},
          std::pair{launcher::window::fonts::headless_texture_size, "large.ttf"}}) {
        Lookup lookup{{dir / "large.ttf", dir / "sound.ttf"}, {}};
        FontAtlas atlas(1.0f, lookup.find(), limit);
        frame_with("Ա");
        ASSERT_TRUE(atlas.update({})) << limit;
        EXPECT_TRUE(has(atlas.fonts().body, ayb)) << limit;
        EXPECT_EQ(atlas.system_faces(), std::vector<fs::path>{dir / taken}) << limit;
        const ImFontAtlas& built = *ImGui::GetIO().Fonts;
        EXPECT_LE(built.TexWidth, limit);
        EXPECT_LE(built.TexHeight, limit);
    }
}

// Faces with a few bytes changed anywhere: each is used or skipped, and the window
// draws the character in either case.
TEST_F(WindowFonts, FuzzedSystemFacesNeverStopTheWindow) {
    test_support::TempDir dir;
    const std::string sound = TestFace().bytes();
    test_support::write_file(dir / "sound.ttf", sound);
    TestFace cff;
    cff.use_cff();
    const std::string sound_cff = cff.bytes();
    std::mt19937 random(39);
    for (int round = 0; round < 60; ++round) {
        // TrueType and CFF outlines by turns.
        std::string face = round % 2 == 0 ? sound : sound_cff;
        const int changes = 1 + round % 4;
        for (int k = 0; k < changes; ++k) {
            const auto at = std::uniform_int_distribution<std::size_t>(0, face.size() - 1)(random);
            face[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        }
        test_support::write_file(dir / "fuzzed.ttf", face);
        Lookup lookup{{dir / "fuzzed.ttf", dir / "sound.ttf"}, {}};
        FontAtlas atlas(1.0f, lookup.find());
        frame_with("Ա");
        EXPECT_TRUE(atlas.update({})) << "round " << round;
        EXPECT_TRUE(has(atlas.fonts().body, ayb)) << "round " << round;
    }
}

TEST_F(WindowFonts, AChineseNameIsDrawnFromASystemFont) {
    const char32_t zhong = U'中';
    if (platform::font_files_for(zhong).empty()) GTEST_SKIP() << "this system has no font for Chinese";
    FontAtlas atlas(1.0f, platform::font_files_for);
    frame_with("Сервер 中文 ★");
    const bool grown = atlas.update({});
#ifdef _WIN32
    // The faces named for it there are the ones Windows installs; another system
    // (Wine) may have none of them.
    if (!grown) GTEST_SKIP() << "no font of the system's font folder has it";
#endif
    ASSERT_TRUE(grown);
    const ImFont* body = atlas.fonts().body;
    EXPECT_TRUE(has(body, zhong));
    EXPECT_TRUE(has(body, U'文'));
    EXPECT_TRUE(has(body, U'★'));
    ASSERT_EQ(atlas.system_faces().size(), 1u) << "one face serves both characters";
    EXPECT_TRUE(fs::is_regular_file(atlas.system_faces().front()));
    EXPECT_FALSE(has(atlas.fonts().large, zhong)) << "only the face that drew it grows";
}

// The folders the system keeps its fonts in.
std::vector<fs::path> font_folders() {
#ifdef _WIN32
    const char* windows = std::getenv("WINDIR");
    return windows != nullptr ? std::vector<fs::path>{fs::path(windows) / "Fonts"} : std::vector<fs::path>{};
#else
    std::vector<fs::path> folders{"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(fs::path(home) / ".local/share/fonts");
        folders.push_back(fs::path(home) / ".fonts");
    }
    return folders;
#endif
}

// Every face of the compiled-in fonts and of the system's own font files that the
// face checks take passes the glyph checks with every glyph it has.
TEST(FontChecks, RealFacesPassWithEveryGlyph) {
    namespace check = launcher::window::font_check;
    std::vector<std::pair<std::string, std::string>> files{
        {"compiled-in DejaVu Sans", std::string(launcher::resources::DejaVuSans_subset_ttf())},
        {"compiled-in DejaVu Sans Oblique",
         std::string(launcher::resources::DejaVuSans_Oblique_subset_ttf())},
        {"compiled-in Symbola", std::string(launcher::resources::Symbola_subset_ttf())}};
    for (const fs::path& folder : font_folders()) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        for (auto it = fs::recursive_directory_iterator(folder, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::string extension = it->path().extension().string();
            for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (extension != ".ttf" && extension != ".otf" && extension != ".ttc") continue;
            if (files.size() > 2000) break;
            files.emplace_back(shared::paths::utf8_text(it->path()), test_support::read_file(it->path()));
        }
    }
    int checked = 0;
    for (const auto& [name, bytes] : files) {
        std::vector<std::size_t> faces{0};
        const auto u32 = [&bytes](std::size_t at) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
            return v;
        };
        if (bytes.size() >= 12 && bytes.compare(0, 4, "ttcf") == 0) {
            faces.clear();
            for (std::uint32_t i = 0; i < u32(8) && 16 + 4 * std::size_t{i} <= bytes.size(); ++i) {
                faces.push_back(u32(12 + 4 * std::size_t{i}));
            }
        }
        for (const std::size_t offset : faces) {
            const auto face = check::check_face(bytes, offset);
            // Faces the rasteriser cannot read at all (bitmap or variable ones) are
            // refused as a whole, as before.
            if (!face) continue;
            ++checked;
            std::uint32_t refused = 0;
            std::uint32_t first = 0;
            for (std::uint32_t glyph = 0; glyph < face->glyph_count; ++glyph) {
                if (check::glyph_is_sound(bytes, *face, glyph)) continue;
                if (refused++ == 0) first = glyph;
            }
            EXPECT_EQ(refused, 0u) << name << " face at " << offset << ": glyph " << first << " and "
                                   << (refused - 1) << " more of " << face->glyph_count;
        }
    }
    EXPECT_GE(checked, 3);
}

}  // namespace
