// The window's Ui over a headless Dear ImGui context: every screen of the scene
// program drawn through it with a synthetic pointer and keyboard, at the content
// scales of the usual screens, in both languages.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/gui_context.hpp"
#include "auth/account_store.hpp"
#include "config/runtime_config.hpp"
#include "scenes/scenes.hpp"
#include "support/counting_gui_context.hpp"
#include "support/imgui/headless_imgui.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/app_dirs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::imgui::Draw;
using test_support::imgui::DrawnControl;
using test_support::imgui::HeadlessImGui;
using Kind = DrawnControl::Kind;

constexpr const char* INSTANCE = "Survival 1.20.1";

// The settings as the file in the application data directory holds them.
launcher::config::runtime_config::Config stored_config() {
    return launcher::config::runtime_config::read_config(launcher::utils::checked::app_data_dir().value()).value();
}

// Settings, accounts and scene data below a folder of the test's own; no secret
// service, so that the account store answers at once.
class ImGuiUiTest : public ::testing::Test {
protected:
    std::unique_ptr<scenes::Scene> make_scene(const std::string& name, shared::Language language) {
        const fs::path data = home_.path() / ("scene_" + std::to_string(++scenes_));
        fs::create_directories(data);
        return std::make_unique<scenes::Scene>(context_, name, language, data);
    }
    static Draw drawing(scenes::Scene& scene) {
        return [&scene](launcher::app::ui::Ui& ui) { scene.update(ui); };
    }
    // Frames, 10 ms apart, until the scene's game runs; the scene starts it once the
    // Java check has answered.
    static void until_running(HeadlessImGui& gui, scenes::Scene& scene) {
        for (int i = 0; i < 3000; ++i) {
            gui.frame(drawing(scene));
            if (std::holds_alternative<launcher::app::launch_state::GameRunning>(scene.app().launch_state.status)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the game of the running scene never started";
    }
    // Enough frames for the scene to settle: windows measured and shown, rows
    // measured and centred, form fields lined up.
    static void settle(HeadlessImGui& gui, scenes::Scene& scene, const std::string& name) {
        if (name == "running") until_running(gui, scene);
        gui.frames(6, drawing(scene));
    }

    test_support::TempDir home_;
    test_support::ScopedEnv data_home_{test_support::data_home_variable, (home_.path() / "home").string()};
    test_support::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent")};
    std::shared_ptr<test_support::CountingGuiContext> context_ = test_support::counting_gui_context();
    int scenes_ = 0;
};

// The scenes drawn here: every one, "running" too, whose game the scene kills and
// whose worker runtime then stops the game watch.
std::vector<std::string> drawn_scenes() { return scenes::scene_names(); }

TEST_F(ImGuiUiTest, TwoControlsOfOneWindowWithOneIdentifierAreReported) {
    HeadlessImGui gui(1.0F);
    const Draw draw = [](launcher::app::ui::Ui& ui) {
        ui.begin_central_panel({});
        (void)ui.button("+", {});
        (void)ui.button("+", {});
        (void)ui.button("+", {.id = "other"});
        ui.end_central_panel();
    };
    gui.frame(draw);
    ASSERT_EQ(gui.ui().id_conflicts().size(), 1U);
    EXPECT_NE(gui.ui().id_conflicts()[0].find("+ and +"), std::string::npos) << gui.ui().id_conflicts()[0];
}

TEST_F(ImGuiUiTest, NoScreenHasTwoControlsOfOneWindowWithOneIdentifier) {
    for (const std::string& name : drawn_scenes()) {
        for (const shared::Language language : {shared::Language::English, shared::Language::Russian}) {
            SCOPED_TRACE(name);
            HeadlessImGui gui(1.0F);
            auto scene = make_scene(name, language);
            settle(gui, *scene, name);
            EXPECT_GT(gui.ui().controls().size(), 3U);
            EXPECT_EQ(gui.ui().id_conflicts(), std::vector<std::string>{});
        }
    }
}

TEST_F(ImGuiUiTest, AccountPlusOpensAddAccountAndMinusRemovesTheAccount) {
    HeadlessImGui gui(1.0F);
    auto scene = make_scene("accounts", shared::Language::English);
    auto& app = scene->app();
    const Draw draw = drawing(*scene);
    // The selected account is checked first; its check's result would record it again.
    for (int i = 0; i < 2000; ++i) {
        gui.frame(draw);
        if (i > 3 && !app.auth_state.login_task) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app.auth_state.login_task.has_value());
    // The instance row has a "+" and a "-" of its own in the same panel.
    ASSERT_NE(gui.find(Kind::Button, "+###instance_add"), nullptr);

    ASSERT_TRUE(app.auth_state.accounts.find_account("offline", "Steve"));
    const DrawnControl* remove = gui.find(Kind::Button, "-###account_remove");
    ASSERT_NE(remove, nullptr);
    gui.click(*remove, draw);
    gui.frames(2, draw);
    EXPECT_FALSE(app.new_instance_state.delete_dialog_open);
    EXPECT_FALSE(app.auth_state.accounts.find_account("offline", "Steve"));
    EXPECT_FALSE(app.config.auth_profiles.contains(INSTANCE));
    launcher::auth::account_store::wait_for_background_saves();
    const auto stored = launcher::auth::account_store::load_account_store(app.config);
    EXPECT_FALSE(stored.find_account("offline", "Steve"));
    EXPECT_TRUE(stored.find_account("microsoft", "Steve"));

    // The "Add account" window opens over the row.
    const DrawnControl* add = gui.find(Kind::Button, "+###account_add");
    ASSERT_NE(add, nullptr);
    gui.click(*add, draw);
    gui.frames(2, draw);
    EXPECT_TRUE(app.auth_state.add_account_open);
    EXPECT_FALSE(app.new_instance_state.new_dialog_open);
    bool shown = false;
    for (const auto& window : gui.ui().drawn_windows()) shown = shown || window.name.starts_with("Add account###");
    EXPECT_TRUE(shown);
}

// The memory slider of the instance settings, its value box opened by `open`.
class MemorySlider : public ImGuiUiTest {
protected:
    void SetUp() override {
        scene_ = make_scene("memory", shared::Language::English);
        draw_ = drawing(*scene_);
        gui_.frames(6, draw_);
        ASSERT_EQ(scene_->app().config.xmx[INSTANCE], "4096M");
    }
    const DrawnControl* slider() const { return gui_.find(Kind::Slider, "##memory"); }
    const DrawnControl* value_box() const { return gui_.find(Kind::SliderValue, "##memory"); }

    // Draws until the value box has the keyboard: Dear ImGui hands it over within a
    // couple of frames.
    void wait_for_box() { gui_.frames(3, draw_); }

    // The rest of the window answers the pointer: the language list opens.
    void expect_window_answers() {
        const DrawnControl* language = gui_.find(Kind::Combo, "##language");
        ASSERT_NE(language, nullptr);
        gui_.click(*language, draw_);
        gui_.frames(2, draw_);
        EXPECT_NE(gui_.find(Kind::Selectable, "Русский"), nullptr);
    }

    HeadlessImGui gui_{1.25F};
    std::unique_ptr<scenes::Scene> scene_;
    Draw draw_;
};

TEST_F(MemorySlider, DoubleClickTypedSizeAndEnterSaveItAndTheWindowStillAnswers) {
    ASSERT_NE(slider(), nullptr);
    gui_.double_click(*slider(), draw_);
    wait_for_box();
    ASSERT_NE(value_box(), nullptr);
    EXPECT_EQ(slider(), nullptr);
    gui_.type("2G", draw_);
    gui_.press_key(ImGuiKey_Enter, draw_);
    EXPECT_EQ(scene_->app().config.xmx[INSTANCE], "2048M");
    EXPECT_EQ(stored_config().xmx[INSTANCE], "2048M");
    ASSERT_NE(slider(), nullptr);
    EXPECT_EQ(value_box(), nullptr);

    expect_window_answers();
}

// A double click three quarters along the slider: the box opens on the stored size,
// Escape gives that back, and nothing is saved on the way, whether the clicks reach
// Dear ImGui frame by frame or all four changes come before one frame. A single
// click still moves the slider, once the double-click time has passed without a
// second one.
TEST_F(MemorySlider, ADoubleClickThenEscapeSavesNothing) {
    const auto stored = [] { return stored_config().xmx[INSTANCE]; };
    // The file may not hold the size yet, or hold it from another save of the
    // settings: either way never a size the clicks chose.
    const auto expect_kept = [&] {
        EXPECT_EQ(scene_->app().config.xmx[INSTANCE], "4096M");
        const std::string on_disk = stored();
        EXPECT_TRUE(on_disk.empty() || on_disk == "4096M") << on_disk;
    };
    // Longer than the double-click time: the next click starts a count of its own.
    const auto pause = [&] { gui_.frames(30, draw_); };
    const auto open_then_escape = [&] {
        wait_for_box();
        ASSERT_NE(value_box(), nullptr);
        EXPECT_EQ(value_box()->text, "4096M");
        expect_kept();
        gui_.press_key(ImGuiKey_Escape, draw_);
        gui_.frames(2, draw_);
        ASSERT_NE(slider(), nullptr);
        EXPECT_EQ(slider()->text, "4096M");
        expect_kept();
    };
    {
        SCOPED_TRACE("frame by frame");
        gui_.click(*slider(), draw_, false, 0.75F);
        // The slider shows where the click put it, and holds it back.
        const std::string moved = slider()->text;
        EXPECT_NE(moved, "4096M");
        expect_kept();
        gui_.click(*slider(), draw_, false, 0.75F);
        open_then_escape();
    }
    pause();
    {
        SCOPED_TRACE("all at once");
        gui_.quick_double_click(*slider(), draw_, 0.75F);
        open_then_escape();
    }
    pause();
    {
        SCOPED_TRACE("a single click");
        gui_.click(*slider(), draw_, false, 0.75F);
        const std::string moved = slider()->text;
        pause();
        EXPECT_EQ(value_box(), nullptr);
        EXPECT_EQ(scene_->app().config.xmx[INSTANCE], moved);
        EXPECT_EQ(stored(), moved);
        EXPECT_FALSE(gui_.ui().held_click_due());
    }
    expect_window_answers();
}

// Escape and Enter tapped so fast that press and release both come before one frame:
// the box still ends, Escape keeping the stored size and Enter saving the typed one.
TEST_F(MemorySlider, AKeyTappedWithinOneFrameCounts) {
    const struct {
        const char* name;
        int key;
        const char* typed;
        const char* kept;
    } cases[] = {
        {"Escape", ImGuiKey_Escape, "8G", "4096M"},
        {"Enter", ImGuiKey_Enter, "2G", "2048M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(slider(), nullptr);
        gui_.double_click(*slider(), draw_);
        wait_for_box();
        ASSERT_NE(value_box(), nullptr);
        gui_.type(c.typed, draw_);
        gui_.quick_key_tap(c.key, draw_);
        gui_.frames(2, draw_);
        EXPECT_EQ(value_box(), nullptr);
        EXPECT_EQ(scene_->app().config.xmx[INSTANCE], c.kept);
        const std::string on_disk = stored_config().xmx[INSTANCE];
        EXPECT_TRUE(on_disk.empty() || on_disk == c.kept) << on_disk;
        // Longer than the double-click time: the next case starts a count of its own.
        gui_.frames(30, draw_);
    }
}

// The system allows 500 ms for a double click (Windows' own default): one whose
// second press comes 350 ms after the first opens the value box, and the first
// click saves nothing.
TEST_F(MemorySlider, ADoubleClickWithinTheSystemsTimeOpensTheBox) {
    launcher::window::imgui_ui::set_double_click_time(std::chrono::milliseconds(500));
    ASSERT_NE(slider(), nullptr);
    const DrawnControl at = *slider();
    // Press to press: the press frame's own release frame and the second click's
    // hover frame, the pause, then its press frame.
    const int gap = static_cast<int>(std::lround(0.350 / HeadlessImGui::seconds_per_frame));
    gui_.click(at, draw_, false, 0.75F);
    gui_.frames(gap - 3, draw_);
    EXPECT_EQ(scene_->app().config.xmx[INSTANCE], "4096M");
    gui_.click(at, draw_, false, 0.75F);
    wait_for_box();
    ASSERT_NE(value_box(), nullptr);
    EXPECT_EQ(value_box()->text, "4096M");
    EXPECT_EQ(scene_->app().config.xmx[INSTANCE], "4096M");
    const std::string on_disk = stored_config().xmx[INSTANCE];
    EXPECT_TRUE(on_disk.empty() || on_disk == "4096M") << on_disk;
}

// A click on the slider, then the window closed well within the double-click time:
// by its close control, or by the refresh, which empties the metadata and so closes
// it. The size the slider showed is saved.
TEST_F(MemorySlider, AClickHeldWhenTheWindowClosesIsSaved) {
    launcher::window::imgui_ui::set_double_click_time(std::chrono::milliseconds(500));
    // Each case clicks elsewhere along the slider, so that it saves a size of its own.
    const struct {
        const char* name;
        float along;
        std::function<void()> close;
    } cases[] = {
        {"close control", 0.75F, [&] { ASSERT_TRUE(gui_.click_close("instance_settings", draw_)); }},
        {"refresh", 0.25F,
         [&] {
             const DrawnControl* refresh = gui_.find(Kind::Button, "###refresh");
             ASSERT_NE(refresh, nullptr);
             gui_.click(*refresh, draw_);
         }},
    };
    auto& app = scene_->app();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!app.settings_state.is_open) {
            // The instance at hand again after the case before: the dialog is for it.
            for (int i = 0; i < 2000 && !app.metadata_state.metadata.contains(INSTANCE); ++i) {
                gui_.frame(draw_);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            app.config.xmx[INSTANCE] = "4096M";
            launcher::app::instance_settings_state::open_instance_settings(app.settings_state, INSTANCE, app.config);
            gui_.frames(6, draw_);
        }
        ASSERT_NE(slider(), nullptr);
        gui_.click(*slider(), draw_, false, c.along);
        const std::string moved = slider()->text;
        ASSERT_NE(moved, "4096M");
        EXPECT_EQ(app.config.xmx[INSTANCE], "4096M");
        c.close();
        gui_.frames(2, draw_);
        EXPECT_FALSE(app.settings_state.is_open);
        EXPECT_EQ(slider(), nullptr);
        EXPECT_EQ(app.config.xmx[INSTANCE], moved);
        EXPECT_EQ(stored_config().xmx[INSTANCE], moved);
        EXPECT_FALSE(gui_.ui().held_click_due());
    }
}

TEST_F(MemorySlider, CtrlClickOpensTheBoxAndEscapeKeepsTheSize) {
    ASSERT_NE(slider(), nullptr);
    gui_.click(*slider(), draw_, /*ctrl=*/true);
    wait_for_box();
    ASSERT_NE(value_box(), nullptr);
    gui_.type("8G", draw_);
    gui_.press_key(ImGuiKey_Escape, draw_);
    gui_.frames(2, draw_);
    EXPECT_EQ(scene_->app().config.xmx[INSTANCE], "4096M");
    ASSERT_NE(slider(), nullptr);
    EXPECT_EQ(value_box(), nullptr);
    expect_window_answers();
}

TEST_F(MemorySlider, AClickElsewhereEndsTheBoxAndReachesThatControl) {
    gui_.double_click(*slider(), draw_);
    wait_for_box();
    ASSERT_NE(value_box(), nullptr);
    gui_.type("1024M", draw_);
    const DrawnControl* refresh = gui_.find(Kind::Button, "###refresh");
    ASSERT_NE(refresh, nullptr);
    gui_.click(*refresh, draw_);
    // The refresh empties the metadata cache, which closes the instance settings.
    EXPECT_TRUE(scene_->app().metadata_state.metadata.empty());
    gui_.frames(2, draw_);
    EXPECT_EQ(value_box(), nullptr);
    EXPECT_EQ(scene_->app().config.xmx[INSTANCE], "1024M");
}

TEST_F(ImGuiUiTest, EscapeClosesAnOpenList) {
    HeadlessImGui gui(1.0F);
    auto scene = make_scene("launch", shared::Language::English);
    const Draw draw = drawing(*scene);
    gui.frames(4, draw);
    const DrawnControl* language = gui.find(Kind::Combo, "##language");
    ASSERT_NE(language, nullptr);
    gui.click(*language, draw);
    gui.frames(2, draw);
    ASSERT_NE(gui.find(Kind::Selectable, "Русский"), nullptr);
    gui.press_key(ImGuiKey_Escape, draw);
    gui.frames(2, draw);
    EXPECT_EQ(gui.find(Kind::Selectable, "Русский"), nullptr);
    EXPECT_EQ(scene->app().config.lang, shared::Language::English);
}

// What one screen looks like at one scale: every control inside its window, every
// window inside the main one, no two controls of a window on top of each other, and
// no face shortened that would fit.
void expect_fits(const HeadlessImGui& gui) {
    // Dear ImGui rounds window sizes to whole pixels: a fraction of one is no cut.
    constexpr float slack = 1.0F;
    const auto& controls = gui.ui().controls();
    for (const auto& window : gui.ui().drawn_windows()) {
        EXPECT_LE(window.right, gui.width() + slack) << window.name << " runs past the main window";
        EXPECT_GE(window.left, -slack) << window.name;
        EXPECT_FALSE(window.scrolls) << window.name << " shows a scroll bar";
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DrawnControl& c = controls[i];
        EXPECT_LE(c.right, c.window_right + slack) << c.label << " runs past the edge of " << c.window;
        if (c.kind == Kind::Combo && c.face != c.text) {
            EXPECT_GT(c.face_width, c.face_room) << c.label << " shortened to " << c.face << " though it fits";
        }
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const DrawnControl& d = controls[j];
            if (c.window != d.window) continue;
            const bool apart = c.right <= d.left + slack || d.right <= c.left + slack || c.bottom <= d.top + slack ||
                               d.bottom <= c.top + slack;
            EXPECT_TRUE(apart) << c.label << " and " << d.label << " overlap in " << c.window;
        }
    }
}

TEST_F(ImGuiUiTest, EveryScreenFitsAtEveryScaleInBothLanguages) {
    for (const float scale : {1.0F, 1.25F, 1.5F}) {
        for (const shared::Language language : {shared::Language::English, shared::Language::Russian}) {
            for (const std::string& name : drawn_scenes()) {
                SCOPED_TRACE(name + (language == shared::Language::Russian ? " ru " : " en ") + std::to_string(scale));
                HeadlessImGui gui(scale);
                auto scene = make_scene(name, language);
                settle(gui, *scene, name);
                expect_fits(gui);
                // The faces that once were cut: the language's and the instance's.
                for (const char* box : {"##language", "##instance_selector"}) {
                    const DrawnControl* combo = gui.find(Kind::Combo, box);
                    ASSERT_NE(combo, nullptr) << box;
                    EXPECT_EQ(combo->face, combo->text) << box;
                }
            }
        }
    }
}

}  // namespace
