#include "platform/appearance.hpp"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "desktop_settings.hpp"
#include "session_bus.hpp"
#include "system_library.hpp"

namespace platform {

namespace {

// How long the portal may take to answer, its own start by the bus included.
constexpr int portal_timeout_ms = 3000;

// GIO is opened only when there is a desktop to ask, and its functions (and GLib's,
// from its dependencies) taken from it: a start without a session bus, or with a
// theme chosen in the settings, does without it.
#define ALMAROQ_GIO_FUNCTIONS(X)                                                                               \
    X(g_dbus_connection_new_for_address_sync) X(g_dbus_connection_call_sync) X(g_dbus_connection_close_sync)  \
    X(g_variant_new) X(g_variant_get) X(g_variant_is_of_type) X(g_variant_get_variant) X(g_variant_get_uint32) \
    X(g_variant_unref) X(g_object_unref) X(g_error_free)

struct GioLibrary {
    ALMAROQ_GIO_FUNCTIONS(ALMAROQ_LIBRARY_FUNCTION)
};

// The library's functions, or nothing when it cannot be used.
const GioLibrary* gio_library() {
    static const auto loaded =
        system_library::open_functions<GioLibrary>("libgio-2.0.so.0", [](auto& library, GioLibrary& table) {
            ALMAROQ_GIO_FUNCTIONS(ALMAROQ_FIND_LIBRARY_FUNCTION)
        });
    return loaded ? &*loaded : nullptr;
}

void clear_error(const GioLibrary& gio, GError*& error) {
    if (error != nullptr) gio.g_error_free(error);
    error = nullptr;
}

// The desktop portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 no preference.
std::optional<ColorScheme> portal_color_scheme(const GioLibrary& gio, const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* bus = gio.g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        clear_error(gio, error);
        return std::nullopt;
    }
    // A type string is its own GVariantType.
    const auto* reply_type = reinterpret_cast<const GVariantType*>("(v)");
    GVariant* reply = gio.g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", gio.g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), reply_type,
        G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, &error);
    std::optional<ColorScheme> scheme;
    if (reply != nullptr) {
        GVariant* value = nullptr;
        gio.g_variant_get(reply, "(v)", &value);
        // Older portals wrap the value in a second variant.
        while (value != nullptr && gio.g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
            GVariant* inner = gio.g_variant_get_variant(value);
            gio.g_variant_unref(value);
            value = inner;
        }
        if (value != nullptr && gio.g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            const guint32 v = gio.g_variant_get_uint32(value);
            scheme = v == 1 ? ColorScheme::Dark : v == 2 ? ColorScheme::Light : ColorScheme::NoPreference;
        }
        if (value != nullptr) gio.g_variant_unref(value);
        gio.g_variant_unref(reply);
    }
    clear_error(gio, error);
    gio.g_dbus_connection_close_sync(bus, nullptr, nullptr);
    gio.g_object_unref(bus);
    return scheme;
}

// GNOME's own settings, for desktops without the portal's setting: "color-scheme",
// and before it a theme whose name ends in "-dark".
ColorScheme desktop_settings_color_scheme() {
    constexpr const char* interface = "org.gnome.desktop.interface";
    const std::string choice = desktop_settings::string_setting(interface, "color-scheme").value_or("");
    if (choice == "prefer-dark") return ColorScheme::Dark;
    if (choice == "prefer-light") return ColorScheme::Light;
    const std::string theme = desktop_settings::string_setting(interface, "gtk-theme").value_or("");
    const std::string_view dark = "-dark";
    if (theme.size() <= dark.size()) return ColorScheme::NoPreference;
    std::string end = theme.substr(theme.size() - dark.size());
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == dark ? ColorScheme::Dark : ColorScheme::NoPreference;
}

}  // namespace

ColorScheme system_color_scheme() {
    // Without a session bus there is no desktop to ask, and the desktop settings'
    // backend would start a bus of its own (a process) just to watch them.
    const std::string address = session_bus::address();
    if (address.empty()) return ColorScheme::NoPreference;
    const GioLibrary* gio = gio_library();
    if (gio == nullptr) return ColorScheme::NoPreference;
    if (const auto scheme = portal_color_scheme(*gio, address); scheme && *scheme != ColorScheme::NoPreference) {
        return *scheme;
    }
    return desktop_settings_color_scheme();
}

}  // namespace platform
