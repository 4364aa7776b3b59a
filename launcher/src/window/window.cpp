#include "window/window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
// GLFW brings the system's OpenGL header; texture calls need nothing newer.
#include <GLFW/glfw3.h>

#include "app/background_task.hpp"
#include "auth/account_store.hpp"
#include "platform/appearance.hpp"
#include "platform/platform.hpp"
#include "platform/pointer.hpp"
#include "platform/system_fonts.hpp"
#include "shared/logs.hpp"
#include "utils/console_exit.hpp"
#include "window/fonts.hpp"
#include "window/imgui_ui.hpp"

namespace launcher::window {

namespace {

using app::gui_context::WindowCommand;

// While a background task runs, the window looks at the screens' state this often
// even when nothing asked for a frame: not every change a task makes asks for one.
constexpr double task_wait_seconds = 0.5;
// Dear ImGui settles the input of a frame over the next ones: a click ends on the
// frame after the press, and a window or list opened by it is measured on its
// first frame and shown on the next. So a wake draws at least two frames and then
// goes on until a frame draws what the one before it drew, with no window still
// being measured; a picture that never settles stops after the last of these.
constexpr int min_frames_per_wake = 2;
constexpr int max_frames_per_wake = 12;

// The GUI context of the window: any thread may ask for a frame or queue commands;
// the window's thread takes them.
class WindowContext final : public app::gui_context::GuiContext {
public:
    void request_repaint() override {
        repaint_.store(true, std::memory_order_release);
        wake();
    }

    void send_command(WindowCommand command) override {
        {
            const std::lock_guard lock(commands_mutex_);
            commands_.push_back(std::move(command));
        }
        request_repaint();
    }

    bool dark_mode() const override { return dark_.load(std::memory_order_acquire); }
    void set_dark_mode(bool dark) { dark_.store(dark, std::memory_order_release); }

    // The theme the system prefers, once it has answered; taken once.
    void set_system_scheme(platform::ColorScheme scheme) {
        system_scheme_.store(static_cast<int>(scheme) + 1, std::memory_order_release);
        request_repaint();
    }
    std::optional<platform::ColorScheme> take_system_scheme() {
        const int value = system_scheme_.exchange(0, std::memory_order_acq_rel);
        if (value == 0) return std::nullopt;
        return static_cast<platform::ColorScheme>(value - 1);
    }

    // The system's double-click time, once it has answered; taken once.
    void set_double_click_time(std::chrono::milliseconds time) {
        double_click_ms_.store(std::max<std::int64_t>(1, time.count()), std::memory_order_release);
        request_repaint();
    }
    std::optional<std::chrono::milliseconds> take_double_click_time() {
        const std::int64_t value = double_click_ms_.exchange(0, std::memory_order_acq_rel);
        if (value == 0) return std::nullopt;
        return std::chrono::milliseconds(value);
    }

    std::optional<app::gui_context::OuterRect> outer_rect() const override {
        const std::lock_guard lock(rect_mutex_);
        return rect_;
    }

    void set_outer_rect(std::optional<app::gui_context::OuterRect> rect) {
        const std::lock_guard lock(rect_mutex_);
        rect_ = rect;
    }

    bool take_repaint() { return repaint_.exchange(false, std::memory_order_acq_rel); }

    std::vector<WindowCommand> take_commands() {
        const std::lock_guard lock(commands_mutex_);
        return std::exchange(commands_, {});
    }

    // After this, wakes do nothing: the window system is going away.
    void close() {
        const std::lock_guard lock(wake_mutex_);
        open_ = false;
    }

private:
    void wake() {
        const std::lock_guard lock(wake_mutex_);
        if (open_) glfwPostEmptyEvent();
    }

