#pragma once
// A Ui that draws nothing: it records every call of a frame (what, in which order,
// enabled or not, in which colour, inside which layout) and plays back actions
// that a test scripted before the frame. Tests drive a screen frame by frame:
//
//     RecordingUi ui;
//     ui.click("Retry");          // acted on by the next frame that draws "Retry"
//     ui.begin_frame();
//     show_something(state, ui);
//     EXPECT_TRUE(ui.find(ItemKind::Label, "Error"));
//
// A scripted action waits, frame after frame, until a control that matches it is
// drawn (a disabled button never matches), and is used once.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/ui.hpp"

namespace launcher::app::recording_ui {

enum class ItemKind : std::uint8_t {
    Label,
    Link,
    Button,
    CheckBox,
    TextField,
    Slider,
    Combo,
    Selectable,
    Window,
    ProgressBar,
    Row,
    CenteredColumn,
    Space,
    Separator,
    Image,
    Panel,
};

struct Item {
    ItemKind kind = ItemKind::Label;
    // The text shown: a label's text, a button's text, a window's title, a combo's
    // face, a progress bar's caption, an image's address.
    std::string text;
    // The control's identifier where it has one apart from its text.
    std::string id;
    bool enabled = true;
    std::optional<ui::Color> color;
    ui::TextStyle style = ui::TextStyle::Body;
    // Check box: its value after the frame; selectable: whether shown selected;
    // window: whether it has a close control.
    bool checked = false;
    // Text field: its text after the frame; slider: its shown text.
    std::string value;
    // Progress bar: the fill; slider: the value; space: the points.
    double number = 0;
    // Central panel: its frame.
    ui::PanelFrame frame{};
    ui::RowDirection direction = ui::RowDirection::LeftToRight;
    ui::RowAlign align = ui::RowAlign::Center;
    // How many layouts and windows enclose it.
    int depth = 0;
    // The index of the enclosing layout or window item in the frame, or -1.
    int parent = -1;
};

class RecordingUi final : public ui::Ui {
public:
    // Scripted actions.
    void click(std::string text);                    // a button (by text or id), link or selectable
    void set_check(std::string text, bool value);    // a check box
    void type(std::string id, std::string text);     // replaces a text field's text
    void set_slider(std::string id, double value);   // drags a slider
    void type_slider(std::string id, std::string text);  // types into a slider's value box
    void close_window(std::string id);               // the window's close control
    void set_dark_mode(bool dark) { dark_ = dark; }
    void set_available_width(float width) { width_ = width; }

    // Starts a new frame: forgets the items of the last one.
    void begin_frame();
    const std::vector<Item>& items() const { return items_; }
    // The first item of the frame of `kind` whose text (or id) is `text`.
    const Item* find(ItemKind kind, std::string_view text) const;
    // The texts of the frame's items of `kind`, in drawing order.
    std::vector<std::string> texts(ItemKind kind) const;
    // Actions scripted and not yet used.
    std::size_t pending_actions() const { return actions_.size(); }
    // Addresses of images uploaded (once each) and forgotten, in order.
    const std::vector<std::string>& uploads() const { return uploads_; }
    const std::vector<std::string>& forgotten() const { return forgotten_; }

    bool dark_mode() const override { return dark_; }
    void label(std::string_view text, std::optional<ui::Color> color, ui::TextStyle style) override;
    void wrapped_label(std::string_view text, std::optional<ui::Color> color) override;
    bool link(std::string_view text) override;
    bool button(std::string_view text, const ui::ButtonOptions& options) override;
    bool check_box(std::string_view text, bool& value) override;
    bool text_field(std::string_view id, std::string& text, const ui::TextFieldOptions& options) override;
    bool slider(std::string_view id, double& value, double min, double max, const ui::SliderText& text,
                float width) override;
    bool begin_combo(std::string_view id, std::string_view preview, float width) override;
    bool selectable(std::string_view text, bool selected, std::optional<ui::Color> color) override;
    void end_combo() override;
    bool begin_colored_combo(std::string_view id, std::string_view preview, std::optional<ui::Color> preview_color,
                             float width) override;
    bool styled_selectable(std::string_view text, bool selected, ui::TextStyle style,
                           std::optional<ui::Color> color) override;
    bool begin_window(std::string_view id, std::string_view title, bool* open,
                      const ui::WindowOptions& options) override;
    void end_window() override;
    void progress_bar(float fraction, std::string_view caption, float min_width) override;
    void begin_row(ui::RowDirection direction, ui::RowAlign align) override;
    void end_row() override;
    void begin_centered_column() override;
    void end_centered_column() override;
    void add_space(float points) override;
    void separator() override;
    float available_width() const override { return width_; }
    void image_png(std::string_view uri, std::span<const std::uint8_t> png, ui::Size size) override;
    void forget_image(std::string_view uri) override;
    void begin_top_panel(std::string_view id) override;
    void end_top_panel() override;
    void begin_central_panel(const ui::PanelFrame& frame) override;
    void end_central_panel() override;

private:
    enum class ActionKind : std::uint8_t { Click, Check, Type, Slide, TypeSlider, Close };
    struct Action {
        ActionKind kind;
        std::string target;
        std::string text;
        double number = 0;
        bool flag = false;
    };

    Item& add(ItemKind kind, std::string_view text);
    void open(ItemKind kind, std::string_view text);
    void close();
    // Removes and returns the first scripted action of `kind` aimed at `target`
    // (or at `id`, when the control has one).
    std::optional<Action> take(ActionKind kind, std::string_view target, std::string_view id = {});

    std::deque<Action> actions_;
    std::vector<Item> items_;
    std::vector<int> open_;  // indices of the enclosing layouts and windows
    std::vector<std::string> uploads_;
    std::vector<std::string> forgotten_;
    std::vector<std::string> images_;  // addresses currently uploaded
    bool dark_ = true;
    float width_ = 610;
};

}  // namespace launcher::app::recording_ui
