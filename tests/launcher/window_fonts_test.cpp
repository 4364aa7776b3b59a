// The window's font atlas in a headless Dear ImGui context (built, never drawn):
// characters a text needs are drawn into it from the compiled-in faces, and else
// from a system font that has them.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/system_fonts.hpp"
#include "support/temp_dir.hpp"
#include "window/fonts.hpp"

namespace launcher::resources {
std::string_view DejaVuSans_subset_ttf();
}  // namespace launcher::resources

namespace {

namespace fs = std::filesystem;
using launcher::window::fonts::FontAtlas;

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

}  // namespace
