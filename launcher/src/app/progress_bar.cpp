/*
 * Keeps a progress state behind a mutex: worker threads write it through the
 * shared::ProgressReporter calls and the window reads a copy through snapshot. set_total starts a
 * new count, inc adds to it and finish marks it done. Writers ask the GUI context for a frame
 * through a timestamp throttle, and progress_bar_ui draws the copied state.
 */
#include "app/progress_bar.hpp"

#include <fmt/format.h>

namespace launcher::app::progress_bar {

// An empty clock falls back to steady_clock. last_repaint_ can be initialised from clock_ only
// because clock_ is declared before it.
ProgressBar::ProgressBar(gui_context::GuiContextHandle context, Clock clock)
    : context_(std::move(context)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      last_repaint_(clock_()) {}

void ProgressBar::set_message(const shared::LangMessage& message) {
    const std::lock_guard lock(state_mutex_);
    state_.message = message;
}

void ProgressBar::set_total(std::uint64_t n) {
    const std::lock_guard lock(state_mutex_);
    state_.total = n;
    // A new total also restarts the count and clears done, so one bar can serve several phases in
    // turn.
    state_.current = 0;
    state_.done = false;
    throttled_repaint();
}

void ProgressBar::inc(std::uint64_t n) {
    const std::lock_guard lock(state_mutex_);
    state_.current += n;  // wraps; the bar then shows what the numbers say
    throttled_repaint();
}

void ProgressBar::finish() {
    const std::lock_guard lock(state_mutex_);
    state_.done = true;
    if (context_) context_->request_repaint();
}

void ProgressBar::reset() { set_total(0); }

void ProgressBar::set_unit_label(std::optional<std::pair<std::string, std::uint64_t>> unit) {
    const std::lock_guard lock(state_mutex_);
    state_.unit = std::move(unit);
}

ProgressBarState ProgressBar::snapshot() const {
    const std::lock_guard lock(state_mutex_);
    return state_;
}

void ProgressBar::throttled_repaint() {
    const auto now = clock_();
    const std::lock_guard lock(repaint_mutex_);
    // A clock that stands still or goes back counts as no time passed, so nothing repaints until
    // it moves past the last stamp.
    const auto elapsed = now > last_repaint_ ? now - last_repaint_ : std::chrono::steady_clock::duration::zero();
    // The test is strictly more than 10 ms: with the last repaint at 100 ms, calls at 105 or 110
    // ms ask for nothing, while one at 111 ms repaints and moves the stamp to 111.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() > 10) {
        if (context_) context_->request_repaint();
        last_repaint_ = now;
    }
}

std::shared_ptr<ProgressBar> make_progress_bar(gui_context::GuiContextHandle context) {
    return std::make_shared<ProgressBar>(std::move(context));
}

std::string progress_caption(const ProgressBarState& state) {
    if (!state.unit) return fmt::format("{} / {}", state.current, state.total);
    // Both counts are divided by the unit's divisor: with ("MB", 1048576), 1572864 of 77856768
    // reads "1.50 / 74.25 MB".
    const auto divisor = static_cast<float>(state.unit->second);
    return fmt::format("{:.2f} / {:.2f} {}", static_cast<float>(state.current) / divisor,
                       static_cast<float>(state.total) / divisor, state.unit->first);
}

void progress_bar_ui(const ProgressBar& bar, ui::Ui& ui, shared::Language language, std::string_view heading) {
    const ProgressBarState state = bar.snapshot();
    if (state.message) {
        const std::string message = shared::lang_text(*state.message, language);
        if (message != heading) ui.label(message);
    }
    float fraction = static_cast<float>(state.current) / static_cast<float>(state.total);
    // A count above the total is drawn as a full bar rather than past its end.
    if (fraction > 1.0f) fraction = 1.0f;
    ui.progress_bar(fraction, progress_caption(state), 96.0f);
}

background_task::Callback finish_progress(std::shared_ptr<ProgressBar> bar) {
    // The callback holds its own shared_ptr, so the bar stays alive until the callback is
    // destroyed.
    return [bar = std::move(bar)] { bar->finish(); };
}

}  // namespace launcher::app::progress_bar
