#pragma once
// The Ui of the window: every call draws with Dear ImGui into the current frame.
//
// Dear ImGui places items top to bottom; rows are made here: an item in a
// left-to-right row follows the one before on the same line, and an item in a
// right-to-left row is placed against the row's right edge, which then moves left
// past it (an item without a width of its own fills what is left). A centred
// column centres each item in the width available. In a left-to-right row that
// starts with a label, a field after it starts where the fields of the window's
// other such rows start, so that the fields of a form line up.
//
// Dear ImGui works in pixels: every size that crosses the Ui is turned from points
// into pixels by the content scale on the way in, and back on the way out.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ui.hpp"
#include "utils/window_icon.hpp"
#include "window/fonts.hpp"

namespace launcher::window::imgui_ui {

// Turns pixels into a texture of the renderer and back to nothing.
struct TextureFunctions {
    std::function<void*(const utils::window_icon::RgbaImage&)> upload;
    std::function<void(void*)> destroy;
};

// A control as it was drawn in a frame, for the checks that tests switch on.
struct DrawnControl {
    enum class Kind : std::uint8_t { Button, CheckBox, TextField, Slider, SliderValue, Combo, Selectable, Link };
    Kind kind = Kind::Button;
    // The Dear ImGui window it is in, and what identifies it there.
    std::string window;
    std::string label;
    // A combo box: its whole face, the face as drawn (shortened to fit), and the
    // room the box has for it, in pixels. A slider or its value box: the text shown.
    std::string text;
    std::string face;
    float face_width = 0;  // of the whole face
    float face_room = 0;
    // Its rectangle and the right edge of its window's content, in pixels.
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float window_right = 0;
};

// The changes of mouse buttons or keys as the window system reports them, handed
// to Dear ImGui one change of a button or key per frame. Changes that all come
// between two frames (the four of a quick double click, the press and release of a
// quick tap of Escape) would otherwise reach it as one press or none, depending on
// how long the frame before took.
class ChangeQueue {
public:
    // `index` is the button's or key's place in the array that `apply` is given.
    void push(int index, bool down);
    // Sets each button or key with a waiting change to that change, before the
    // frame's ImGui::NewFrame; one with none keeps what `down` says (the state the
    // window system reports now, which is the last change handed over).
    void apply(std::span<bool> down);
    // Changes still to hand over: the window draws another frame for them.
    bool pending() const { return !changes_.empty(); }

private:
    std::deque<std::pair<int, bool>> changes_;
};

// The system's double-click time, for Dear ImGui's double clicks and so for how long
// a slider click is held back as the possible start of one.
void set_double_click_time(std::chrono::milliseconds time);

// A window as it was drawn in a frame, in pixels.
struct DrawnWindow {
    std::string name;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    bool scrolls = false;  // shows a vertical scroll bar
};

class ImGuiUi final : public app::ui::Ui {
public:
    ImGuiUi(fonts::Fonts fonts, TextureFunctions textures, float scale);
    ~ImGuiUi() override;
    ImGuiUi(const ImGuiUi&) = delete;
    ImGuiUi& operator=(const ImGuiUi&) = delete;

    // Called at the start of every frame, after ImGui::NewFrame.
    void begin_frame();
    // The faces after the atlas was built anew; called between frames.
    void set_fonts(fonts::Fonts fonts) { fonts_ = fonts; }

    // Checks for tests: with them on, every control and window of a frame is kept
    // until the next frame begins, and two controls of one window that share an
    // identifier in a frame are reported (and logged as an error).
    void set_checks(bool on) { checks_ = on; }
    const std::vector<DrawnControl>& controls() const { return controls_; }
    const std::vector<DrawnWindow>& drawn_windows() const { return drawn_windows_; }
    // Every clash of identifiers seen since the checks went on: "window: label".
    const std::vector<std::string>& id_conflicts() const { return id_conflicts_; }

    // Seconds until a slider click held back as the possible start of a double click
    // is handed out; nothing while none is held. The window draws a frame then.
    std::optional<double> held_click_due() const;

