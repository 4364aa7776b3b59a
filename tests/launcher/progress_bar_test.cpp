/*
 * Tests a progress bar that keeps counts and a total, and asks its GUI context to repaint at most
 * once per 10 ms, measured on a clock the bar is given. snapshot exposes the state that
 * progress_caption turns into "current / total" text, and progress_bar_ui draws that state through
 * a Ui. The fixture pairs a RecordingGuiContext, which counts repaint requests, with a hand-moved
 * time point, so each timing case is exact.
 */
#include "app/progress_bar.hpp"

#include <chrono>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "app/gui_context.hpp"
#include "app/recording_ui.hpp"

namespace {

using launcher::app::gui_context::RecordingGuiContext;
using launcher::app::progress_bar::ProgressBar;
using launcher::app::progress_bar::ProgressBarState;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using namespace std::chrono_literals;

// A bar on a clock the test moves by hand.
struct Fixture {
    std::shared_ptr<RecordingGuiContext> context = std::make_shared<RecordingGuiContext>();
    std::chrono::steady_clock::time_point now{};
    // The clock lambda captures this, so a Fixture must stay where it was built; a copy would
    // still read the original's now.
    ProgressBar bar{context, [this] { return now; }};
};

// The throttle starts from the clock's zero. At 5 ms even 1000 increments request nothing, at 11
// ms one repaint goes out, and at 21 ms (exactly 10 ms later) the gap is not yet enough; it must
// be strictly longer, so 22 ms repaints again.
TEST(ProgressBar, RepaintsAtMostOncePerTenMilliseconds) {
    Fixture f;
    f.now += 5ms;
    for (int i = 0; i < 1000; ++i) f.bar.inc(1);
    EXPECT_EQ(f.context->repaints(), 0u);

    f.now += 6ms;  // 11 ms after the start
    f.bar.inc(1);
    EXPECT_EQ(f.context->repaints(), 1u);

    f.now += 10ms;  // exactly 10 ms after that repaint: not yet
    f.bar.set_total(5);
    EXPECT_EQ(f.context->repaints(), 1u);
    f.now += 1ms;
    f.bar.reset();
    EXPECT_EQ(f.context->repaints(), 2u);

    // A clock that goes back counts as no time passed.
    f.now -= 50ms;
    f.bar.inc(1);
    EXPECT_EQ(f.context->repaints(), 2u);
}

// finish repaints even right after a repaint, so the final state is always drawn; message and unit
// changes never repaint, even 20 ms later.
TEST(ProgressBar, FinishAlwaysRepaintsAndMessagesNever) {
    Fixture f;
    f.now += 20ms;
    f.bar.inc(1);
    ASSERT_EQ(f.context->repaints(), 1u);
    f.bar.finish();
    EXPECT_EQ(f.context->repaints(), 2u);
    EXPECT_TRUE(f.bar.snapshot().done);

    f.now += 20ms;
    f.bar.set_message(shared::LangMessage::DownloadingJava());
    f.bar.set_unit_label(std::pair<std::string, std::uint64_t>{"MB", 1});
    EXPECT_EQ(f.context->repaints(), 2u);
}

// set_total starts afresh: current goes back to 0 and done is cleared, even after finish.
TEST(ProgressBar, SetTotalStartsANewPhase) {
    Fixture f;
    f.bar.inc(7);
    f.bar.finish();
    f.bar.set_total(100);
    const ProgressBarState state = f.bar.snapshot();
    EXPECT_EQ(state.current, 0u);
    EXPECT_EQ(state.total, 100u);
    EXPECT_FALSE(state.done);
}

TEST(ProgressBar, Captions) {
    struct Case {
        std::uint64_t current;
        std::uint64_t total;
        std::optional<std::pair<std::string, std::uint64_t>> unit;
        const char* caption;
    };
    // Without a unit the counts print as integers. With a unit both are divided by its divisor and
    // shown to two places: 1572864/1048576 = 1.50 and 77856768/1048576 = 74.25, then the label.
    const Case cases[] = {
        {0, 0, std::nullopt, "0 / 0"},
        {12, 340, std::nullopt, "12 / 340"},
        {1572864, 77856768, std::pair<std::string, std::uint64_t>{"MB", 1048576}, "1.50 / 74.25 MB"},
        {0, 0, std::pair<std::string, std::uint64_t>{"MB", 1048576}, "0.00 / 0.00 MB"},
    };
    for (const Case& c : cases) {
        ProgressBarState state;
        state.current = c.current;
        state.total = c.total;
        state.unit = c.unit;
        EXPECT_EQ(launcher::app::progress_bar::progress_caption(state), c.caption);
    }
}

TEST(ProgressBar, WidgetDrawsTheMessageAndTheFill) {
    Fixture f;
    RecordingUi ui;

    // begin_frame clears what the previous frame recorded, so items() holds this frame's drawing
    // only.
    ui.begin_frame();
    launcher::app::progress_bar::progress_bar_ui(f.bar, ui, shared::Language::English);
    ASSERT_EQ(ui.items().size(), 1u);  // no message line on a new bar
    EXPECT_EQ(ui.items()[0].text, "0 / 0");
    EXPECT_TRUE(std::isnan(ui.items()[0].number));  // drawn at the least fill

    f.bar.set_message(shared::LangMessage::DownloadingJava());
    f.bar.set_total(4);
    // The fill is capped at 1.0 while the caption still shows the real 9 / 4; the message is drawn
    // as a label in the chosen language.
    f.bar.inc(9);  // more than the total fills the bar, the caption says what it is
    ui.begin_frame();
    launcher::app::progress_bar::progress_bar_ui(f.bar, ui, shared::Language::English);
    EXPECT_EQ(ui.texts(ItemKind::Label), std::vector<std::string>{"Downloading Java..."});
    const auto* bar = ui.find(ItemKind::ProgressBar, "9 / 4");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->number, 1.0);
}

// Counts are unsigned 64-bit and wrap: UINT64_MAX + 2 = 1 modulo 2^64.
TEST(ProgressBar, CountsWrapWithoutAnError) {
    Fixture f;
    f.bar.inc(UINT64_MAX);
    f.bar.inc(2);
    EXPECT_EQ(f.bar.snapshot().current, 1u);
}

}  // namespace
