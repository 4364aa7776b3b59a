/*
 * Drives UnifiedApp one frame at a time against a recording UI and a recording GUI context,
 * checking which of its two modes it is in and what it draws. In updater mode it shows only the
 * update screen until the updater's `stay` flag is cleared. The next frame then switches to
 * launcher mode. In that switch frame it sends the window commands once and draws no launcher
 * content, and the frame after draws the launcher card. The tests also cover how the clear colour
 * depends on the mode and when closing calls the exit callback.
 */
#include "app/unified_app.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/recording_ui.hpp"
#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace gc = launcher::app::gui_context;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using launcher::app::unified_app::UnifiedApp;

class UnifiedAppTest : public testing::Test {
protected:
    void SetUp() override { shared::logs::init_logging(dir_ / "launcher.log"); }

    // `updater_mode` chooses the starting mode and `auto_launch` is handed on to the launcher's
    // launch state. The exit callback only records each status into `exits_`, so no test ends the
    // process.
    std::unique_ptr<UnifiedApp> make(bool updater_mode, bool auto_launch = false) {
        launcher::config::runtime_config::Config config;
        return std::make_unique<UnifiedApp>(context_, config, auto_launch, updater_mode,
                                            launcher::app::services::Services{},
                                            [this](int status) { exits_.push_back(status); });
    }

    // One frame; answers whether the launcher's panels were drawn.
    bool frame(UnifiedApp& app) {
        // Starts a new recorded frame, so the search for `top_panel` below looks at what this one
        // update drew.
        ui_.begin_frame();
        app.update(ui_);
        return ui_.find(ItemKind::Panel, "top_panel") != nullptr;
    }

    test_support::TempDir dir_;
    // Points the data home variable into the test folder for the fixture's lifetime, so anything
    // the app stores stays there.
    test_support::ScopedEnv data_home_{test_support::data_home_variable, (dir_ / "data").string()};
    std::shared_ptr<gc::RecordingGuiContext> context_ = std::make_shared<gc::RecordingGuiContext>();
    RecordingUi ui_;
    std::vector<int> exits_;
};

TEST_F(UnifiedAppTest, UpdaterModeDrawsTheUpdateScreenUntilItLetsGo) {
    auto app = make(true);
    EXPECT_FALSE(app->launcher_mode());
    EXPECT_EQ(app->launcher(), nullptr);
    EXPECT_FALSE(frame(*app));
    const auto* panel = ui_.find(ItemKind::Panel, "central");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame, launcher::app::unified_app::updater_panel);
    EXPECT_NE(ui_.find(ItemKind::CenteredColumn, ""), nullptr);
    EXPECT_TRUE(context_->take_commands().empty());

    // In updater mode the given colour is not passed through: red comes back as 8/255 and alpha as
    // 180/255, a see-through backdrop.
    const auto clear = app->clear_color(launcher::app::ui::rgb(27, 27, 27));
    EXPECT_FLOAT_EQ(clear[0], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(clear[3], 180.0f / 255.0f);
}

TEST_F(UnifiedAppTest, TheSwitchResizesRetitlesAndKeepsTheCentre) {
    // The rectangle is x 400, y 300, width 300, height 150. Its centre (550, 375) is kept for the
    // 670×450 launcher window, giving 550 − 335 = 215 and 375 − 225 = 150 as the new position.
    context_->set_outer_rect(gc::OuterRect{400, 300, 300, 150});
    auto app = make(true, /*auto_launch=*/true);
    frame(*app);
    // Clearing `stay` lets the updater go, so the next frame is the switch frame.
    app->updater()->stay = false;

    // The switch frame draws no launcher content.
    EXPECT_FALSE(frame(*app));
    EXPECT_TRUE(app->launcher_mode());
    EXPECT_EQ(app->updater(), nullptr);
    ASSERT_NE(app->launcher(), nullptr);
    EXPECT_TRUE(app->launcher()->launch_state.auto_launch);
    const std::vector<gc::WindowCommand> expected{gc::SetOuterPosition{215, 150}, gc::SetInnerSize{670, 450},
                                                  gc::SetResizable{false}, gc::SetTitle{"Almaroq Launcher"}};
    EXPECT_EQ(context_->take_commands(), expected);

    EXPECT_TRUE(frame(*app));
    const auto* card = ui_.find(ItemKind::Panel, "central");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->frame, launcher::app::unified_app::launcher_card);
    // The window commands are sent in the switch frame only, never again in later frames.
    EXPECT_TRUE(context_->take_commands().empty());  // one way, once
}

// With no outer rectangle known, no position is sent, leaving three commands with the new size
// first.
TEST_F(UnifiedAppTest, WithoutAnOuterRectangleTheWindowIsNotMoved) {
    auto app = make(true);
    app->updater()->stay = false;
    frame(*app);
    const auto commands = context_->take_commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], gc::WindowCommand(gc::SetInnerSize{670, 450}));
}

TEST_F(UnifiedAppTest, ADevelopmentRunStartsInLauncherModeAndStaysResizable) {
    auto app = make(false);
    EXPECT_TRUE(app->launcher_mode());
    ASSERT_NE(app->launcher(), nullptr);
    EXPECT_FALSE(app->launcher()->launch_state.auto_launch);
    EXPECT_TRUE(frame(*app));
    EXPECT_TRUE(context_->take_commands().empty());
    // In launcher mode the colour is passed through unchanged and fully opaque.
    const auto clear = app->clear_color(launcher::app::ui::rgb(27, 27, 27));
    EXPECT_FLOAT_EQ(clear[0], 27.0f / 255.0f);
    EXPECT_FLOAT_EQ(clear[3], 1.0f);
}

// Only the updater's `on_exit` calls the exit callback, with status 0. The launcher's leaves it
// uncalled.
TEST_F(UnifiedAppTest, ClosingEndsTheProcessOnlyInUpdaterMode) {
    auto updater = make(true);
    updater->on_exit();
    EXPECT_EQ(exits_, std::vector<int>{0});

    exits_.clear();
    auto launcher_app = make(false);
    launcher_app->on_exit();
    EXPECT_TRUE(exits_.empty());
}

}  // namespace
