/*
 * Double-click interval from the GNOME mouse setting, capped at 5000 ms; a missing or non-positive
 * value gives the fallback.
 */
#include "platform/pointer.hpp"

#include <algorithm>
#include <cstdint>

#include "desktop_settings.hpp"

namespace platform {

std::chrono::milliseconds double_click_time() {
    constexpr std::int32_t longest_ms = 5000;
    const auto set = desktop_settings::int_setting("org.gnome.desktop.peripherals.mouse", "double-click");
    if (!set || *set <= 0) return fallback_double_click_time;
    // For example, 400 → 400 ms and 9000 → 5000 ms.
    return std::chrono::milliseconds(std::min(*set, longest_ms));
}

}  // namespace platform
