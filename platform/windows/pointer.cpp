/*
 * Reads the system's double-click interval and returns it as milliseconds.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/pointer.hpp"

namespace platform {

std::chrono::milliseconds double_click_time() { return std::chrono::milliseconds(::GetDoubleClickTime()); }

}  // namespace platform
