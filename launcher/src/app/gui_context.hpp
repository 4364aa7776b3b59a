#pragma once
// The window's context as background work sees it: a cheap shared handle through
// which any thread asks the window for another frame. The window layer implements
// it; tests use an implementation that counts requests.

#include <memory>

namespace launcher::app::gui_context {

class GuiContext {
public:
    virtual ~GuiContext() = default;

    // Marks the window for another frame. Safe from any thread, never blocks.
    virtual void request_repaint() = 0;
};

using GuiContextHandle = std::shared_ptr<GuiContext>;

}  // namespace launcher::app::gui_context