    // Read from the style's colours: the window's fill is dark in the dark theme.
    bool dark_mode() const override;
    void label(std::string_view text, std::optional<app::ui::Color> color, app::ui::TextStyle style) override;
    void wrapped_label(std::string_view text, std::optional<app::ui::Color> color) override;
    bool link(std::string_view text) override;
    bool button(std::string_view text, const app::ui::ButtonOptions& options) override;
    bool check_box(std::string_view text, bool& value) override;
    bool text_field(std::string_view id, std::string& text, const app::ui::TextFieldOptions& options) override;
    bool slider(std::string_view id, double& value, double min, double max, const app::ui::SliderText& text,
                float width) override;
    bool begin_combo(std::string_view id, std::string_view preview, float width) override;
    bool selectable(std::string_view text, bool selected, std::optional<app::ui::Color> color) override;
    void end_combo() override;
    bool begin_colored_combo(std::string_view id, std::string_view preview, std::optional<app::ui::Color> preview_color,
                             float width) override;
    bool styled_selectable(std::string_view text, bool selected, app::ui::TextStyle style,
                           std::optional<app::ui::Color> color) override;
    bool begin_window(std::string_view id, std::string_view title, bool* open,
                      const app::ui::WindowOptions& options) override;
    void end_window() override;
    void progress_bar(float fraction, std::string_view caption, float min_width) override;
    void begin_row(app::ui::RowDirection direction, app::ui::RowAlign align) override;
    void end_row() override;
    void begin_centered_column() override;
    void end_centered_column() override;
    void add_space(float points) override;
    void separator() override;
    float available_width() const override;
    void image_png(std::string_view uri, std::span<const std::uint8_t> png, app::ui::Size size) override;
    void forget_image(std::string_view uri) override;
    void begin_top_panel(std::string_view id) override;
    void end_top_panel() override;
    void begin_central_panel(const app::ui::PanelFrame& frame) override;
    void end_central_panel() override;
    app::ui::Color window_fill() const override;

private:
    struct Layout {
        enum class Kind : std::uint8_t { Row, Column } kind = Kind::Column;
        app::ui::RowDirection direction = app::ui::RowDirection::LeftToRight;
        app::ui::RowAlign align = app::ui::RowAlign::Center;
        float start_x = 0;    // window-local
        float right_edge = 0; // window-local, right-to-left rows
        float line_y = 0;
        int items = 0;
        bool centered = false;
        // A left-to-right row whose first item is a label: its width, in pixels.
        float leading_label = 0;
        // A row in a centred column: the key its width is kept under, and where it
        // starts on the screen.
        unsigned measure_key = 0;
        float screen_start_x = 0;
    };
    struct WindowLayouts {
        std::vector<Layout> layouts;
        int rows = 0;  // rows begun in this window in this frame
    };
    struct Texture {
        void* id = nullptr;
        int width = 0;
        int height = 0;
    };

    // What place() is told about the item it positions.
    enum class Placed : std::uint8_t { Other, Text, Field };
    // Positions the next item of `width` pixels (0: fills what is left) and
    // answers the width it gets.
    float place(float width, Placed what = Placed::Other);
    // With the checks on: keeps the item just drawn and looks for a clash of its
    // identifier in its window.
    void note(DrawnControl::Kind kind, std::string_view label);
    // The same for an item whose rectangle and identifier are given.
    void note(DrawnControl control, std::uint32_t id);
    // With the checks on: keeps the window being ended.
    void note_window();
    float fill_width() const;
    // The layouts of the window being drawn; each window has its own.
    std::vector<Layout>& layouts() { return windows_.back().layouts; }
    const std::vector<Layout>& layouts() const { return windows_.back().layouts; }
    float points(float value) const { return value * scale_; }

    fonts::Fonts fonts_;
    TextureFunctions textures_;
    float scale_ = 1;
    std::vector<WindowLayouts> windows_;
    // The width each row of a centred column had in the last frame: a row is
    // centred by it, since its width is known only once it has been drawn.
    std::unordered_map<unsigned, float> row_widths_;
    std::unordered_map<std::string, Texture> images_;
    float top_panel_height_ = 0;
    // What the central panel's content needed last frame, and its bottom margin.
    float central_content_height_ = 0;
    float central_bottom_margin_ = 0;
    // The slider whose value box is being typed into, its text, whether the box
    // still waits for the keyboard focus, and whether it has had it.
    std::string editing_slider_;
    std::string slider_edit_text_;
    bool slider_edit_focus_ = false;
    bool slider_edit_active_ = false;
    bool slider_edit_drawn_ = false;  // in the frame being drawn
    // A click on a slider that may be the first of a double click: where it put the
    // slider is shown, but handed out only once the double-click time has passed
    // without a second click, the pointer drags, or a press lands elsewhere. A
    // double click so opens the value box on the value stored before it, and its
    // first click saves nothing.
    struct HeldClick {
        std::string id;
        double shown = 0;
        double pressed_at = 0;  // Dear ImGui's clock
        bool drawn = false;     // in the frame being drawn
    };
    std::optional<HeldClick> held_click_;
    // How wide the leading labels of form rows were, per window: last frame's widths
    // place this frame's fields.
    std::unordered_map<std::uint32_t, float> form_labels_;
    std::unordered_map<std::uint32_t, float> form_labels_next_;

    bool checks_ = false;
    std::vector<DrawnControl> controls_;
    std::vector<DrawnWindow> drawn_windows_;
    std::vector<std::string> id_conflicts_;
    // The identifiers seen in this frame, per window.
    std::unordered_map<std::uint32_t, std::unordered_map<std::uint32_t, std::string>> frame_ids_;
};

}  // namespace launcher::window::imgui_ui
