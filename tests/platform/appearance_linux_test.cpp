// The desktop's colour scheme on Linux, asked of a desktop portal served by this
// test on a private session bus of its own.

#include <gio/gio.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/appearance.hpp"
#include "support/temp_dir.hpp"

namespace {

using platform::ColorScheme;

// Introspection data for the one method served: Read, taking a namespace and a key and returning a
// variant.
constexpr const char* settings_xml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface>
</node>)";

// The portal's answer: "color-scheme" as a number, wrapped once more in a variant
// as older portals do when `wrapped`.
struct Answer {
    guint32 value = 0;
    bool wrapped = false;
};

// Answers only Read of color-scheme in org.freedesktop.appearance; any other method, namespace or
// key gets the NotFound error and no value.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
    const auto* answer = static_cast<const Answer*>(data);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    // The &s format borrows the strings from parameters, so space and key are valid only while
    // parameters is.
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (std::string(method) != "Read" || std::string(space) != "org.freedesktop.appearance" ||
        std::string(key) != "color-scheme") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    GVariant* value = g_variant_new_uint32(answer->value);
    // When wrapped, the reply is a variant holding a variant holding the number, one level deeper
    // than the plain answer.
    if (answer->wrapped) value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// A private session bus (a dbus-daemon of the test's own) with the portal's name
// on it, served on a thread of its own.
class PortalBus {
public:
    // Starts a dbus-daemon, then serves the portal on its own thread and returns only after the
    // name request has been made, so a query right after construction finds the portal.
    explicit PortalBus(Answer answer) : answer_(answer) {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
        std::promise<void> ready;
        auto registered = ready.get_future();
        thread_ = std::thread([this, &ready] { serve(ready); });
        // ready is a local captured by reference; the wait here keeps it alive until serve has set
        // its value.
        registered.wait();
    }
    ~PortalBus() {
        // serve sets loop_ before it signals ready, so the loop exists by the time the destructor
        // runs; quitting it first lets the join below return.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    const std::string& address() const { return address_; }

private:
    // A new main context is pushed as this thread's default before connecting, so the connection's
    // method calls are dispatched by the loop this thread runs.
    void serve(std::promise<void>& ready) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // Connects to the private bus as a client of a message bus; errors are not collected.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(settings_xml, nullptr);
        const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                          &answer_, nullptr, nullptr);
        // Asks the bus for the portal's well-known name with no flags; only the reply's reference
        // is released, its value is not read.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        // Signalled only after the object is registered and the name requested, which is what the
        // constructor waits for.
        ready.set_value();
        g_main_loop_run(loop_);
        // Reached once the destructor quits the loop; the connection, node data and context are
        // released here on the serving thread.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    Answer answer_;
    GTestDBus* bus_ = nullptr;
    std::string address_;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

class Appearance : public testing::Test {
protected:
    void SetUp() override {
        // No desktop settings of this machine take part: an empty schema folder.
        setenv("GSETTINGS_SCHEMA_DIR", dir_.path().c_str(), 1);
        // Data folders point at the same empty folder, and the memory backend keeps settings in
        // the process.
        setenv("XDG_DATA_DIRS", dir_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // With no session bus address and no runtime folder, the code under test finds a bus only
        // when a test sets one.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_RUNTIME_DIR");
    }

    test_support::TempDir dir_;
};

TEST_F(Appearance, FollowsThePortalsColourScheme) {
    const struct {
        Answer answer;
        ColorScheme expected;
    } cases[] = {
        {{1, false}, ColorScheme::Dark},
        {{2, false}, ColorScheme::Light},
        {{2, true}, ColorScheme::Light},
        {{0, false}, ColorScheme::NoPreference},
        {{7, false}, ColorScheme::NoPreference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.answer.value << (c.answer.wrapped ? " wrapped" : ""));
        // Each case gets its own bus, stopped by the destructor at the end of the loop body before
        // the next case starts.
        const PortalBus bus(c.answer);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        EXPECT_EQ(platform::system_color_scheme(), c.expected);
        // Unset again so neither the next case nor later tests reach a bus already stopped.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST_F(Appearance, NoSessionBusAndNoSettingsSayNothing) {
    // The bus is not started for the question.
    EXPECT_EQ(platform::system_color_scheme(), ColorScheme::NoPreference);
    // An address naming a socket that does not exist also gives NoPreference.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    EXPECT_EQ(platform::system_color_scheme(), ColorScheme::NoPreference);
}

}  // namespace
