#pragma once
// What a screen draws with. Every show_* function draws through this interface, so
// that a screen runs the same way over Dear ImGui in the window and over the
// recording implementation in tests, which scripts clicks and reads back what was
// drawn. Calls are immediate: each frame a screen draws everything again, and a
// control reports in the same call whether the player acted on it.
//
// Identifiers: a control is told apart from the others of its window by its text,
// or by `id` where its text repeats in the window (the "+" of two rows) or changes
// with the language or the state. No two controls of one window may share one.
// Texts are UTF-8.
//
// Sizes are in points: the window turns them into pixels by its content scale, and
// what the Ui answers (available_width) is in points too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher::app::ui {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

// An opaque colour from red, green and blue.
constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color{r, g, b, 255}; }
// A colour written as 0xAARRGGBB.
constexpr Color argb(std::uint32_t value) {
    return Color{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 24)};
}

// A status colour for each theme: the first for the dark one, the second for the light.
struct ColorPair {
    Color dark;
    Color light;
    constexpr Color pick(bool dark_mode) const { return dark_mode ? dark : light; }
    bool operator==(const ColorPair&) const = default;
};

// The faces the screens use: the body text, the large text of the launch button,
// and italics for notes.
enum class TextStyle : std::uint8_t { Body, Large, Italic };

struct Size {
    float width = 0;
    float height = 0;
    bool operator==(const Size&) const = default;
};

struct ButtonOptions {
    bool enabled = true;
    TextStyle style = TextStyle::Body;
    // The least size in points; a width of -1 stretches over the width available
    // (in a right-to-left row: what is left of the items before it).
    Size min_size{};
    // The button's identifier where its text is not unique in its window; empty:
    // the text.
    std::string_view id{};
};

struct TextFieldOptions {
    // Shown greyed while the field is empty.
    std::string hint;
    // Shows bullets instead of the text (secrets).
    bool password = false;
    // Points; 0 leaves the toolkit's default.
    float width = 0;
};

struct WindowOptions {
    // The window grows and shrinks with its content.
    bool auto_resize = true;
    // Placed in the middle of the main window when it first appears.
    bool centered = true;
    // Where a centred window sits up and down: 0.5 its middle on the main window's
    // middle, 1 its bottom edge near the main window's bottom edge (0 likewise at
    // the top), so that it can leave what it is about in sight.
    float vertical = 0.5F;
    // The narrowest it gets, in points (0: as narrow as its content), so that
    // wrapped text keeps to a few lines.
    float min_width = 0;
};

// How a horizontal row places its items.
enum class RowDirection : std::uint8_t { LeftToRight, RightToLeft };

// How the items of a row line up across it.
enum class RowAlign : std::uint8_t { Center, Top };

// The text a slider shows for its value, and how a typed value is read back
// (nothing when the text does not read).
struct SliderText {
    std::function<std::string(double)> format;
    std::function<std::optional<double>(std::string_view)> parse;
};

// The frame of a panel: the margins inside and outside it, its corner radius and
// whether it has the theme's border. Points.
struct PanelFrame {
    float inner_margin_x = 8;
    float inner_margin_y = 8;
    float outer_margin_x = 0;
    float outer_margin_y = 0;
    float corner_radius = 0;
    bool border = false;
    bool operator==(const PanelFrame&) const = default;
};

class Ui {
public:
    virtual ~Ui() = default;

    // Whether the dark theme is in use; status colours follow it.
    virtual bool dark_mode() const = 0;

    // Text. Without a colour the theme's text colour is used.
    virtual void label(std::string_view text, std::optional<Color> color = std::nullopt,
                       TextStyle style = TextStyle::Body) = 0;
    // Text that wraps at the width available.
    virtual void wrapped_label(std::string_view text, std::optional<Color> color = std::nullopt) = 0;
    // A text that looks like a link; true in the frame it was clicked.
    virtual bool link(std::string_view text) = 0;

