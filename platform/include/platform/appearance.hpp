#pragma once
// The colour scheme the user chose for the desktop's programs.

namespace platform {

enum class ColorScheme { NoPreference, Dark, Light };

// The user's light or dark preference where the system tells it: on Windows the
// apps' light-theme setting; on Linux the desktop's colour-scheme setting, asked of
// the desktop portal over the session bus and else read from the desktop's
// settings; neither is asked without a session bus. NoPreference when neither
// says. It may wait on the session bus for a few seconds: call it off the window's
// thread.
ColorScheme system_color_scheme();

}  // namespace platform
