#include "support/imgui/headless_imgui.hpp"

#include <memory>

#include <imgui.h>

#include "window/window.hpp"

namespace test_support::imgui {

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
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = 1.0F / 60.0F;
    // Keys are Dear ImGui's own numbers.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    context_->ui = std::make_unique<launcher::window::imgui_ui::ImGuiUi>(
        fonts, launcher::window::imgui_ui::TextureFunctions{}, scale);
    ui_ = context_->ui.get();
    ui_->set_checks(true);
}

HeadlessImGui::~HeadlessImGui() {
    ImGui::SetCurrentContext(context_->imgui);
    context_->ui.reset();
    ImGui::DestroyContext(context_->imgui);
    delete context_;
}

float HeadlessImGui::width() const { return width_; }

void HeadlessImGui::frame(const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    ImGui::GetIO().DeltaTime = 1.0F / 60.0F;
    buttons_.apply(ImGui::GetIO().MouseDown);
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
        if (control.kind == kind && control.label.find(label) != std::string::npos) return &control;
    }
    return nullptr;
}

void HeadlessImGui::pointer_to(const DrawnControl& control, float along) {
    ImGui::SetCurrentContext(context_->imgui);
    ImGui::GetIO().MousePos =
        ImVec2(control.left + (control.right - control.left) * along, (control.top + control.bottom) / 2);
}

void HeadlessImGui::click(const DrawnControl& control, const Draw& draw, bool ctrl, float along) {
    pointer_to(control, along);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    frame(draw);  // the pointer arrives: the control is hovered
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    io.KeyCtrl = false;
}

void HeadlessImGui::double_click(const DrawnControl& control, const Draw& draw) {
    pointer_to(control);
    ImGuiIO& io = ImGui::GetIO();
    frame(draw);
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }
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
    while (buttons_.pending()) frame(draw);
    frame(draw);
}

void HeadlessImGui::type(std::string_view text, const Draw& draw) {
    ImGui::SetCurrentContext(context_->imgui);
    const std::string chars(text);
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

}  // namespace test_support::imgui
