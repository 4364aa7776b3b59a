#pragma once
// The one native window: GLFW with an OpenGL 3 context and Dear ImGui, driven on
// the main thread. Frames are drawn when something asks for one: input, a repaint
// request from any thread (which wakes the event wait), the blink of an edited
// field's cursor, or, while a background task runs, a look every half second; an
// idle window draws nothing. Window commands queued by any thread are applied
// before the next frame.
// Nothing is written into the working folder.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/gui_context.hpp"
#include "app/ui.hpp"
#include "utils/window_icon.hpp"
#include "window/fonts.hpp"

namespace launcher::window {

inline constexpr std::string_view log_target = "launcher::window";

// The window's colours: the light or dark theme the system prefers (dark when it
// says nothing), or one of them whatever the system says.
enum class ThemeChoice { System, Dark, Light };

struct WindowOptions {
    std::string title;
    // Logical points.
    int width = 0;
    int height = 0;
    bool resizable = true;
    // Makes the window's icon; called once, after the first frame, so that its
    // decoding does not hold that frame back. None, or an empty image: no icon.
    std::function<utils::window_icon::RgbaImage()> icon;
    ThemeChoice theme = ThemeChoice::System;
};

// What the window runs: one frame at a time, the close, the clear colour.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void update(app::ui::Ui& ui) = 0;
    virtual void on_exit() = 0;
    virtual std::array<float, 4> clear_color(app::ui::Color window_fill) const = 0;
};

using CreateApp = std::function<std::unique_ptr<WindowApp>(app::gui_context::GuiContextHandle)>;

// Prepares the current Dear ImGui context as the window uses it: no files written,
// the fallback double-click time, the theme and the faces at `scale` (the content
// scale). Tests that drive the
// window's Ui without a window start from the same.
fonts::Fonts prepare_imgui(float scale);

// Opens the window centred on the primary monitor, calls `create` once the window
// and its rendering context exist, and runs frames until the window is closed.
// Fails with the window system's words when it cannot start.
std::expected<void, std::string> run_window(const WindowOptions& options, const CreateApp& create);

}  // namespace launcher::window
