#include "platform/appearance.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace {

// How long the portal may take to answer, its own start by the bus included.
constexpr int portal_timeout_ms = 3000;

// The session bus the user's desktop runs, if one is known. The bus is never
// started for this question: with neither the address nor the bus socket of the
// user's runtime folder there is none to ask.
std::string session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (!std::filesystem::exists(socket, ec)) return {};
    return "unix:path=" + socket.string();
}

// The desktop portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 no preference.
std::optional<ColorScheme> portal_color_scheme() {
    const std::string address = session_bus_address();
    if (address.empty()) return std::nullopt;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, &error);
    std::optional<ColorScheme> scheme;
    if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // Older portals wrap the value in a second variant.
        while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
            GVariant* inner = g_variant_get_variant(value);
            g_variant_unref(value);
            value = inner;
        }
        if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            const guint32 v = g_variant_get_uint32(value);
            scheme = v == 1 ? ColorScheme::Dark : v == 2 ? ColorScheme::Light : ColorScheme::NoPreference;
        }
        if (value != nullptr) g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return scheme;
}

// GNOME's own settings, for desktops without the portal's setting: "color-scheme",
// and before it a theme whose name ends in "-dark".
ColorScheme desktop_settings_color_scheme() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return ColorScheme::NoPreference;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (schema == nullptr) return ColorScheme::NoPreference;
    ColorScheme scheme = ColorScheme::NoPreference;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    auto read = [&](const char* key) {
        std::string text;
        if (!g_settings_schema_has_key(schema, key)) return text;
        gchar* value = g_settings_get_string(settings, key);
        if (value != nullptr) text = value;
        g_free(value);
        return text;
    };
    const std::string choice = read("color-scheme");
    if (choice == "prefer-dark") {
        scheme = ColorScheme::Dark;
    } else if (choice == "prefer-light") {
        scheme = ColorScheme::Light;
    } else {
        const std::string theme = read("gtk-theme");
        const std::string_view dark = "-dark";
        if (theme.size() > dark.size()) {
            std::string end = theme.substr(theme.size() - dark.size());
            for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (end == dark) scheme = ColorScheme::Dark;
        }
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return scheme;
}

}  // namespace

ColorScheme system_color_scheme() {
    // Without a session bus there is no desktop to ask, and the desktop settings'
    // backend would start a bus of its own (a process) just to watch them.
    if (session_bus_address().empty()) return ColorScheme::NoPreference;
    if (const auto scheme = portal_color_scheme(); scheme && *scheme != ColorScheme::NoPreference) return *scheme;
    return desktop_settings_color_scheme();
}

}  // namespace platform