    // True in the frame it was clicked; a disabled button never is.
    virtual bool button(std::string_view text, const ButtonOptions& options = {}) = 0;
    // A check box bound to `value`; true in the frame the player changed it.
    virtual bool check_box(std::string_view text, bool& value) = 0;
    // A one-line text field bound to `text`; true in the frame its text changed.
    virtual bool text_field(std::string_view id, std::string& text, const TextFieldOptions& options = {}) = 0;
    // A horizontal slider over [min, max] bound to `value`, showing `text.format`
    // of it; a value typed into it goes through `text.parse`. True when it changed.
    virtual bool slider(std::string_view id, double& value, double min, double max, const SliderText& text,
                        float width = 0) = 0;

    // A drop-down box whose closed face shows `preview`. When begin_combo answers
    // true the list is open: draw its entries with selectable, then end_combo.
    // `width` in points: 0 fits the face, a negative width fills what is left of
    // the layout (in a right-to-left row: the space left of the items before it).
    virtual bool begin_combo(std::string_view id, std::string_view preview, float width = 0) = 0;
    // One entry of an open list (or of any list); true in the frame it was clicked.
    virtual bool selectable(std::string_view text, bool selected, std::optional<Color> color = std::nullopt) = 0;
    virtual void end_combo() = 0;
    // A drop-down box whose closed face is drawn in `preview_color` (the theme's text
    // colour without one). Toolkits that cannot colour the face draw a plain one.
    virtual bool begin_colored_combo(std::string_view id, std::string_view preview,
                                     std::optional<Color> preview_color, float width = 0) {
        (void)preview_color;
        return begin_combo(id, preview, width);
    }
    // A list entry in one of the faces; a plain entry where the toolkit has no such face.
    virtual bool styled_selectable(std::string_view text, bool selected, TextStyle style,
                                   std::optional<Color> color = std::nullopt) {
        (void)style;
        return selectable(text, selected, color);
    }

    // A floating window above the panels. With `open` it has a close control that
    // sets *open to false; without, it has none. When begin_window answers true its
    // content is drawn; end_window is called in either case. `id` keeps the window
    // the same while its title changes language.
    virtual bool begin_window(std::string_view id, std::string_view title, bool* open,
                              const WindowOptions& options = {}) = 0;
    virtual void end_window() = 0;

    // A horizontal progress bar filled to `fraction` (0 to 1; not a number draws
    // the least fill), `caption` inside, at least `min_width` points wide and as
    // wide as the width available.
    virtual void progress_bar(float fraction, std::string_view caption, float min_width = 96) = 0;

    // Layouts, each closed by its end call. A row places its items side by side;
    // a centred column stacks them, each centred horizontally.
    virtual void begin_row(RowDirection direction = RowDirection::LeftToRight, RowAlign align = RowAlign::Center) = 0;
    virtual void end_row() = 0;
    virtual void begin_centered_column() = 0;
    virtual void end_centered_column() = 0;
    // Empty space along the current layout, in points.
    virtual void add_space(float points) = 0;
    virtual void separator() = 0;
    // The width left in the current layout, in points.
    virtual float available_width() const = 0;

    // An image given as PNG bytes under an address of the caller's choosing. The
    // bytes are decoded and uploaded once per address; later frames with the same
    // address reuse the picture until forget_image.
    virtual void image_png(std::string_view uri, std::span<const std::uint8_t> png, Size size) = 0;
    virtual void forget_image(std::string_view uri) = 0;

    // The panels that fill the window: a strip along the top, as high as its
    // content (at least 20 points), and the central panel in the rest, drawn with
    // `frame` on the theme's panel fill.
    virtual void begin_top_panel(std::string_view id) { (void)id; }
    virtual void end_top_panel() {}
    virtual void begin_central_panel(const PanelFrame& frame) { (void)frame; }
    virtual void end_central_panel() {}
    // The theme's window fill: what the window is cleared with in launcher mode.
    virtual Color window_fill() const { return rgb(27, 27, 27); }
};

}  // namespace launcher::app::ui
