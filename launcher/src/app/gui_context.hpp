#pragma once
// The window's context as background work sees it: a cheap shared handle through
// which any thread asks the window for another frame or queues a command for the
// window (size, title, decorations, ...), and through which screens read the
// theme. The window layer implements it; tests use implementations that record.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utils/repaint.hpp"

namespace launcher::app::gui_context {

// What a window command can do to the one window. Commands are applied on the
// window's thread, in the order they were queued, before the next frame.
struct SetOuterPosition {
    int x = 0;
    int y = 0;
    bool operator==(const SetOuterPosition&) const = default;
};
// Logical points. An inner size of 0 x 0 hides the window; any other size shows it.
struct SetInnerSize {
    int width = 0;
    int height = 0;
    bool operator==(const SetInnerSize&) const = default;
};
struct SetResizable {
    bool resizable = true;
    bool operator==(const SetResizable&) const = default;
};
struct SetDecorations {
    bool decorated = true;
    bool operator==(const SetDecorations&) const = default;
};
struct SetTitle {
    std::string title;
    bool operator==(const SetTitle&) const = default;
};
// Ends the process with `code` once the log is flushed, without running the
// destructors of what the worker threads still use.
struct ExitProcess {
    int code = 0;
    bool operator==(const ExitProcess&) const = default;
};

using WindowCommand =
    std::variant<SetOuterPosition, SetInnerSize, SetResizable, SetDecorations, SetTitle, ExitProcess>;

// The window's outer rectangle in screen coordinates.
struct OuterRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const OuterRect&) const = default;
};

class GuiContext : public utils::repaint::Repaint {
public:
    // Queues a command for the window and wakes the window so that it is applied.
    // Safe from any thread.
    virtual void send_command(WindowCommand command) { (void)command; }

    // Whether the current theme is the dark one (status colours follow it).
    virtual bool dark_mode() const { return true; }

    // The window's outer rectangle as last known on the window's thread, or
    // nothing while the window system has not reported one.
    virtual std::optional<OuterRect> outer_rect() const { return std::nullopt; }
};

using GuiContextHandle = std::shared_ptr<GuiContext>;

// A context that keeps what it was asked, for tests and for work that runs
// without a window. Thread-safe.
class RecordingGuiContext : public GuiContext {
public:
    void request_repaint() override;
    void send_command(WindowCommand command) override;
    bool dark_mode() const override;
    std::optional<OuterRect> outer_rect() const override;

    void set_dark_mode(bool dark);
    void set_outer_rect(std::optional<OuterRect> rect);
    std::uint64_t repaints() const;
    // The commands queued so far, oldest first; the queue is emptied.
    std::vector<WindowCommand> take_commands();

private:
    mutable std::mutex mutex_;
    std::uint64_t repaints_ = 0;
    std::vector<WindowCommand> commands_;
    bool dark_ = true;
    std::optional<OuterRect> rect_;
};

}  // namespace launcher::app::gui_context
