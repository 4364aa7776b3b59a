#include "window/imgui_ui.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "shared/logs.hpp"

namespace launcher::window::imgui_ui {

namespace {

using app::ui::Color;

ImVec4 to_imgui(Color color) {
    return ImVec4(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

// Links in the dark and the light theme.
constexpr app::ui::ColorPair link_colors{app::ui::rgb(90, 170, 255), app::ui::rgb(0, 100, 190)};

Color from_imgui(const ImVec4& color) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return Color{byte(color.x), byte(color.y), byte(color.z), byte(color.w)};
}

bool dark_fill() {
    const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    return 0.299f * fill.x + 0.587f * fill.y + 0.114f * fill.z < 0.5f;
}

Color link_color() { return link_colors.pick(dark_fill()); }

class ColorScope {
public:
    explicit ColorScope(std::optional<Color> color) : active_(color.has_value()) {
        if (active_) ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(*color));
    }
    ~ColorScope() {
        if (active_) ImGui::PopStyleColor();
    }
    ColorScope(const ColorScope&) = delete;
    ColorScope& operator=(const ColorScope&) = delete;

private:
    bool active_;
};

class FontScope {
public:
    explicit FontScope(ImFont* font) : active_(font != nullptr) {
        if (active_) ImGui::PushFont(font);
    }
    ~FontScope() {
        if (active_) ImGui::PopFont();
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool active_;
};

// Every text measured or drawn is noted, so that characters missing from the
// atlas are drawn into it for the next frame.
ImVec2 text_size(std::string_view text) {
    fonts::note_text(text);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

void text(std::string_view value) {
    fonts::note_text(value);
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
}

int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* value = static_cast<std::string*>(data->UserData);
        value->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = value->data();
    }
    return 0;
}

// The length of the longest start of `text` that is at most `width` pixels wide in
// the current face, cut between whole UTF-8 characters; at least one character.
std::size_t fitting_prefix(std::string_view text, float width) {
    std::size_t fits = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (fits > 0 && text_size(text.substr(0, next)).x > width) break;
        fits = next;
        at = next;
    }
    return fits;
}

// `text` in lines of whole words, each at most `width` pixels wide in the current
// face: nothing when that takes more than `most` lines or a word is wider alone.
std::vector<std::string> wrap_words(std::string_view text, float width, std::size_t most) {
    std::vector<std::string> lines;
    if (text_size(text).x <= width + 0.01f) {
        lines.emplace_back(text);
        return lines;
    }
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(at, end - at);
        const std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (text_size(longer).x <= width + 0.01f) {
            line = longer;
        } else {
            if (line.empty() || text_size(word).x > width + 0.01f) return {};
            lines.push_back(std::move(line));
            line = std::string(word);
        }
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    if (lines.size() > most) return {};
    return lines;
}

// A slider's shown text as a printf format: every "%" doubled.
std::string as_format(std::string_view shown) {
    std::string out;
    for (const char c : shown) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

void ChangeQueue::push(int index, bool down) {
    if (index >= 0) changes_.emplace_back(index, down);
}

void ChangeQueue::apply(std::span<bool> down) {
    std::vector<bool> handed(down.size(), false);
    for (auto it = changes_.begin(); it != changes_.end();) {
        const auto index = static_cast<std::size_t>(it->first);
        if (index >= down.size()) {
            it = changes_.erase(it);
            continue;
        }
        if (handed[index]) {
            ++it;
            continue;
        }
        down[index] = it->second;
        handed[index] = true;
        it = changes_.erase(it);
    }
}

void set_double_click_time(std::chrono::milliseconds time) {
    ImGui::GetIO().MouseDoubleClickTime = std::chrono::duration<float>(time).count();
}

ImGuiUi::ImGuiUi(fonts::Fonts fonts, TextureFunctions textures, float scale)
    : fonts_(fonts), textures_(std::move(textures)), scale_(scale) {
    windows_.emplace_back();
}

ImGuiUi::~ImGuiUi() {
    for (auto& [uri, texture] : images_) {
        if (textures_.destroy) textures_.destroy(texture.id);
    }
}

void ImGuiUi::begin_frame() {
    windows_.clear();
    windows_.emplace_back();
    top_panel_height_ = 0;
    // A value box whose window went away ends with it, as Escape would end it; so
    // does a held click, which is dropped: every close of the player's starts with a
    // press, which handed it out, so the window went by the screens' own doing.
    if (!slider_edit_drawn_) editing_slider_.clear();
    slider_edit_drawn_ = false;
    if (held_click_ && !held_click_->drawn) held_click_.reset();
    if (held_click_) held_click_->drawn = false;
    form_labels_ = std::move(form_labels_next_);
    form_labels_next_.clear();
    controls_.clear();
    drawn_windows_.clear();
    frame_ids_.clear();
}

void ImGuiUi::note(DrawnControl::Kind kind, std::string_view label) {
    if (!checks_) return;
    DrawnControl control;
    control.kind = kind;
    control.label = std::string(label);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    control.left = min.x;
    control.top = min.y;
    control.right = max.x;
    control.bottom = max.y;
    note(std::move(control), ImGui::GetItemID());
}

void ImGuiUi::note(DrawnControl control, std::uint32_t id) {
    if (!checks_) return;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    control.window = window->Name;
    control.window_right = window->Pos.x + ImGui::GetWindowContentRegionMax().x;
    if (id != 0) {
        auto& seen = frame_ids_[window->ID];
        if (const auto [it, fresh] = seen.emplace(id, control.label); !fresh) {
            std::string clash = control.window + ": " + it->second + " and " + control.label;
            shared::logs::error("launcher::window::imgui_ui", "Two controls share an identifier: {}", clash);
            id_conflicts_.push_back(std::move(clash));
        }
    }
    controls_.push_back(std::move(control));
}

float ImGuiUi::fill_width() const {
    const auto& ls = layouts();
    if (!ls.empty() && ls.back().kind == Layout::Kind::Row && ls.back().direction == app::ui::RowDirection::RightToLeft) {
        return std::max(1.0f, ls.back().right_edge - ls.back().start_x);
    }
    return std::max(1.0f, ImGui::GetContentRegionAvail().x);
}

float ImGuiUi::place(float width, Placed what) {
    const bool text_item = what == Placed::Text;
    auto& ls = layouts();
    if (ls.empty()) return width > 0 ? width : fill_width();
    Layout& layout = ls.back();
    if (layout.kind == Layout::Kind::Row) {
        if (layout.direction == app::ui::RowDirection::LeftToRight) {
            if (layout.items > 0) ImGui::SameLine();
            if (layout.items == 0 && text_item) layout.leading_label = width;
            if (layout.items == 1 && what == Placed::Field && layout.leading_label > 0) {
                // A form row: its field starts where the window's other fields start.
                const ImGuiID window = ImGui::GetCurrentWindow()->ID;
                float& widest = form_labels_next_[window];
                widest = std::max(widest, layout.leading_label);
                if (const auto known = form_labels_.find(window); known != form_labels_.end()) {
                    const float x = layout.start_x + known->second + ImGui::GetStyle().ItemSpacing.x;
                    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
                }
            }
            if (width <= 0) width = fill_width();
        } else {
            if (width <= 0) width = fill_width();
            const float x = std::max(layout.start_x, layout.right_edge - width);
            if (layout.items > 0) {
                ImGui::SameLine(x);
            } else {
                ImGui::SetCursorPosX(x);
            }
            layout.right_edge = x - ImGui::GetStyle().ItemSpacing.x;
        }
        if (text_item && layout.align == app::ui::RowAlign::Center) ImGui::AlignTextToFramePadding();
        ++layout.items;
        return width;
    }
    if (width <= 0) width = fill_width();
    if (layout.centered) {
        const float avail = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
    }
    return width;
}

void ImGuiUi::label(std::string_view value, std::optional<Color> color, app::ui::TextStyle style) {
    const FontScope font(style == app::ui::TextStyle::Large    ? fonts_.large
                         : style == app::ui::TextStyle::Italic ? fonts_.italic
                                                               : nullptr);
    place(text_size(value).x, Placed::Text);
    const ColorScope scope(color);
    text(value);
}

void ImGuiUi::wrapped_label(std::string_view value, std::optional<Color> color) {
    const float width = std::min(text_size(value).x, fill_width());
    place(width, Placed::Text);
    const ColorScope scope(color);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    text(value);
    ImGui::PopTextWrapPos();
}

bool ImGuiUi::link(std::string_view value) {
    // An address has no spaces to wrap at: one wider than the room left breaks into
    // lines anywhere, so that all of it stays in the window and can be read.
    const float room = fill_width();
    std::vector<std::string_view> lines;
    float width = 0;
    for (std::string_view rest = value; !rest.empty();) {
        const std::size_t cut = text_size(rest).x <= room ? rest.size() : fitting_prefix(rest, room);
        lines.push_back(rest.substr(0, cut));
        width = std::max(width, text_size(lines.back()).x);
        rest.remove_prefix(cut);
    }
    if (lines.empty()) lines.emplace_back();
    place(width, Placed::Text);
    std::vector<std::pair<ImVec2, ImVec2>> spans;
    ImGui::BeginGroup();
    {
        const ColorScope scope(link_color());
        for (const std::string_view line : lines) {
            text(line);
            spans.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
    }
    ImGui::EndGroup();
    const std::string id = "link:" + std::string(value);
    const ImGuiID item = ImGui::GetID(id.c_str());
    // The group as one item of its own, so that it hovers and clicks as one.
    ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), item);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        for (const auto& [min, max] : spans) {
            ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::GetColorU32(to_imgui(link_color())),
                                                points(1));
        }
    }
    note(DrawnControl::Kind::Link, id);
    return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool ImGuiUi::button(std::string_view value, const app::ui::ButtonOptions& options) {
    const FontScope font(options.style == app::ui::TextStyle::Large    ? fonts_.large
                         : options.style == app::ui::TextStyle::Italic ? fonts_.italic
                                                                       : nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = text_size(value).x + style.FramePadding.x * 2;
    if (options.min_size.width < 0) {
        width = 0;  // fills
    } else {
        width = std::max(width, points(options.min_size.width));
    }
    const float height = std::max(ImGui::GetFrameHeight(), points(options.min_size.height));
    width = place(width);
    ImGui::BeginDisabled(!options.enabled);
    // "text###id": the text is shown, the id alone tells the button apart.
    std::string label(value);
    if (!options.id.empty()) label += "###" + std::string(options.id);
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, height));
    ImGui::EndDisabled();
    note(DrawnControl::Kind::Button, label);
    return clicked && options.enabled;
}

