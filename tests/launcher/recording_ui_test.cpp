/*
 * Tests RecordingUi, a Ui implementation that records each item a frame draws and replays scripted
 * input. Clicks, typed text and slider text are queued before a frame and consumed by the first
 * matching control drawn after begin_frame. Each recorded item keeps its kind, text, id, parent,
 * depth, colour, value and number. Screens are driven through a ui::Ui reference so the
 * interface's default options apply.
 */
#include "app/recording_ui.hpp"

#include <gtest/gtest.h>

namespace {

using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
namespace ui = launcher::app::ui;

// A queued click waits through frames where the button is disabled and is spent on the first
// enabled draw. Any later draw, in the same frame or the next, returns false.
TEST(RecordingUi, AScriptedClickWaitsForAnEnabledControlAndIsUsedOnce) {
    RecordingUi r;
    ui::Ui& u = r;  // screens draw through the interface, with its defaults
    r.click("Retry");
    r.begin_frame();
    EXPECT_FALSE(u.button("Retry", ui::ButtonOptions{.enabled = false}));
    EXPECT_EQ(r.pending_actions(), 1u);
    r.begin_frame();
    EXPECT_TRUE(u.button("Retry"));
    EXPECT_FALSE(u.button("Retry"));  // used up
    r.begin_frame();
    EXPECT_FALSE(u.button("Retry"));
}

// A click target is compared with a button's id as well as its text. An id reaches only the button
// with that id; plain text reaches the first button drawn with it.
TEST(RecordingUi, AClickByIdReachesTheButtonOfThatIdAmongOnesOfOneText) {
    RecordingUi r;
    ui::Ui& u = r;
    r.click("account_add");
    r.begin_frame();
    EXPECT_FALSE(u.button("+", ui::ButtonOptions{.id = "instance_add"}));
    EXPECT_TRUE(u.button("+", ui::ButtonOptions{.id = "account_add"}));
    EXPECT_EQ(r.find(ItemKind::Button, "account_add")->id, "account_add");
    // By its text, the first of them.
    r.click("+");
    r.begin_frame();
    EXPECT_TRUE(u.button("+", ui::ButtonOptions{.id = "instance_add"}));
    EXPECT_FALSE(u.button("+", ui::ButtonOptions{.id = "account_add"}));
}

// Items are numbered in drawing order: the row is item 0, and the label inside it has parent 0 and
// depth 1. end_row closes the row, so the slider drawn after it is back at depth 0.
TEST(RecordingUi, RecordsLayoutNestingColoursAndValues) {
    RecordingUi r;
    ui::Ui& u = r;
    r.type("name", "Pack");
    r.type_slider("memory", "2048M");
    r.begin_frame();
    r.begin_row(ui::RowDirection::RightToLeft, ui::RowAlign::Top);
    u.label("Error", ui::rgb(255, 0, 0));
    std::string name;
    EXPECT_TRUE(r.text_field("name", name, ui::TextFieldOptions{.hint = "Name"}));
    r.end_row();
    double memory = 0;
    // Typed slider text goes through the parse function, here "2048M" to 2048; the format function
    // gives the text that is recorded for the slider.
    const ui::SliderText text{[](double v) { return std::to_string(static_cast<int>(v)) + "M"; },
                              [](std::string_view t) -> std::optional<double> {
                                  return t == "2048M" ? std::optional<double>(2048) : std::nullopt;
                              }};
    EXPECT_TRUE(u.slider("memory", memory, 0, 4096, text));

    EXPECT_EQ(name, "Pack");
    EXPECT_EQ(memory, 2048);
    const auto& items = r.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].parent, 0);
    EXPECT_EQ(items[1].depth, 1);
    EXPECT_EQ(items[1].color, ui::rgb(255, 0, 0));
    EXPECT_EQ(items[2].value, "Pack");
    EXPECT_EQ(items[3].depth, 0);
    EXPECT_EQ(r.find(ItemKind::Slider, "memory")->text, "2048M");
}

// An image is uploaded only the first time its address is drawn, not on each frame. forget_image
// drops it, so the next draw uploads it again: two uploads over four frames.
TEST(RecordingUi, ImagesAreUploadedOncePerAddress) {
    RecordingUi r;
    for (int frame = 0; frame < 3; ++frame) {
        r.begin_frame();
        r.image_png("qr://1", {}, {128, 128});
    }
    r.forget_image("qr://1");
    r.begin_frame();
    r.image_png("qr://1", {}, {128, 128});
    EXPECT_EQ(r.uploads(), (std::vector<std::string>{"qr://1", "qr://1"}));
    EXPECT_EQ(r.forgotten(), std::vector<std::string>{"qr://1"});
}

}  // namespace