    std::atomic<bool> repaint_{false};
    std::atomic<bool> dark_{true};
    std::atomic<int> system_scheme_{0};  // 0 while the system has not answered
    std::atomic<std::int64_t> double_click_ms_{0};  // likewise
    std::mutex commands_mutex_;
    std::vector<WindowCommand> commands_;
    mutable std::mutex rect_mutex_;
    std::optional<app::gui_context::OuterRect> rect_;
    std::mutex wake_mutex_;
    bool open_ = true;
};

void on_glfw_error(int code, const char* description) {
    shared::logs::error(log_target, "GLFW error {}: {}", code, description ? description : "");
}

std::string last_glfw_error() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? std::string(description) : std::string("unknown window system error");
}

float content_scale(GLFWwindow* window) {
    float x = 1;
    float y = 1;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0 ? x : 1;
}

int scaled(int points, float scale) { return static_cast<int>(std::lround(points * scale)); }

void centre_on_primary_monitor(GLFWwindow* window, int width, int height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) {
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        if (count > 0) monitor = monitors[0];
    }
    if (monitor == nullptr) return;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (mode == nullptr || mode->width <= 0 || mode->height <= 0) return;
    int mx = 0;
    int my = 0;
    glfwGetMonitorPos(monitor, &mx, &my);
    glfwSetWindowPos(window, mx + (mode->width - width) / 2, my + (mode->height - height) / 2);
}

std::optional<app::gui_context::OuterRect> read_outer_rect(GLFWwindow* window) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &width, &height);
    glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
    if (glfwGetError(nullptr) != GLFW_NO_ERROR) return std::nullopt;
    return app::gui_context::OuterRect{x - left, y - top, width + left + right, height + top + bottom};
}

void apply(GLFWwindow* window, const WindowCommand& command, float scale) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, app::gui_context::SetOuterPosition>) {
                int left = 0;
                int top = 0;
                glfwGetWindowFrameSize(window, &left, &top, nullptr, nullptr);
                glfwSetWindowPos(window, c.x + left, c.y + top);
            } else if constexpr (std::is_same_v<T, app::gui_context::SetInnerSize>) {
                if (c.width == 0 && c.height == 0) {
                    glfwHideWindow(window);
                } else {
                    glfwSetWindowSize(window, scaled(c.width, scale), scaled(c.height, scale));
                    if (!glfwGetWindowAttrib(window, GLFW_VISIBLE)) glfwShowWindow(window);
                }
            } else if constexpr (std::is_same_v<T, app::gui_context::SetResizable>) {
                glfwSetWindowAttrib(window, GLFW_RESIZABLE, c.resizable ? GLFW_TRUE : GLFW_FALSE);
            } else if constexpr (std::is_same_v<T, app::gui_context::SetDecorations>) {
                glfwSetWindowAttrib(window, GLFW_DECORATED, c.decorated ? GLFW_TRUE : GLFW_FALSE);
            } else if constexpr (std::is_same_v<T, app::gui_context::SetTitle>) {
                glfwSetWindowTitle(window, c.title.c_str());
            } else if constexpr (std::is_same_v<T, app::gui_context::ExitProcess>) {
                // The process ends without running destructors: the account file first.
                auth::account_store::wait_for_background_saves();
                utils::console_exit::exit_process(c.code);
            }
        },
        command);
}

// The input the window system reported since the last frame, handed to Dear ImGui
// a change of each button and key per frame.
struct InputQueues {
    imgui_ui::ChangeQueue buttons;
    imgui_ui::ChangeQueue keys;

    bool pending() const { return buttons.pending() || keys.pending(); }

    // Before the frame's ImGui::NewFrame. The modifiers follow the keys as handed
    // over, as the toolkit's back end sets them from the keys after every event.
    void apply(ImGuiIO& io) {
        buttons.apply(io.MouseDown);
        keys.apply(io.KeysDown);
        const auto down = [&io](int left, int right) { return io.KeysDown[left] || io.KeysDown[right]; };
        io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
        io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
        io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
#ifdef _WIN32
        io.KeySuper = false;
#else
        io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
#endif
    }
};

// The window system keeps its own copy of the pixels.
void set_icon(GLFWwindow* window, const utils::window_icon::RgbaImage& image) {
    if (image.pixels.empty()) return;
    GLFWimage icon{image.width, image.height, const_cast<unsigned char*>(image.pixels.data())};
    glfwSetWindowIcon(window, 1, &icon);
}

