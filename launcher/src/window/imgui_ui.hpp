#pragma once
// The Ui of the window: every call draws with Dear ImGui into the current frame.
//
// Dear ImGui places items top to bottom; rows are made here: an item in a
// left-to-right row follows the one before on the same line, and an item in a
// right-to-left row is placed against the row's right edge, which then moves left
// past it (an item without a width of its own fills what is left). A centred
// column centres each item in the width available.

#include <functional>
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

    // Positions the next item of `width` points (0: fills what is left) and
    // answers the width it gets.
    float place(float width, bool text_item = false);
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
    // The slider whose value box is being typed into, and its text.
    std::string editing_slider_;
    std::string slider_edit_text_;
};

}  // namespace launcher::window::imgui_ui
