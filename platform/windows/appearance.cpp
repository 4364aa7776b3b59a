#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/appearance.hpp"

namespace platform {

ColorScheme system_color_scheme() {
    // 1 when the user chose the light theme for apps, 0 for the dark one; absent on
    // systems older than that setting.
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return ColorScheme::NoPreference;
    return value != 0 ? ColorScheme::Light : ColorScheme::Dark;
}

}  // namespace platform
