#pragma once
// The pointer settings the user chose for the desktop.

#include <chrono>

namespace platform {

// The double-click time where the desktop tells none: GTK's own.
inline constexpr std::chrono::milliseconds fallback_double_click_time{400};

// The longest time between the two clicks of a double click, as the user set it.
// Windows: the system's double-click time. Linux: the desktop's setting (GNOME's,
// from its settings where there is a session bus), else the fallback; a setting of
// zero or less is none, and one above 5 s counts as 5 s, as on Windows. It may wait
// on the session bus: call it off the window's thread.
std::chrono::milliseconds double_click_time();

}  // namespace platform
