// A secret service that is on the bus but never gives the key: an unlock prompt
// that nobody answers, no reply at all, or a service gone after it had answered.
// Every call ends within its limit and counts as a refusal, never as a machine
// without a service. The service is a small one of the test's own (GDBus) on a
// private session bus; a file of its own, as the answers are kept for the process.

#ifndef _WIN32

#include "platform/data_protection.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using platform::DataProtectionFailure;
using namespace std::chrono_literals;

constexpr const char* service_xml = R"(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

constexpr const char* prompt_xml = R"(<node>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>)";

constexpr const char* item_path = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* prompt_path = "/org/freedesktop/secrets/prompt/u1";

enum class Mode : int {
    // The key's item is locked; Unlock answers with a prompt whose Completed
    // signal never comes, as when nobody is at the screen.
    prompt_left_open,
    // Every call to the service is dropped unanswered.
    silent,
};

// The secret service's side: answers on a thread of its own, on a connection of
// its own to the private bus.
class UnansweredSecretService {
public:
    UnansweredSecretService() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);  // points DBUS_SESSION_BUS_ADDRESS at it
        std::promise<void> ready;
        auto registered = ready.get_future();
        thread_ = std::thread([this, &ready] { serve(ready); });
        registered.wait();
    }
    // The bus and the service stay until the process ends: the code under test
    // keeps its connection to the bus for the process.
    UnansweredSecretService(const UnansweredSecretService&) = delete;
    UnansweredSecretService& operator=(const UnansweredSecretService&) = delete;

    void set_mode(Mode mode) { mode_ = mode; }
    int prompts_shown() const { return prompts_; }

    // Leaves the bus: the service's name has no owner from then on.
    void leave() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<UnansweredSecretService*>(data);
        const std::string name = method;
        if (name == "OpenSession") {
            const gchar* algorithm = nullptr;
            GVariant* input = nullptr;
            g_variant_get(parameters, "(&sv)", &algorithm, &input);
            g_variant_unref(input);
            if (std::string(algorithm) != "plain") {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "only plain sessions");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
        } else if (name == "SearchItems") {
            const gchar* locked[] = {item_path, nullptr};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(locked, -1)));
        } else if (name == "Unlock") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@aoo)", g_variant_new_objv(nullptr, 0), prompt_path));
        } else if (name == "Prompt") {
            ++self->prompts_;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            // Dismiss is taken, and the prompt still never completes.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // Drops every call to the service while it is silent; the bus's own messages pass.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<UnansweredSecretService*>(data);
        if (incoming && self->mode_ == Mode::silent &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    void serve(std::promise<void>& ready) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        connection_ = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus_),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_dbus_connection_add_filter(connection_, filter, this, nullptr);
        GDBusNodeInfo* service = g_dbus_node_info_new_for_xml(service_xml, nullptr);
        GDBusNodeInfo* prompt = g_dbus_node_info_new_for_xml(prompt_xml, nullptr);
        const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/secrets", service->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_connection_register_object(connection_, prompt_path, prompt->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        ready.set_value();
        g_main_loop_run(loop);  // for the life of the process
    }

    GTestDBus* bus_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::atomic<Mode> mode_{Mode::prompt_left_open};
    std::atomic<int> prompts_{0};
    std::thread thread_;
};

using Answer = std::expected<std::string, DataProtectionFailure>;

// Runs `call` on a thread of its own and waits for it a generous while: a call
// that never ends fails the test instead of holding it.
std::optional<Answer> ended_within_a_minute(std::function<Answer()> call) {
    struct Outcome {
        std::atomic<bool> done{false};
        Answer answer;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, call = std::move(call)] {
        outcome->answer = call();
        outcome->done = true;
    }).detach();
    for (int step = 0; step < 3000 && !outcome->done; ++step) std::this_thread::sleep_for(20ms);
    if (!outcome->done) return std::nullopt;
    return outcome->answer;
}

TEST(DataProtectionWithAnUnansweredService, EveryCallEndsAndCountsAsARefusal) {
    static auto* service = new UnansweredSecretService();

    // Opening a stored token (as the account store does at start) under an unlock
    // prompt that nobody answers: the token is not opened.
    const std::string sealed = std::string(1, '\x01') + std::string(40, 'a');
    const auto opened = ended_within_a_minute([sealed] { return platform::unprotect_for_user(sealed); });
    ASSERT_TRUE(opened) << "opening a token waited on the unanswered prompt for a minute";
    ASSERT_FALSE(*opened);
    EXPECT_EQ(opened->error().kind, DataProtectionFailure::Kind::failed) << opened->error().detail;
    EXPECT_GT(service->prompts_shown(), 0) << "the service was not asked to unlock";

    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"an unlock prompt nobody answers", [] { service->set_mode(Mode::prompt_left_open); }},
        {"no reply at all", [] { service->set_mode(Mode::silent); }},
        // Once a service has answered in this run, one that cannot be reached any
        // more is no reason to write tokens plain.
        {"the service gone after it answered", [] { service->leave(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto seal = ended_within_a_minute([] { return platform::protect_for_user("refresh-token"); });
        ASSERT_TRUE(seal) << "sealing waited on the service for a minute";
        ASSERT_FALSE(*seal);
        EXPECT_EQ(seal->error().kind, DataProtectionFailure::Kind::failed) << seal->error().detail;
    }
}

}  // namespace

#endif  // _WIN32
