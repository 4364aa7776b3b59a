/*
 * A ui::Ui that draws nothing: each widget call appends an Item to a flat list that records its
 * nesting. Scripted user actions are queued beforehand with click, set_check, type and the like,
 * and each is consumed by the first matching widget drawn. An action whose widget is not drawn
 * stays queued for later frames. Between frames, find and texts read what was drawn. Layouts and
 * windows must be balanced within a frame, or shared::fatal is called.
 */
#include "app/recording_ui.hpp"

#include <algorithm>
#include <utility>

#include "shared/error.hpp"

namespace launcher::app::recording_ui {

// The target is the widget's text or id; the parts an action's kind does not read stay empty, zero
// or false.
void RecordingUi::click(std::string text) { actions_.push_back({ActionKind::Click, std::move(text), {}, 0, false}); }

void RecordingUi::set_check(std::string text, bool value) {
    actions_.push_back({ActionKind::Check, std::move(text), {}, 0, value});
}

void RecordingUi::type(std::string id, std::string text) {
    actions_.push_back({ActionKind::Type, std::move(id), std::move(text), 0, false});
}

void RecordingUi::set_slider(std::string id, double value) {
    actions_.push_back({ActionKind::Slide, std::move(id), {}, value, false});
}

void RecordingUi::type_slider(std::string id, std::string text) {
    actions_.push_back({ActionKind::TypeSlider, std::move(id), std::move(text), 0, false});
}

void RecordingUi::close_window(std::string id) {
    actions_.push_back({ActionKind::Close, std::move(id), {}, 0, false});
}

void RecordingUi::begin_frame() {
    // Items are rebuilt each frame, while queued actions and known images carry over.
    if (!open_.empty()) shared::fatal("a layout or window of the last frame was not closed");
    items_.clear();
}

const Item* RecordingUi::find(ItemKind kind, std::string_view text) const {
    for (const Item& item : items_) {
        // A widget matches by its shown text or, when it has one, by its id.
        if (item.kind == kind && (item.text == text || (!item.id.empty() && item.id == text))) return &item;
    }
    return nullptr;
}

std::vector<std::string> RecordingUi::texts(ItemKind kind) const {
    std::vector<std::string> out;
    for (const Item& item : items_) {
        if (item.kind == kind) out.push_back(item.text);
    }
    return out;
}

Item& RecordingUi::add(ItemKind kind, std::string_view text) {
    Item item;
    item.kind = kind;
    item.text = std::string(text);
    // Depth is the number of layouts and windows open at the time, and parent is the index of the
    // innermost one, or -1 at top level. The returned reference lasts only until the next add, as
    // push_back may move the list.
    item.depth = static_cast<int>(open_.size());
    item.parent = open_.empty() ? -1 : open_.back();
    items_.push_back(std::move(item));
    return items_.back();
}

void RecordingUi::open(ItemKind kind, std::string_view text) {
    add(kind, text);
    // The new item's index stays on the stack, so later items nest under it until close pops it.
    open_.push_back(static_cast<int>(items_.size()) - 1);
}

void RecordingUi::close() {
    if (open_.empty()) shared::fatal("a layout or window was closed that was not open");
    open_.pop_back();
}

std::optional<RecordingUi::Action> RecordingUi::take(ActionKind kind, std::string_view target, std::string_view id) {
    // The earliest queued action of the kind wins, matched by target text or by a non-empty id. It
    // is erased, so each action acts once.
    const auto it = std::ranges::find_if(actions_, [&](const Action& a) {
        return a.kind == kind && (a.target == target || (!id.empty() && a.target == id));
    });
    if (it == actions_.end()) return std::nullopt;
    Action action = std::move(*it);
    actions_.erase(it);
    return action;
}

void RecordingUi::label(std::string_view text, std::optional<ui::Color> color, ui::TextStyle style) {
    Item& item = add(ItemKind::Label, text);
    item.color = color;
    item.style = style;
}

void RecordingUi::wrapped_label(std::string_view text, std::optional<ui::Color> color) {
    add(ItemKind::Label, text).color = color;
}

bool RecordingUi::link(std::string_view text) {
    add(ItemKind::Link, text);
    return take(ActionKind::Click, text).has_value();
}

bool RecordingUi::button(std::string_view text, const ui::ButtonOptions& options) {
    Item& item = add(ItemKind::Button, text);
    item.id = std::string(options.id);
    item.enabled = options.enabled;
    item.style = options.style;
    // The enabled check comes first, so a click on a disabled button is not consumed and waits for
    // a frame where the button is enabled.
    return options.enabled && take(ActionKind::Click, text, options.id).has_value();
}

bool RecordingUi::check_box(std::string_view text, bool& value) {
    bool changed = false;
    if (auto action = take(ActionKind::Check, text)) {
        // The action is applied before the item is recorded, so the item shows the new state;
        // changed is true only when the value really differs.
        changed = action->flag != value;
        value = action->flag;
    }
    add(ItemKind::CheckBox, text).checked = value;
    return changed;
}

bool RecordingUi::text_field(std::string_view id, std::string& text, const ui::TextFieldOptions& options) {
    bool changed = false;
    if (auto action = take(ActionKind::Type, id)) {
        changed = action->text != text;
        text = std::move(action->text);
    }
    Item& item = add(ItemKind::TextField, options.hint);
    item.id = std::string(id);
    // The hint becomes the item's text, and a password field's value is masked per character, so
    // "abc" is recorded as "***".
    item.value = options.password ? std::string(text.size(), '*') : text;
    return changed;
}

bool RecordingUi::slider(std::string_view id, double& value, double min, double max, const ui::SliderText& text,
                         float /*width*/) {
    bool changed = false;
    if (auto action = take(ActionKind::Slide, id)) {
        // A drag takes precedence over typed text in the same frame. Either is clamped, so with
        // range 0 to 10 a value of 15 becomes 10.
        const double next = std::clamp(action->number, min, max);
        changed = next != value;
        value = next;
    } else if (auto typed = take(ActionKind::TypeSlider, id)) {
        // Typed text that the parser rejects, or that has no parser, is still consumed and leaves
        // the value unchanged.
        if (auto parsed = text.parse ? text.parse(typed->text) : std::nullopt) {
            const double next = std::clamp(*parsed, min, max);
            changed = next != value;
            value = next;
        }
    }
    // The text is formatted from the value after any action, so it shows the new setting.
    Item& item = add(ItemKind::Slider, text.format ? text.format(value) : std::string());
    item.id = std::string(id);
    item.value = item.text;
    item.number = value;
    return changed;
}

bool RecordingUi::begin_combo(std::string_view id, std::string_view preview, float /*width*/) {
    open(ItemKind::Combo, preview);
    items_.back().id = std::string(id);
    // The list counts as open in every frame, so that tests read its entries.
    return true;
}

bool RecordingUi::selectable(std::string_view text, bool selected, std::optional<ui::Color> color) {
    Item& item = add(ItemKind::Selectable, text);
    item.checked = selected;
    item.color = color;
    return take(ActionKind::Click, text).has_value();
}

void RecordingUi::end_combo() { close(); }

bool RecordingUi::begin_colored_combo(std::string_view id, std::string_view preview,
                                      std::optional<ui::Color> preview_color, float width) {
    const bool open_list = begin_combo(id, preview, width);
    // open_.back() is the combo just opened, so the colour lands on its preview item.
    items_[static_cast<std::size_t>(open_.back())].color = preview_color;
    return open_list;
}

bool RecordingUi::styled_selectable(std::string_view text, bool selected, ui::TextStyle style,
                                    std::optional<ui::Color> color) {
    const bool clicked = selectable(text, selected, color);
    items_.back().style = style;
    return clicked;
}

bool RecordingUi::begin_window(std::string_view id, std::string_view title, bool* open_flag,
                               const ui::WindowOptions& /*options*/) {
    open(ItemKind::Window, title);
    Item& item = items_.back();
    item.id = std::string(id);
    // checked records whether the window has a close flag. A queued close is taken only then; it
    // clears the caller's flag, while the window is still recorded this frame.
    item.checked = open_flag != nullptr;
    if (open_flag != nullptr && take(ActionKind::Close, id)) *open_flag = false;
    return true;
}

void RecordingUi::end_window() { close(); }

void RecordingUi::progress_bar(float fraction, std::string_view caption, float /*min_width*/) {
    add(ItemKind::ProgressBar, caption).number = fraction;
}

void RecordingUi::begin_row(ui::RowDirection direction, ui::RowAlign align) {
    open(ItemKind::Row, {});
    items_.back().direction = direction;
    items_.back().align = align;
}

void RecordingUi::end_row() { close(); }

void RecordingUi::begin_centered_column() { open(ItemKind::CenteredColumn, {}); }

void RecordingUi::end_centered_column() { close(); }

void RecordingUi::add_space(float points) { add(ItemKind::Space, {}).number = points; }

void RecordingUi::separator() { add(ItemKind::Separator, {}); }

void RecordingUi::image_png(std::string_view uri, std::span<const std::uint8_t> /*png*/, ui::Size size) {
    // An image counts as uploaded on its first draw and not again until forget_image drops it,
    // after which the next draw uploads it anew.
    if (std::ranges::find(images_, uri) == images_.end()) {
        images_.emplace_back(uri);
        uploads_.emplace_back(uri);
    }
    Item& item = add(ItemKind::Image, uri);
    item.number = size.width;
}

void RecordingUi::forget_image(std::string_view uri) {
    const auto it = std::ranges::find(images_, uri);
    if (it == images_.end()) return;
    images_.erase(it);
    forgotten_.emplace_back(uri);
}

void RecordingUi::begin_top_panel(std::string_view id) {
    open(ItemKind::Panel, {});
    items_.back().id = std::string(id);
}

void RecordingUi::end_top_panel() { close(); }

void RecordingUi::begin_central_panel(const ui::PanelFrame& frame) {
    open(ItemKind::Panel, {});
    items_.back().id = "central";
    items_.back().frame = frame;
}

void RecordingUi::end_central_panel() { close(); }

}  // namespace launcher::app::recording_ui