// The toolkit's sizes and rounding, scaled to the monitor; set once.
void set_style(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 6;
    style.FrameRounding = 3;
    style.GrabRounding = 3;
    style.PopupRounding = 3;
    style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    style.ScaleAllSizes(scale);
}

ImVec4 grey(int v, float a = 1.0f) { return ImVec4(v / 255.0f, v / 255.0f, v / 255.0f, a); }
ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// The colours of the light or dark theme: the greys the screens' status colours
// were chosen against (window fill 27 and border 60 in the dark theme, 248 and
// 190 in the light one).
void set_colors(bool dark) {
    ImGuiStyle& style = ImGui::GetStyle();
    if (dark) {
        ImGui::StyleColorsDark(&style);
        style.Colors[ImGuiCol_WindowBg] = grey(27);
        style.Colors[ImGuiCol_PopupBg] = grey(27);
        style.Colors[ImGuiCol_Border] = grey(60);
        style.Colors[ImGuiCol_TitleBg] = grey(40);
        style.Colors[ImGuiCol_TitleBgActive] = grey(48);
        style.Colors[ImGuiCol_FrameBg] = grey(10);
        style.Colors[ImGuiCol_FrameBgHovered] = grey(30);
        style.Colors[ImGuiCol_FrameBgActive] = grey(40);
        style.Colors[ImGuiCol_Button] = grey(60);
        style.Colors[ImGuiCol_ButtonHovered] = grey(70);
        style.Colors[ImGuiCol_ButtonActive] = grey(55);
        style.Colors[ImGuiCol_Text] = grey(200);
        style.Colors[ImGuiCol_TextDisabled] = grey(110);
        style.FrameBorderSize = 0;
        return;
    }
    ImGui::StyleColorsLight(&style);
    style.Colors[ImGuiCol_WindowBg] = grey(248);
    style.Colors[ImGuiCol_PopupBg] = grey(248);
    style.Colors[ImGuiCol_Border] = grey(190);
    style.Colors[ImGuiCol_TitleBg] = grey(232);
    style.Colors[ImGuiCol_TitleBgActive] = grey(222);
    style.Colors[ImGuiCol_TitleBgCollapsed] = grey(232);
    // Fields are white on the light fill, and framed so that they show.
    style.Colors[ImGuiCol_FrameBg] = grey(255);
    style.Colors[ImGuiCol_FrameBgHovered] = grey(242);
    style.Colors[ImGuiCol_FrameBgActive] = grey(232);
    style.Colors[ImGuiCol_Button] = grey(226);
    style.Colors[ImGuiCol_ButtonHovered] = grey(214);
    style.Colors[ImGuiCol_ButtonActive] = grey(180);
    style.Colors[ImGuiCol_Header] = rgb(144, 209, 255);
    style.Colors[ImGuiCol_HeaderHovered] = rgb(188, 226, 255);
    style.Colors[ImGuiCol_HeaderActive] = rgb(144, 209, 255);
    style.Colors[ImGuiCol_CheckMark] = rgb(0, 83, 125);
    style.Colors[ImGuiCol_SliderGrab] = grey(150);
    style.Colors[ImGuiCol_SliderGrabActive] = grey(110);
    style.Colors[ImGuiCol_Separator] = grey(190);
    style.Colors[ImGuiCol_Text] = grey(40);
    style.Colors[ImGuiCol_TextDisabled] = grey(140);
    style.FrameBorderSize = 1;
}

void* upload_texture(const utils::window_icon::RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
}

void destroy_texture(void* id) {
    const auto texture = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
    glDeleteTextures(1, &texture);
}

// OpenGL 3.3 names that the system's OpenGL 1 header may lack.
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif

// The renderer's shaders and buffers. The renderer would also make a texture of
// the font atlas with four channels; it is shown a one-pixel atlas of its own
// while it makes them, and the real atlas goes up with one channel instead.
void create_renderer_objects() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* const fonts = io.Fonts;
    ImFontAtlas placeholder;
    placeholder.TexWidth = 1;
    placeholder.TexHeight = 1;
    placeholder.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    placeholder.TexPixelsRGBA32[0] = 0;
    io.Fonts = &placeholder;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = fonts;
}

