#pragma once
// The one thing work below the window needs from it: another frame. The window's
// context implements it; work that runs without a window holds none.

#include <memory>

namespace launcher::utils::repaint {

class Repaint {
public:
    virtual ~Repaint() = default;

    // Marks the window for another frame. Safe from any thread, never blocks.
    virtual void request_repaint() = 0;
};

using RepaintHandle = std::shared_ptr<Repaint>;

}  // namespace launcher::utils::repaint