bool ImGuiUi::check_box(std::string_view value, bool& checked) {
    const float width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_size(value).x;
    place(width);
    const std::string id(value);
    // The box's fill is close to the window's: an outline in the theme's dim text
    // colour keeps an unticked box in sight.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, std::max(1.0f, points(1)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const bool changed = ImGui::Checkbox(id.c_str(), &checked);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    note(DrawnControl::Kind::CheckBox, id);
    return changed;
}

bool ImGuiUi::text_field(std::string_view id, std::string& value, const app::ui::TextFieldOptions& options) {
    const float width = place(options.width > 0 ? points(options.width) : ImGui::CalcItemWidth(), Placed::Field);
    ImGui::SetNextItemWidth(width);
    const std::string label = "##" + std::string(id);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (options.password) flags |= ImGuiInputTextFlags_Password;
    // A password is drawn as '*': its own characters are never looked up (nor logged).
    if (!options.password) fonts::note_text(value);
    fonts::note_text(options.hint);
    // The buffer always has room for the terminating zero.
    if (value.capacity() < 1) value.reserve(1);
    const bool changed = ImGui::InputTextWithHint(label.c_str(), options.hint.c_str(), value.data(),
                                                  value.capacity() + 1, flags, resize_callback, &value);
    note(DrawnControl::Kind::TextField, label);
    return changed;
}

