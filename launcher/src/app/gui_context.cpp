/*
 * Implements the recording context. Each override stores or counts under one mutex, so background
 * threads may call it while a test reads it. Repaints are only counted, commands are kept in the
 * order they were queued, and the theme and rectangle are whatever the setters last stored.
 */
#include "app/gui_context.hpp"

#include <utility>

namespace launcher::app::gui_context {

void RecordingGuiContext::request_repaint() {
    const std::lock_guard lock(mutex_);
    ++repaints_;
}

void RecordingGuiContext::send_command(WindowCommand command) {
    const std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

bool RecordingGuiContext::dark_mode() const {
    const std::lock_guard lock(mutex_);
    return dark_;
}

std::optional<OuterRect> RecordingGuiContext::outer_rect() const {
    const std::lock_guard lock(mutex_);
    return rect_;
}

void RecordingGuiContext::set_dark_mode(bool dark) {
    const std::lock_guard lock(mutex_);
    dark_ = dark;
}

void RecordingGuiContext::set_outer_rect(std::optional<OuterRect> rect) {
    const std::lock_guard lock(mutex_);
    rect_ = rect;
}

std::uint64_t RecordingGuiContext::repaints() const {
    const std::lock_guard lock(mutex_);
    return repaints_;
}

std::vector<WindowCommand> RecordingGuiContext::take_commands() {
    const std::lock_guard lock(mutex_);
    // std::exchange returns the queue and leaves an empty one, so each command is handed out once.
    return std::exchange(commands_, {});
}

}  // namespace launcher::app::gui_context
