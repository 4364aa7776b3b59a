#pragma once
// The desktop's own settings (GNOME's, and those of the desktops that keep theirs
// the same way), read through GIO's settings where the schema is installed. GIO is
// opened on the first read. Nothing is read without a session bus: the settings'
// backend would start a bus of its own (a process) just to watch them.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::desktop_settings {

// The value of `key` in the settings of `schema`, when the schema is installed, has
// the key, and the key holds a value of that type.
std::optional<std::string> string_setting(const char* schema, const char* key);
std::optional<std::int32_t> int_setting(const char* schema, const char* key);

}  // namespace platform::desktop_settings