bool ImGuiUi::slider(std::string_view id, double& value, double min, double max, const app::ui::SliderText& shown,
                     float width) {
    const float item_width = place(width > 0 ? points(width) : ImGui::CalcItemWidth(), Placed::Field);
    ImGui::SetNextItemWidth(item_width);
    const std::string label = "##" + std::string(id);
    if (editing_slider_ == id) {
        // The value box is an item of its own: sharing the slider's identifier would
        // hand the active item back and forth between the two and hold it for good.
        const std::string box = label + "_value";
        slider_edit_drawn_ = true;
        if (slider_edit_focus_) {
            // Asked once: asking every frame would hold the keyboard focus there.
            ImGui::SetKeyboardFocusHere();
            slider_edit_focus_ = false;
        }
        if (slider_edit_text_.capacity() < 1) slider_edit_text_.reserve(1);
        const bool entered = ImGui::InputText(
            box.c_str(), slider_edit_text_.data(), slider_edit_text_.capacity() + 1,
            ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue,
            resize_callback, &slider_edit_text_);
        note(DrawnControl::Kind::SliderValue, box);
        if (checks_) controls_.back().text = slider_edit_text_;
        const bool active = ImGui::IsItemActive();
        const bool escaped = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        const bool left = slider_edit_active_ && !active;
        // A click elsewhere before the box ever had the focus ends it as well.
        const bool missed = !slider_edit_active_ && !active && !slider_edit_focus_ &&
                            ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsItemHovered();
        slider_edit_active_ = slider_edit_active_ || active;
        if (!entered && !escaped && !left && !missed) return false;
        editing_slider_.clear();
        slider_edit_active_ = false;
        if (active) ImGui::ClearActiveID();
        // Escape keeps the value it had.
        if (escaped || missed || !shown.parse) return false;
        const auto parsed = shown.parse(slider_edit_text_);
        if (!parsed) return false;
        const double next = std::clamp(*parsed, min, max);
        const bool changed = next != value;
        value = next;
        return changed;
    }
    // While a click is held the slider shows where it put it; `value` stays the
    // stored value until the click is handed out.
    HeldClick* held = held_click_ && held_click_->id == id ? &*held_click_ : nullptr;
    double moved = held ? held->shown : value;
    const std::string text = shown.format ? shown.format(moved) : std::string();
    (void)ImGui::SliderScalar(label.c_str(), ImGuiDataType_Double, &moved, &min, &max, as_format(text).c_str(),
                              ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
    note(DrawnControl::Kind::Slider, label);
    if (checks_) controls_.back().text = text;
    const ImGuiIO& io = ImGui::GetIO();
    // A double click, or a click with Ctrl held, opens the value box for typing, on
    // the stored value: neither the click that opened it nor a held one before it
    // moved that.
    if (ImGui::IsItemHovered() && (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ||
                                   (io.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left)))) {
        held_click_.reset();
        editing_slider_ = std::string(id);
        slider_edit_text_ = shown.format ? shown.format(value) : std::string();
        slider_edit_focus_ = true;
        slider_edit_active_ = false;
        slider_edit_drawn_ = true;
        // The slider gives up the pointer: the box takes the keyboard from the next frame.
        if (ImGui::IsItemActive()) ImGui::ClearActiveID();
        return false;
    }
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        held_click_ = HeldClick{.id = std::string(id), .shown = moved, .pressed_at = ImGui::GetTime(), .drawn = true};
        return false;
    }
    if (held) {
        held->shown = moved;
        held->drawn = true;
        const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
        const bool late = ImGui::GetTime() - held->pressed_at >= static_cast<double>(io.MouseDoubleClickTime);
        // A press anywhere else is no second click: the held one is handed out at once,
        // before that press can close the window (its close control, a switch of the
        // instance), which would drop it unsaved.
        const bool elsewhere = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsItemHovered();
        if (!dragged && !late && !elsewhere) return false;
        held_click_.reset();
    }
    const bool changed = moved != value;
    value = moved;
    return changed;
}

