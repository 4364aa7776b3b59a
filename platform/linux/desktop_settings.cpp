/*
 * Reads typed values from installed GSettings schemas through GIO functions looked up at run time
 * instead of linked. One X-macro list names those functions; it expands both into the table's
 * fields and into the lookup that fills them. `with_value` walks from schema source to schema,
 * settings object and value, and releases each one it obtained. The two public readers differ only
 * in the variant type they ask for and in how they copy the value out.
 */
#include "desktop_settings.hpp"

#include <gio/gio.h>

#include <functional>

#include "session_bus.hpp"
#include "system_library.hpp"

namespace platform::desktop_settings {

namespace {

// Each X(name) is expanded by the macro passed in, so a function added here gets both a field and
// a lookup.
#define ALMAROQ_SETTINGS_FUNCTIONS(X)                                                                            \
    X(g_settings_schema_source_get_default) X(g_settings_schema_source_lookup) X(g_settings_schema_has_key)     \
    X(g_settings_schema_unref) X(g_settings_new_full) X(g_settings_get_value) X(g_variant_is_of_type)           \
    X(g_variant_get_string) X(g_variant_get_int32) X(g_variant_unref) X(g_object_unref)

struct SettingsLibrary {
    ALMAROQ_SETTINGS_FUNCTIONS(ALMAROQ_LIBRARY_FUNCTION)
};

const SettingsLibrary* settings_library() {
    // A function-local static, so GIO is opened once; a failed load is not retried on later calls.
    static const auto loaded =
        system_library::open_functions<SettingsLibrary>("libgio-2.0.so.0", [](auto& library, SettingsLibrary& table) {
            ALMAROQ_SETTINGS_FUNCTIONS(ALMAROQ_FIND_LIBRARY_FUNCTION)
        });
    return loaded ? &*loaded : nullptr;
}

// Hands the key's value to `take` when it is of `type`; nothing happens otherwise.
void with_value(const char* schema_id, const char* key, const GVariantType* type,
                const std::function<void(const SettingsLibrary&, GVariant*)>& take) {
    // The bus is checked before the library, so GIO is not even loaded when there is no session
    // bus.
    if (session_bus::address().empty()) return;
    const SettingsLibrary* gio = settings_library();
    if (gio == nullptr) return;
    GSettingsSchemaSource* source = gio->g_settings_schema_source_get_default();
    if (source == nullptr) return;
    // TRUE makes the lookup search parent sources too; the schema returned is a reference of its
    // own, dropped at the end.
    GSettingsSchema* schema = gio->g_settings_schema_source_lookup(source, schema_id, TRUE);
    if (schema == nullptr) return;
    if (gio->g_settings_schema_has_key(schema, key)) {
        GSettings* settings = gio->g_settings_new_full(schema, nullptr, nullptr);
        GVariant* value = gio->g_settings_get_value(settings, key);
        // `take` must copy what it needs, because the value is released straight after.
        if (value != nullptr && gio->g_variant_is_of_type(value, type)) take(*gio, value);
        if (value != nullptr) gio->g_variant_unref(value);
        gio->g_object_unref(settings);
    }
    gio->g_settings_schema_unref(schema);
}

}  // namespace

// Stays empty whenever `with_value` never calls the lambda: no bus, no GIO, no schema, no key, or
// not a string.
std::optional<std::string> string_setting(const char* schema, const char* key) {
    std::optional<std::string> text;
    with_value(schema, key, G_VARIANT_TYPE_STRING, [&text](const SettingsLibrary& gio, GVariant* value) {
        // The returned pointer points into the variant, so it is copied into the std::string
        // before the variant is released.
        text = gio.g_variant_get_string(value, nullptr);
    });
    return text;
}

// Only an exact int32 counts; a key holding another integer type gives nullopt.
std::optional<std::int32_t> int_setting(const char* schema, const char* key) {
    std::optional<std::int32_t> number;
    with_value(schema, key, G_VARIANT_TYPE_INT32, [&number](const SettingsLibrary& gio, GVariant* value) {
        number = gio.g_variant_get_int32(value);
    });
    return number;
}

}  // namespace platform::desktop_settings
