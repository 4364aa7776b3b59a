#pragma once
// A Dear ImGui context without a window or a renderer, its faces built as the window
// builds them, driven frame by frame through the window's own Ui with a synthetic
// pointer and keyboard. Time advances by a fixed step per frame, so what a test sees
// never depends on the machine's speed. Its double-click time is the window's before
// the system has answered.
//
//     HeadlessImGui gui(1.25F);
//     gui.frames(2, draw);               // settle the layout
//     gui.click(*gui.find(Kind::Button, "###account_add"), draw);

#include <functional>
#include <string>
#include <string_view>

#include "window/imgui_ui.hpp"

namespace test_support::imgui {

using launcher::window::imgui_ui::DrawnControl;
using Draw = std::function<void(launcher::app::ui::Ui&)>;

class HeadlessImGui {
public:
    // The time from one frame to the next.
    static constexpr double seconds_per_frame = 1.0 / 60.0;

    // A main window of 670 by 450 points at `scale` (the content scale), with the
    // Ui's checks on.
    explicit HeadlessImGui(float scale, float width_points = 670, float height_points = 450);
    ~HeadlessImGui();
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    launcher::window::imgui_ui::ImGuiUi& ui() { return *ui_; }
    const launcher::window::imgui_ui::ImGuiUi& ui() const { return *ui_; }
    float scale() const { return scale_; }
    float width() const;  // the main window, pixels

    // Draws one frame (or `count`) with the input as it stands.
    void frame(const Draw& draw);
    void frames(int count, const Draw& draw);

    // The first control of the last frame whose label contains `label` (nullptr
    // when none does).
    const DrawnControl* find(DrawnControl::Kind kind, std::string_view label) const;

    // Input, each taking the frames it needs: the pointer moves onto the control's
    // middle, presses and releases; a double click does that twice.
    // `along` is where across the control the pointer goes, 0 its left edge, 1 its right.
    void click(const DrawnControl& control, const Draw& draw, bool ctrl = false, float along = 0.5F);
    void double_click(const DrawnControl& control, const Draw& draw);
    // A double click whose four button changes all come before the next frame, as
    // the window system reports a quick one: handed over as the window does, one
    // change per frame, through a ChangeQueue.
    void quick_double_click(const DrawnControl& control, const Draw& draw, float along = 0.5F);
    // A click on the close control in the title bar of the window `id` (begin_window's);
    // false when no such window was drawn.
    bool click_close(std::string_view id, const Draw& draw);
    void type(std::string_view text, const Draw& draw);
    // A key of Dear ImGui's own (ImGuiKey_Enter, ImGuiKey_Escape, ...) down for one
    // frame and up for the next.
    void press_key(int imgui_key, const Draw& draw);
    // A tap whose press and release both come before the next frame, as a fast
    // typist's or a remote desktop's: handed over as the window does, through a
    // ChangeQueue.
    void quick_key_tap(int imgui_key, const Draw& draw);

private:
    void pointer_to(const DrawnControl& control, float along = 0.5F);
    // The left button down for one frame and up for the next, where the pointer is.
    void press_and_release(const Draw& draw);
    launcher::window::imgui_ui::ChangeQueue buttons_;
    launcher::window::imgui_ui::ChangeQueue keys_;

    float scale_;
    float width_;
    float height_;
    struct Context;
    Context* context_ = nullptr;
    launcher::window::imgui_ui::ImGuiUi* ui_ = nullptr;
};

}  // namespace test_support::imgui