std::optional<double> ImGuiUi::held_click_due() const {
    if (!held_click_) return std::nullopt;
    const double due = held_click_->pressed_at + static_cast<double>(ImGui::GetIO().MouseDoubleClickTime);
    return std::max(0.0, due - ImGui::GetTime());
}

bool ImGuiUi::begin_combo(std::string_view id, std::string_view preview, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Without a width of its own the box fits its face (whole pixels, rounded up, as
    // Dear ImGui rounds item widths down); -1 fills what is left.
    float natural = std::ceil(text_size(preview).x + style.FramePadding.x * 2 + ImGui::GetFrameHeight());
    if (width < 0) natural = 0;
    if (width > 0) natural = points(width);
    ImGui::SetNextItemWidth(place(natural, Placed::Field));
    const float box_width = ImGui::CalcItemWidth();
    const float room = box_width - ImGui::GetFrameHeight() - style.FramePadding.x * 2;
    // A face longer than its box (a name with a long status in Russian) takes as
    // many lines as its words need, up to three; only one that still does not fit
    // ends in "…". The whole text shows when the pointer rests on a shortened face.
    std::vector<std::string> lines = wrap_words(preview, room, 3);
    const bool elided = lines.empty();
    if (elided) {
        std::string face(preview);
        const std::string ellipsis = "\u2026";
        while (!face.empty() && text_size(face + ellipsis).x > room) {
            // Drop one whole UTF-8 character from the end.
            std::size_t cut = face.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(face[cut]) & 0xC0) == 0x80) --cut;
            face.resize(cut);
        }
        lines.push_back(face + ellipsis);
    }
    // Dear ImGui makes a combo box as high as its label: a label of as many line
    // breaks as the face has lines (and nothing else to show) makes room for them.
    // The identifier is the part after "###" alone, whatever the face.
    const std::string label =
        (lines.size() > 1 ? std::string(lines.size(), '\n') : std::string()) + "###" + std::string(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(lines.size()) + style.FramePadding.y * 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    DrawnControl control;
    control.kind = DrawnControl::Kind::Combo;
    control.label = label;
    control.text = std::string(preview);
    control.face_width = text_size(preview).x;
    control.face_room = room;
    control.left = at.x;
    control.top = at.y;
    control.right = at.x + box_width;
    control.bottom = at.y + height;
    for (const std::string& line : lines) control.face += (control.face.empty() ? "" : " ") + line;
    if (lines.size() > 1) control.face = control.text;
    note(std::move(control), ImGui::GetID(label.c_str()));
    const bool open = ImGui::BeginCombo(label.c_str(), "");
    const ImVec4 clip(at.x, at.y, at.x + std::max(0.0f, box_width - ImGui::GetFrameHeight()), at.y + height);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ImVec2 line_at(at.x + style.FramePadding.x,
                             at.y + style.FramePadding.y + ImGui::GetTextLineHeight() * static_cast<float>(i));
        draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), line_at, colour, lines[i].c_str(), nullptr, 0, &clip);
    }
    if (elided && !open && ImGui::IsItemHovered()) {
        const std::string whole(preview);
        ImGui::SetTooltip("%s", whole.c_str());
    }
    // Escape closes an open list, as a click outside it does.
    if (open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    return open;
}

