/*
 * Runs Dear ImGui with no window or renderer. The constructor builds the faces through the
 * window's own prepare_imgui and wraps them in an ImGuiUi. Each input helper sets the pointer or
 * key fields of ImGuiIO and then calls frame(). frame() hands over at most the queued button and
 * key changes, advances time by one fixed step, runs the draw callback and renders. Controls are
 * then found among those the Ui recorded in that frame, and are hit at their recorded rectangles.
 */
#include "support/imgui/headless_imgui.hpp"

#include <memory>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "window/window.hpp"

namespace test_support::imgui {

namespace {

// Every queued change takes one frame: far more frames than any input here queues.
constexpr int most_queued_frames = 16;

}  // namespace

// Owned through context_ and deleted in the destructor, after the Ui is released and the ImGui
// context destroyed.
struct HeadlessImGui::Context {
    ImGuiContext* imgui = nullptr;
    std::unique_ptr<launcher::window::imgui_ui::ImGuiUi> ui;
};

HeadlessImGui::HeadlessImGui(float scale, float width_points, float height_points)
    : scale_(scale), width_(width_points * scale), height_(height_points * scale), context_(new Context) {
    context_->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_->imgui);
    const launcher::window::fonts::Fonts fonts = launcher::window::prepare_imgui(scale);
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Builds the font atlas, which NewFrame needs; the pixels go nowhere, since nothing renders.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = static_cast<float>(seconds_per_frame);
    // Keys are Dear ImGui's own numbers.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    context_->ui = std::make_unique<launcher::window::imgui_ui::ImGuiUi>(
        fonts, launcher::window::imgui_ui::TextureFunctions{}, scale);
    ui_ = context_->ui.get();
    ui_->set_checks(true);
}

HeadlessImGui::~HeadlessImGui() {
    // The Ui is released while its context is still current and alive; only then is the context
    // destroyed.
    ImGui::SetCurrentContext(context_->imgui);
    context_->ui.reset();
    ImGui::DestroyContext(context_->imgui);
    delete context_;
}

float HeadlessImGui::width() const { return width_; }

void HeadlessImGui::frame(const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    // Each frame is exactly 1/60 s on ImGui's clock, so two presses two frames apart are about
    // 0.033 s apart however slowly the test runs.
    ImGui::GetIO().DeltaTime = static_cast<float>(seconds_per_frame);
    // Queued changes are handed to MouseDown and KeysDown before NewFrame, so ImGui reads them in
    // this frame.
    buttons_.apply(ImGui::GetIO().MouseDown);
    keys_.apply(ImGui::GetIO().KeysDown);
    ImGui::NewFrame();
    ui_->begin_frame();
    draw(*ui_);
    ImGui::Render();
}

void HeadlessImGui::frames(int count, const Draw& draw) {
    for (int i = 0; i < count; ++i) frame(draw);
}

const DrawnControl* HeadlessImGui::find(DrawnControl::Kind kind, std::string_view label) const {
    for (const DrawnControl& control : ui_->controls()) {
        // The first match in drawing order, by substring: "###account_add" finds a button labelled
        // "Add###account_add".
        if (control.kind == kind && control.label.find(label) != std::string::npos) return &control;
    }
    return nullptr;
}

void HeadlessImGui::pointer_to(const DrawnControl& control, float along) {
    ImGui::SetCurrentContext(context_->imgui);
    // A control from x 100 to 200 with `along` 0.5 puts the pointer at x 150, halfway between its
    // top and bottom.
    ImGui::GetIO().MousePos =
        ImVec2(control.left + (control.right - control.left) * along, (control.top + control.bottom) / 2);
}

void HeadlessImGui::click(const DrawnControl& control, const Draw& draw, bool ctrl, float along) {
    pointer_to(control, along);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    frame(draw);  // the pointer arrives: the control is hovered
    press_and_release(draw);
    // Ctrl is dropped after the release frame so later frames see it up.
    io.KeyCtrl = false;
}

void HeadlessImGui::press_and_release(const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
}

bool HeadlessImGui::click_close(std::string_view id, const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    // A window is known by what follows "###" in its name.
    const std::string name = "###" + std::string(id);
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    // Also false when the window exists but was not submitted in the last frame.
    if (window == nullptr || !window->WasActive) return false;
    // The close control is a square as high as the title's text, a frame padding in
    // from the bar's right end.
    const ImRect bar = window->TitleBarRect();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float side = bar.GetHeight() - 2 * padding.y;
    // With a bar 30 high and padding (8, 4), side is 22, so the pointer goes 8 + 11 = 19 pixels in
    // from the bar's right end, at its vertical centre.
    ImGui::GetIO().MousePos = ImVec2(bar.Max.x - padding.x - side / 2, bar.GetCenter().y);
    frame(draw);
    press_and_release(draw);
    return true;
}

void HeadlessImGui::double_click(const DrawnControl& control, const Draw& draw) {
    pointer_to(control);
    frame(draw);
    for (int i = 0; i < 2; ++i) press_and_release(draw);
}

void HeadlessImGui::quick_double_click(const DrawnControl& control, const Draw& draw, float along) {
    pointer_to(control, along);
    frame(draw);
    for (int i = 0; i < 2; ++i) {
        buttons_.push(0, true);
        buttons_.push(0, false);
    }
    // The window system's own state by then: released.
    ImGui::GetIO().MouseDown[0] = false;
    // Four queued changes take about four frames to drain, and the loop stops at 16 whatever
    // happens. The extra frame lets ImGui see the final released state.
    for (int i = 0; i < most_queued_frames && buttons_.pending(); ++i) frame(draw);
    frame(draw);
}

void HeadlessImGui::type(std::string_view text, const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    const std::string chars(text);
    // AddInputCharactersUTF8 takes a NUL-terminated string, hence the copy out of the string_view.
    ImGui::GetIO().AddInputCharactersUTF8(chars.c_str());
    frame(draw);
}

void HeadlessImGui::press_key(int imgui_key, const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[imgui_key] = true;
    frame(draw);
    io.KeysDown[imgui_key] = false;
    frame(draw);
}

void HeadlessImGui::quick_key_tap(int imgui_key, const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    keys_.push(imgui_key, true);
    keys_.push(imgui_key, false);
    // The window system's own state by then: up.
    ImGui::GetIO().KeysDown[imgui_key] = false;
    // The press and release drain over about two frames; the last frame shows the key up.
    for (int i = 0; i < most_queued_frames && keys_.pending(); ++i) frame(draw);
    frame(draw);
}

}  // namespace test_support::imgui
