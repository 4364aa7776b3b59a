// The double-click time the user set for the desktop. Linux: the desktop's settings
// with a schema and a settings store of the test's own (GIO's in-memory store, which
// this process shares with the launcher's code). Windows: the system's setting,
// changed for the test and put back.

#include <chrono>

#include <gtest/gtest.h>

#include "platform/pointer.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#endif

namespace {

using std::chrono::milliseconds;

#ifdef _WIN32

class DoubleClickTime : public testing::Test {
protected:
    void TearDown() override { ::SetDoubleClickTime(before_); }
    const UINT before_ = ::GetDoubleClickTime();
};

TEST_F(DoubleClickTime, IsTheSystemsSetting) {
    EXPECT_EQ(platform::double_click_time(), milliseconds(before_));
    for (const UINT set : {650U, 250U}) {
        ASSERT_TRUE(::SetDoubleClickTime(set));
        EXPECT_EQ(platform::double_click_time(), milliseconds(set));
    }
}

#else

constexpr const char* mouse_schema = "org.gnome.desktop.peripherals.mouse";

// GIO reads its schemas and picks its settings store once per process: both are the
// test's own from before the first test.
class DesktopSettings : public testing::Environment {
public:
    void SetUp() override {
        test_support::write_file(dir_.path() / "mouse.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.desktop.peripherals.mouse" path="/org/gnome/desktop/peripherals/mouse/">
    <key name="double-click" type="i"><default>400</default></key>
  </schema>
</schemalist>
)");
        const auto compiler = platform::find_executable("glib-compile-schemas");
        ASSERT_TRUE(compiler) << "glib-compile-schemas is missing";
        const auto compiled = platform::run_process({.program = *compiler, .args = {dir_.path().string()}},
                                                    {.timeout = std::chrono::seconds(60)});
        ASSERT_TRUE(compiled && compiled->status.success()) << (compiled ? compiled->err : "not started");
        setenv("GSETTINGS_SCHEMA_DIR", dir_.path().c_str(), 1);
        setenv("XDG_DATA_DIRS", dir_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }

private:
    test_support::TempDir dir_;
};

[[maybe_unused]] testing::Environment* const desktop_settings =
    testing::AddGlobalTestEnvironment(new DesktopSettings);

class DoubleClickTime : public testing::Test {
protected:
    void SetUp() override {
        // A session bus to be found; the in-memory store never asks it.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        ASSERT_NE(source, nullptr) << "no schemas are found";
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, mouse_schema, TRUE);
        ASSERT_NE(schema, nullptr) << "the test's schema is not found";
        settings_ = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
    }
    void TearDown() override {
        if (settings_ != nullptr) g_object_unref(settings_);
    }

    void set(int ms) { ASSERT_TRUE(g_settings_set_int(settings_, "double-click", ms)); }

    GSettings* settings_ = nullptr;
};

TEST_F(DoubleClickTime, IsTheDesktopsSetting) {
    const struct {
        int set;
        milliseconds expected;
    } cases[] = {
        {650, milliseconds(650)},
        {250, milliseconds(250)},
        // None, or more than anyone waits for a second click.
        {0, platform::fallback_double_click_time},
        {-5, platform::fallback_double_click_time},
        {90000, milliseconds(5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        set(c.set);
        EXPECT_EQ(platform::double_click_time(), c.expected);
    }
}

TEST_F(DoubleClickTime, WithoutASessionBusIsTheFallback) {
    set(650);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::double_click_time(), platform::fallback_double_click_time);
    EXPECT_EQ(platform::fallback_double_click_time, milliseconds(400));
}

#endif

}  // namespace