bool ImGuiUi::selectable(std::string_view value, bool selected, std::optional<Color> color) {
    // The text is drawn over an unlabelled entry, so that no part of it (such as
    // "##" in an instance name) is read as an identifier.
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::PushID(value.data(), value.data() + value.size());
    const bool clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(0, ImGui::GetTextLineHeight()));
    note(DrawnControl::Kind::Selectable, value);
    ImGui::PopID();
    if (selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
    const ImVec2 after = ImGui::GetCursorPos();
    ImGui::SetCursorPos(start);
    {
        const ColorScope scope(color);
        text(value);
    }
    ImGui::SetCursorPos(after);
    return clicked;
}

void ImGuiUi::end_combo() { ImGui::EndCombo(); }

bool ImGuiUi::begin_colored_combo(std::string_view id, std::string_view preview, std::optional<Color> preview_color,
                                  float width) {
    // The colour reaches the face only: it is restored before the list's entries draw.
    const ColorScope scope(preview_color);
    return begin_combo(id, preview, width);
}

bool ImGuiUi::styled_selectable(std::string_view value, bool selected, app::ui::TextStyle style,
                                std::optional<Color> color) {
    const FontScope font(style == app::ui::TextStyle::Large    ? fonts_.large
                         : style == app::ui::TextStyle::Italic ? fonts_.italic
                                                               : nullptr);
    return selectable(value, selected, color);
}

