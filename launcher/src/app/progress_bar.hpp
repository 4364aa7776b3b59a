#pragma once
// The launcher's progress reporter: long jobs report into it from worker threads,
// the window draws it with progress_bar_ui. Writers ask the window for a frame, but
// at most once per 10 ms (finish always), so thousands of small increments do not
// flood the window.
//
// Lock order: the state, then the last-repaint clock, then the GUI context.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/ui.hpp"
#include "shared/lang.hpp"
#include "shared/progress.hpp"

namespace launcher::app::progress_bar {

struct ProgressBarState {
    std::optional<shared::LangMessage> message;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    // Set by finish, cleared by set_total; not drawn.
    bool done = false;
    // The label and the divisor the counts are shown with ("MB", 1048576).
    std::optional<std::pair<std::string, std::uint64_t>> unit;
};

class ProgressBar final : public shared::ProgressReporter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A bar with nothing counted; the repaint clock starts now. The clock can be
    // replaced for tests of the throttle.
    explicit ProgressBar(gui_context::GuiContextHandle context, Clock clock = {});

    void set_message(const shared::LangMessage& message) override;
    void set_total(std::uint64_t n) override;
    void inc(std::uint64_t n) override;
    void finish() override;
    void reset() override;
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>> unit) override;

    // A copy of the state, taken under its lock.
    ProgressBarState snapshot() const;

private:
    // Called with the state locked.
    void throttled_repaint();

    gui_context::GuiContextHandle context_;
    Clock clock_;
    mutable std::mutex state_mutex_;
    ProgressBarState state_;
    std::mutex repaint_mutex_;
    std::chrono::steady_clock::time_point last_repaint_;
};

// A shared bar, as screens and jobs hold it.
std::shared_ptr<ProgressBar> make_progress_bar(gui_context::GuiContextHandle context);

// The caption inside the bar: "12 / 340", or with a unit "1.50 / 74.25 MB".
std::string progress_caption(const ProgressBarState& state);

// The message line (when set) and the bar, as wide as the layout allows but at
// least 96 points, with the caption inside. `heading` is a text already shown just
// above the bar (its window's title): a message that says the same is not repeated.
void progress_bar_ui(const ProgressBar& bar, ui::Ui& ui, shared::Language language, std::string_view heading = {});

// The completion callback of tasks that report into `bar`: marks it finished,
// which repaints.
background_task::Callback finish_progress(std::shared_ptr<ProgressBar> bar);

}  // namespace launcher::app::progress_bar