// Uploads the built atlas as one channel that the texture reads as the alpha of
// white, which is what the renderer's four channels held, and lets go of the
// atlas's pixels and of its copies of the faces (a rebuild reads the faces anew).
GLuint upload_font_atlas() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)));
    atlas.ClearInputData();
    atlas.ClearTexData();
    return texture;
}

// A digest of what the last frame drew and the fill behind it: two frames with the
// same digest show the same picture.
std::uint64_t picture_digest(const ImDrawData& data, const std::array<float, 4>& clear) {
    std::uint64_t digest = 0;
    const auto mix = [&digest](const void* bytes, std::size_t size) {
        const std::size_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size));
        digest = (digest ^ h) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
    };
    mix(clear.data(), sizeof(float) * clear.size());
    mix(&data.DisplaySize, sizeof data.DisplaySize);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        mix(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
        mix(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            const unsigned counts[3] = {cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
            mix(counts, sizeof counts);
        }
    }
    return digest;
}

// Whether a window of the last frame is still being measured or fitted to its
// contents: it changes over the next frames without any input.
bool layout_pending() {
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (!window->Active) continue;
        if (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0 ||
            window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0) {
            return true;
        }
    }
    return false;
}

// How long the picture stays as it is without input: until the text cursor of an
// edited field blinks next, or for good (nothing).
std::optional<double> picture_lasts() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.ActiveId != g.InputTextState.ID) return std::nullopt;
    // Shown while the blink timer is below zero and in the first 0.8 s of every 1.2 s.
    const float timer = g.InputTextState.CursorAnim;
    if (timer <= 0) return -timer + 0.01;
    const float phase = std::fmod(timer, 1.2f);
    return (phase <= 0.8f ? 0.8f - phase : 1.2f - phase) + 0.01;
}

// Sleeps until an input event, a repaint request (which posts an empty event), the
// next change of the picture, a held slider click's due time, or, while a
// background task runs, its next look.
void wait_for_wake(const imgui_ui::ImGuiUi& ui) {
    std::optional<double> timeout = picture_lasts();
    if (const auto due = ui.held_click_due()) {
        const double at = *due + 0.01;
        timeout = timeout ? std::min(*timeout, at) : at;
    }
    if (app::background_task::running_tasks() > 0) timeout = std::min(timeout.value_or(task_wait_seconds), task_wait_seconds);
    if (timeout) {
        glfwWaitEventsTimeout(*timeout);
    } else {
        glfwWaitEvents();
    }
}

}  // namespace

namespace {

void prepare_context(float scale, bool dark) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing goes into the working folder
    io.LogFilename = nullptr;
    // Until the system's own is known, which may wait on the session bus.
    imgui_ui::set_double_click_time(platform::fallback_double_click_time);
    set_style(scale);
    set_colors(dark);
}

}  // namespace

fonts::Fonts prepare_imgui(float scale) {
    prepare_context(scale, true);
    return fonts::load_fonts(scale);
}