bool ImGuiUi::begin_window(std::string_view id, std::string_view title, bool* open,
                           const app::ui::WindowOptions& options) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // A window that fits its content needs no scroll bar; Dear ImGui rounds its parts
    // to whole pixels one by one, and at a content scale such as 1.25 the sum falls a
    // pixel short of the content and would show one.
    if (options.auto_resize) flags |= ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar;
    const ImGuiStyle& style = ImGui::GetStyle();
    if (options.centered) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const float v = std::clamp(options.vertical, 0.0f, 1.0f);
        // Off the edge by the window spacing when it is placed at one.
        const float margin = style.WindowPadding.y * std::abs(2 * v - 1);
        const float y = viewport->Pos.y + margin + (viewport->Size.y - 2 * margin) * v;
        ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, y), ImGuiCond_Appearing, ImVec2(0.5f, v));
    }
    if (options.auto_resize) {
        // A window that fits its content would clip a title wider than that content;
        // and it grows no wider than the main window, whose edge would cut it off.
        const std::string shown(title);
        float title_width = ImGui::CalcTextSize(shown.c_str()).x + style.FramePadding.x * 2 + style.WindowPadding.x * 2;
        if (open != nullptr) title_width += ImGui::GetFontSize() + style.ItemInnerSpacing.x;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const float widest = std::max(1.0f, viewport->WorkSize.x - 2 * style.WindowPadding.x);
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(std::min(widest, std::max(title_width, points(options.min_width))), 0), ImVec2(FLT_MAX, FLT_MAX));
    } else if (options.min_width > 0) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(points(options.min_width), 0), ImVec2(FLT_MAX, FLT_MAX));
    }
    fonts::note_text(title);
    const std::string label = std::string(title) + "###" + std::string(id);
    const bool visible = ImGui::Begin(label.c_str(), open, flags);
    windows_.emplace_back();
    return visible;
}

void ImGuiUi::note_window() {
    if (!checks_) return;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    drawn_windows_.push_back({window->Name, pos.x, pos.y, pos.x + size.x, pos.y + size.y, window->ScrollbarY});
}

void ImGuiUi::end_window() {
    note_window();
    ImGui::End();
    windows_.pop_back();
}

void ImGuiUi::progress_bar(float fraction, std::string_view caption, float min_width) {
    const float width = place(std::max(fill_width(), points(min_width)));
    const std::string overlay(caption);
    ImGui::ProgressBar(std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f), ImVec2(width, 0), "");
    // The caption is centred over the bar, half on the fill and half off it: light
    // text gets a dark outline so that it reads on the bright fill as well.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 size = ImGui::CalcTextSize(overlay.c_str());
    const ImVec2 at(std::max(min.x, (min.x + max.x - size.x) / 2), (min.y + max.y - size.y) / 2);
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    if (0.299f * colour.x + 0.587f * colour.y + 0.114f * colour.z > 0.5f) {
        const ImU32 outline = IM_COL32(0, 0, 0, 255);
        const float d = std::max(1.0f, points(1));
        for (const ImVec2 offset : {ImVec2(-d, 0), ImVec2(d, 0), ImVec2(0, -d), ImVec2(0, d), ImVec2(-d, -d),
                                    ImVec2(d, d), ImVec2(-d, d), ImVec2(d, -d)}) {
            draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + offset.x, at.y + offset.y), outline,
                          overlay.c_str(), nullptr, 0, &clip);
        }
    }
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, ImGui::GetColorU32(ImGuiCol_Text), overlay.c_str(),
                  nullptr, 0, &clip);
}

void ImGuiUi::begin_row(app::ui::RowDirection direction, app::ui::RowAlign align) {
    auto& ls = layouts();
    if (!ls.empty() && ls.back().kind == Layout::Kind::Row) {
        // A row inside a row continues its line.
        if (ls.back().items > 0) ImGui::SameLine();
        ++ls.back().items;
    }
    Layout row;
    row.kind = Layout::Kind::Row;
    row.direction = direction;
    row.align = align;
    if (!ls.empty() && ls.back().kind == Layout::Kind::Column && ls.back().centered &&
        direction == app::ui::RowDirection::LeftToRight) {
        const std::string key = "row" + std::to_string(windows_.back().rows);
        row.measure_key = ImGui::GetID(key.c_str());
        if (const auto known = row_widths_.find(row.measure_key); known != row_widths_.end()) {
            const float avail = ImGui::GetContentRegionAvail().x;
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - known->second) / 2));
        }
        row.screen_start_x = ImGui::GetCursorScreenPos().x;
    }
    ++windows_.back().rows;
    row.start_x = ImGui::GetCursorPosX();
    row.right_edge = row.start_x + ImGui::GetContentRegionAvail().x;
    row.line_y = ImGui::GetCursorPosY();
    ls.push_back(row);
}

