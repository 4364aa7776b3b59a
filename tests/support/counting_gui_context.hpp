#pragma once
// A GUI context for tests: counts the repaint requests that background work makes.

#include <atomic>
#include <memory>

#include "app/gui_context.hpp"

namespace test_support {

class CountingGuiContext final : public launcher::app::gui_context::GuiContext {
public:
    void request_repaint() override { repaints_.fetch_add(1); }
    int repaints() const noexcept { return repaints_.load(); }

private:
    std::atomic<int> repaints_{0};
};

inline std::shared_ptr<CountingGuiContext> counting_gui_context() { return std::make_shared<CountingGuiContext>(); }

}  // namespace test_support