std::expected<void, std::string> run_window(const WindowOptions& options, const CreateApp& create) {
    // Until the window exists a failure is a start-up stop, reported once by the
    // caller and kept out of the log; the errors of the running window are logged.
    glfwSetErrorCallback(nullptr);
    if (!glfwInit()) return std::unexpected(last_glfw_error());

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::string error = last_glfw_error();
        glfwTerminate();
        return std::unexpected(std::move(error));
    }
    glfwSetErrorCallback(on_glfw_error);
    const float scale = content_scale(window);
    if (scale != 1.0f) glfwSetWindowSize(window, scaled(options.width, scale), scaled(options.height, scale));
    {
        int width = 0;
        int height = 0;
        glfwGetWindowSize(window, &width, &height);
        centre_on_primary_monitor(window, width, height);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    auto context = std::make_shared<WindowContext>();
    // Dark until the system tells otherwise; its answer may wait on the session bus,
    // so it is asked off this thread and applied before the frame after it came.
    const bool start_dark = options.theme != ThemeChoice::Light;
    prepare_context(scale, start_dark);
    context->set_dark_mode(start_dark);
    if (options.theme == ThemeChoice::System) {
        std::thread([context] { context->set_system_scheme(platform::system_color_scheme()); }).detach();
    }
    std::thread([context] { context->set_double_click_time(platform::double_click_time()); }).detach();
    // The atlas grows to at most the largest texture this context takes.
    GLint max_texture_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
    fonts::FontAtlas font_atlas(scale, platform::font_files_for, max_texture_size);
    // Installed before the toolkit's own callbacks, which call them first.
    InputQueues input;
    glfwSetWindowUserPointer(window, &input);
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int /*mods*/) {
        static_cast<InputQueues*>(glfwGetWindowUserPointer(w))->buttons.push(button, action == GLFW_PRESS);
    });
    // A key held down repeats in Dear ImGui's own time: only presses and releases count.
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int /*scancode*/, int action, int /*mods*/) {
        if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
        static_cast<InputQueues*>(glfwGetWindowUserPointer(w))->keys.push(key, action == GLFW_PRESS);
    });
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    create_renderer_objects();
    GLuint font_texture = upload_font_atlas();

    context->set_outer_rect(read_outer_rect(window));
    glfwShowWindow(window);
    std::unique_ptr<WindowApp> app = create(context);
    {
        imgui_ui::ImGuiUi ui(font_atlas.fonts(), imgui_ui::TextureFunctions{upload_texture, destroy_texture}, scale);
        bool first_frame = true;
        int frames_since_wake = 0;
        std::uint64_t last_picture = 0;
        bool memory_released = false;
        while (true) {
            for (const WindowCommand& command : context->take_commands()) apply(window, command, scale);
            context->set_outer_rect(read_outer_rect(window));
            if (const auto scheme = context->take_system_scheme()) {
                const bool dark = *scheme != platform::ColorScheme::Light;
                set_colors(dark);
                context->set_dark_mode(dark);
            }
            if (const auto time = context->take_double_click_time()) imgui_ui::set_double_click_time(*time);
            // Characters the last frame drew as "?" for want of a glyph: the next
            // frame draws them from the grown atlas.
            if (font_atlas.update([&font_texture] {
                    glDeleteTextures(1, &font_texture);
                    font_texture = upload_font_atlas();
                })) {
                ui.set_fonts(font_atlas.fonts());
                last_picture = 0;
            }

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            input.apply(ImGui::GetIO());
            ImGui::NewFrame();
            ui.begin_frame();
            app->update(ui);
            ImGui::Render();
            int fb_width = 0;
            int fb_height = 0;
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            glViewport(0, 0, fb_width, fb_height);
            const auto clear = app->clear_color(ui.window_fill());
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            if (first_frame) {
                first_frame = false;
                shared::logs::debug(log_target, "First frame drawn");
                if (options.icon) set_icon(window, options.icon());
            }
            const std::uint64_t picture = picture_digest(*ImGui::GetDrawData(), clear);
            const bool settled = picture == last_picture && !layout_pending();
            last_picture = picture;
            ++frames_since_wake;

            if (glfwWindowShouldClose(window)) {
                app->on_exit();
                break;
            }
            // A request during the frame, or from a task since, is a wake of its own.
            if (context->take_repaint() || input.pending()) frames_since_wake = 0;
            if (frames_since_wake < min_frames_per_wake || (!settled && frames_since_wake < max_frames_per_wake)) {
                glfwPollEvents();
                continue;
            }
            // Before the first sleep with no task running, and the first after tasks
            // ran, what start-up or the tasks freed goes back to the system.
            if (app::background_task::running_tasks() > 0) {
                memory_released = false;
            } else if (!memory_released) {
                platform::release_free_memory();
                memory_released = true;
            }
            wait_for_wake(ui);
            // The wake draws frames of its own; a request that came with it is in them.
            context->take_repaint();
            frames_since_wake = 0;
        }
        // The screens' state (and their jobs) go while the rendering context still exists.
        app.reset();
    }
    context->close();
    glDeleteTextures(1, &font_texture);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return {};
}

}  // namespace launcher::window