void ImGuiUi::end_row() {
    const Layout row = layouts().back();
    layouts().pop_back();
    if (row.measure_key != 0 && row.items > 0) {
        row_widths_[row.measure_key] = ImGui::GetItemRectMax().x - row.screen_start_x;
    }
}

void ImGuiUi::begin_centered_column() {
    Layout column;
    column.kind = Layout::Kind::Column;
    column.centered = true;
    layouts().push_back(column);
}

void ImGuiUi::end_centered_column() { layouts().pop_back(); }

void ImGuiUi::add_space(float value) {
    const auto& ls = layouts();
    if (!ls.empty() && ls.back().kind == Layout::Kind::Row) {
        place(points(value));
        ImGui::Dummy(ImVec2(points(value), 0));
        return;
    }
    ImGui::Dummy(ImVec2(0, std::max(0.0f, points(value) - ImGui::GetStyle().ItemSpacing.y)));
}

void ImGuiUi::separator() { ImGui::Separator(); }

float ImGuiUi::available_width() const { return fill_width() / scale_; }

void ImGuiUi::image_png(std::string_view uri, std::span<const std::uint8_t> png, app::ui::Size size) {
    const std::string key(uri);
    auto it = images_.find(key);
    if (it == images_.end()) {
        Texture texture;
        if (auto image = utils::window_icon::decode_png(png); image && textures_.upload) {
            texture.id = textures_.upload(*image);
            texture.width = image->width;
            texture.height = image->height;
        }
        it = images_.emplace(key, texture).first;
    }
    const ImVec2 extent(points(size.width), points(size.height));
    place(extent.x);
    if (it->second.id == nullptr) {
        ImGui::Dummy(extent);
        return;
    }
    ImGui::Image(it->second.id, extent);
}

void ImGuiUi::forget_image(std::string_view uri) {
    const auto it = images_.find(std::string(uri));
    if (it == images_.end()) return;
    if (textures_.destroy && it->second.id != nullptr) textures_.destroy(it->second.id);
    images_.erase(it);
}

void ImGuiUi::begin_top_panel(std::string_view id) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSizeConstraints(ImVec2(viewport->WorkSize.x, points(20)),
                                        ImVec2(viewport->WorkSize.x, std::max(points(20), viewport->WorkSize.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(points(8), points(2)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const std::string label = "##" + std::string(id);
    ImGui::Begin(label.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(3);
    windows_.emplace_back();
}

void ImGuiUi::end_top_panel() {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    top_panel_height_ = size.y;
    // The line under the panel.
    ImGui::GetForegroundDrawList()->AddLine(ImVec2(pos.x, pos.y + size.y - 1),
                                            ImVec2(pos.x + size.x, pos.y + size.y - 1),
                                            ImGui::GetColorU32(ImGuiCol_Border), 1);
    note_window();
    ImGui::End();
    windows_.pop_back();
}

void ImGuiUi::begin_central_panel(const app::ui::PanelFrame& frame) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float top = viewport->WorkPos.y + top_panel_height_;
    const float below_top = viewport->WorkSize.y - top_panel_height_;
    float height = std::max(1.0f, below_top - 2 * points(frame.outer_margin_y));
    // A panel whose content was taller last frame grows, still centred, into its outer
    // margin instead of showing a scrollbar; only a window too small for it scrolls.
    if (central_content_height_ > height) height = std::min(central_content_height_, below_top);
    const ImVec2 pos(viewport->WorkPos.x + points(frame.outer_margin_x), top + (below_top - height) / 2);
    const ImVec2 size(std::max(1.0f, viewport->WorkSize.x - 2 * points(frame.outer_margin_x)), height);
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(points(frame.inner_margin_x), points(frame.inner_margin_y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, points(frame.corner_radius));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.border ? 1.0f : 0.0f);
    ImGui::Begin("##central_panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(3);
    central_bottom_margin_ = points(frame.inner_margin_y);
    windows_.emplace_back();
}

void ImGuiUi::end_central_panel() {
    // The cursor sits one item spacing below the last item; the bottom margin mirrors the top.
    central_content_height_ =
        ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + central_bottom_margin_;
    note_window();
    ImGui::End();
    windows_.pop_back();
}

Color ImGuiUi::window_fill() const { return from_imgui(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]); }

bool ImGuiUi::dark_mode() const { return dark_fill(); }

}  // namespace launcher::window::imgui_ui
