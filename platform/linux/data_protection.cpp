#include "platform/data_protection.hpp"

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/stop_check.hpp"
#include "session_bus.hpp"
#include "system_library.hpp"

namespace platform {

namespace {

using Failure = DataProtectionFailure;
using Key = std::array<unsigned char, 32>;

constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
// The first byte of every sealed value, so that a later change of the format can
// still tell the old one.
constexpr unsigned char format_version = 1;
// Bound into every seal: bytes sealed for some other purpose never open here.
constexpr std::string_view associated_data = "almaroq launcher user secret";

// A locked keyring may want to show an unlock prompt, which nobody may be there to
// answer (a machine without a display never does): a question to the secret
// service ends within this limit whatever the service does. A service that has
// not given the key by then counts as one that refused it; a bus that has not
// answered by then, as none.
constexpr std::chrono::seconds secret_service_limit{10};
// What is still pending is cancelled this long before the limit, so that a prompt
// still shown is dismissed and the calls can end as they should.
constexpr std::chrono::seconds cancel_margin{1};

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "org.almaroq.launcher.SealingKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* key_purpose = "token-sealing-key";

Failure unavailable(std::string detail) { return {Failure::Kind::unavailable, std::move(detail)}; }
Failure failed(std::string detail) { return {Failure::Kind::failed, std::move(detail)}; }

// libsecret brings GIO, GObject, GLib and gcrypt with it, which a run that never
// seals or opens a token does not need: it is opened when the key is first asked
// for, and its functions (and GIO's and GLib's, from its dependencies) taken from it.
#define ALMAROQ_SECRET_FUNCTIONS(X)                                                                            \
    X(g_main_context_new) X(g_main_context_unref) X(g_main_context_push_thread_default)                      \
    X(g_main_context_pop_thread_default) X(g_main_context_iteration) X(g_timeout_source_new)                  \
    X(g_source_set_callback) X(g_source_attach) X(g_source_destroy) X(g_source_unref) X(g_cancellable_new)   \
    X(g_cancellable_cancel) X(g_object_ref) X(g_object_unref) X(g_error_free) X(g_dbus_error_quark)           \
    X(g_io_error_quark) X(g_bus_get) X(g_bus_get_finish) X(g_dbus_connection_set_exit_on_close)               \
    X(secret_password_lookup) X(secret_password_lookup_finish) X(secret_password_store)                       \
    X(secret_password_store_finish) X(secret_password_free) X(secret_service_disconnect)

struct SecretLibrary {
    ALMAROQ_SECRET_FUNCTIONS(ALMAROQ_LIBRARY_FUNCTION)
};

// The library's functions, or why it cannot be used (then there is no secret service).
const std::expected<SecretLibrary, std::string>& secret_library() {
    static const auto loaded =
        system_library::open_functions<SecretLibrary>("libsecret-1.so.0", [](auto& library, SecretLibrary& table) {
            ALMAROQ_SECRET_FUNCTIONS(ALMAROQ_FIND_LIBRARY_FUNCTION)
        });
    return loaded;
}

struct ResultUnref {
    void operator()(GAsyncResult* result) const { secret_library()->g_object_unref(result); }
};
using AsyncResult = std::unique_ptr<GAsyncResult, ResultUnref>;

// The calls of one question to the secret service. libsecret's blocking calls wait
// on an unlock prompt for as long as nobody answers it, cancelled or not; so the
// calls are made asynchronously on a main context of their own, which this thread
// iterates until the call is done or the question's limit has passed. A call given
// up at the limit is left behind on that context, which nobody iterates again: its
// callback never runs.
class ServiceCalls {
public:
    explicit ServiceCalls(const SecretLibrary& secret)
        : secret_(secret),
          context_(secret.g_main_context_new()),
          cancellable_(secret.g_cancellable_new()),
          tick_(secret.g_timeout_source_new(static_cast<guint>(stop_check_interval.count()))),
          give_up_at_(std::chrono::steady_clock::now() + secret_service_limit) {
        // Wakes the iteration at least every step, so that the limit is seen.
        secret.g_source_set_callback(tick_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        secret.g_source_attach(tick_, context_);
        secret.g_main_context_push_thread_default(context_);
    }
    ~ServiceCalls() {
        secret_.g_source_destroy(tick_);
        secret_.g_source_unref(tick_);
        secret_.g_main_context_pop_thread_default(context_);
        secret_.g_main_context_unref(context_);
        secret_.g_object_unref(cancellable_);
        // libsecret keeps its connection to the service for the process, bound to the
        // service's address on the bus at that time and watched on this question's
        // context only: a service restarted since would never be found through it.
        // The next question connects afresh.
        secret_.secret_service_disconnect();
    }
    ServiceCalls(const ServiceCalls&) = delete;
    ServiceCalls& operator=(const ServiceCalls&) = delete;

    GCancellable* cancellable() const noexcept { return cancellable_; }

    // Begins a call with `start(callback, data)` and waits for its result; none when
    // the limit passed first.
    template <typename Start>
    AsyncResult wait(Start start) {
        // Owned by the callback's side: a call given up may still hold it.
        auto* slot = new Slot{};
        start(&Slot::take, slot);
        while (slot->result == nullptr) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= give_up_at_ - cancel_margin) secret_.g_cancellable_cancel(cancellable_);
            if (now >= give_up_at_) return nullptr;
            secret_.g_main_context_iteration(context_, TRUE);
        }
        AsyncResult result(slot->result);
        delete slot;
        return result;
    }

private:
    struct Slot {
        GAsyncResult* result = nullptr;
        static void take(GObject*, GAsyncResult* result, gpointer data) {
            static_cast<Slot*>(data)->result = static_cast<GAsyncResult*>((secret_library()->g_object_ref)(result));
        }
    };

    const SecretLibrary& secret_;
    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* tick_;
    std::chrono::steady_clock::time_point give_up_at_;
};

std::string take_message(const SecretLibrary& secret, GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) secret.g_error_free(error);
    return text;
}

// Whether a libsecret call failed because no secret service answers: none on the
// bus and none that the bus can start, or the bus gone. Anything else is an answer
// (a locked collection, a refused item, a broken service), which must never be
// taken for a machine without protection. So is a call cancelled at the limit once
// the bus was there: the service may be showing an unlock prompt that the player
// has not answered, and writing the tokens plain meanwhile would defeat it.
bool means_no_service(const SecretLibrary& secret, const GError* error) {
    if (error == nullptr) return false;
    if (error->domain == secret.g_io_error_quark()) {
        return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_TIMED_OUT ||
               error->code == G_IO_ERROR_CONNECTION_CLOSED;
    }
    if (error->domain != secret.g_dbus_error_quark()) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// The failure of a libsecret call, as missing service or refusal; frees `error`.
Failure call_failure(const SecretLibrary& secret, GError* error) {
    const bool missing = means_no_service(secret, error);
    std::string text = take_message(secret, error);
    return missing ? unavailable(std::move(text)) : failed(std::move(text));
}

std::string to_hex(const Key& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : key) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::optional<Key> from_hex(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = digit(text[2 * i]);
        const int lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return key;
}

constexpr const char* no_answer = "the secret service did not answer in time (an unlock prompt may be waiting)";

// The key from the secret service; with `create`, a new one is made and stored
// when there is none (only to seal: a value to open needs the key it was sealed with).
std::expected<Key, Failure> fetch_key(bool create) {
    // GIO would start a bus of its own where the desktop has none.
    if (session_bus::address().empty()) return std::unexpected(unavailable("no session bus"));
    const auto& library = secret_library();
    if (!library) return std::unexpected(unavailable("libsecret cannot be loaded: " + library.error()));
    const SecretLibrary& secret = *library;
    ServiceCalls calls(secret);
    GError* error = nullptr;

    const AsyncResult connected = calls.wait([&](GAsyncReadyCallback done, gpointer slot) {
        secret.g_bus_get(G_BUS_TYPE_SESSION, calls.cancellable(), done, slot);
    });
    if (!connected) return std::unexpected(unavailable("the session bus did not answer in time"));
    // The session bus connection is shared with libsecret and kept for the life of
    // the process. By default the process would be ended when that bus goes away;
    // losing the secret service must never end the launcher.
    GDBusConnection* bus = secret.g_bus_get_finish(connected.get(), &error);
    if (bus == nullptr) return std::unexpected(unavailable(take_message(secret, error)));
    secret.g_dbus_connection_set_exit_on_close(bus, FALSE);

    const AsyncResult looked_up = calls.wait([&](GAsyncReadyCallback done, gpointer slot) {
        secret.secret_password_lookup(key_schema(), calls.cancellable(), done, slot, "purpose", key_purpose, nullptr);
    });
    if (!looked_up) return std::unexpected(failed(no_answer));
    gchar* stored = secret.secret_password_lookup_finish(looked_up.get(), &error);
    if (error != nullptr) return std::unexpected(call_failure(secret, error));
    if (stored != nullptr) {
        auto key = from_hex(stored);
        secret.secret_password_free(stored);
        if (!key) return std::unexpected(failed("the stored sealing key is damaged"));
        return *key;
    }
    if (!create) return std::unexpected(failed("no sealing key is stored in the secret service"));

    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return std::unexpected(failed("the system random source failed"));
    }
    std::string hex = to_hex(key);
    const AsyncResult stored_key = calls.wait([&](GAsyncReadyCallback done, gpointer slot) {
        secret.secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, "Almaroq Launcher token key",
                                     hex.c_str(), calls.cancellable(), done, slot, "purpose", key_purpose, nullptr);
    });
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!stored_key) return std::unexpected(failed(no_answer));
    const gboolean stored_ok = secret.secret_password_store_finish(stored_key.get(), &error);
    if (stored_ok == FALSE || error != nullptr) {
        if (error == nullptr) return std::unexpected(failed("the secret service did not store the sealing key"));
        return std::unexpected(call_failure(secret, error));
    }
    return key;
}

// The secret service is asked only when a value is sealed or opened, never before.
// A key is kept for the process once read. The answer that there is no service is
// kept too, as long as none has answered in this run, so that a machine without
// one waits for it at most once; once one has answered, a service that cannot be
// reached any more (restarted, gone) counts as a refusal, and tokens are never
// written plain because of it. A refusal is kept for opening, so that the tokens
// opened at load do not each wait for the service again; a seal asks again each
// time, as the player may have unlocked the keyring or the service may be back
// meanwhile, and the key it then gets opens too.
std::expected<Key, Failure> sealing_key(bool create) {
    static std::mutex mutex;
    static std::optional<Key> key;
    static std::optional<Failure> no_service;
    static std::optional<Failure> refused_to_open;
    static bool service_answered = false;
    const std::lock_guard lock(mutex);
    if (key) return *key;
    if (no_service) return std::unexpected(*no_service);
    if (!create && refused_to_open) return std::unexpected(*refused_to_open);
    auto answer = fetch_key(create);
    if (answer) {
        key = *answer;
        service_answered = true;
        return answer;
    }
    Failure failure = std::move(answer).error();
    if (failure.kind == Failure::Kind::unavailable && !service_answered) {
        no_service = failure;
        return std::unexpected(std::move(failure));
    }
    if (failure.kind == Failure::Kind::unavailable) {
        failure = failed("the secret service that answered earlier cannot be reached: " + failure.detail);
    }
    service_answered = true;
    if (!create) refused_to_open = failure;
    return std::unexpected(std::move(failure));
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

int as_int(std::size_t n) { return static_cast<int>(n); }

}  // namespace

std::expected<std::string, DataProtectionFailure> protect_for_user(std::string_view plain) {
    const auto key = sealing_key(true);
    if (!key) return std::unexpected(key.error());
    if (plain.size() > (1U << 30)) return std::unexpected(failed("value too large to seal"));

    std::string out(1 + nonce_size + plain.size() + tag_size, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = format_version;
    unsigned char* nonce = bytes + 1;
    unsigned char* cipher = nonce + nonce_size;
    if (RAND_bytes(nonce, as_int(nonce_size)) != 1) return std::unexpected(failed("the system random source failed"));

    const CipherContext ctx = new_context();
    int len = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, as_int(nonce_size), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(associated_data.data()),
                          as_int(associated_data.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          as_int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, as_int(tag_size), cipher + plain.size()) == 1;
    if (!ok) return std::unexpected(failed("sealing failed"));
    return out;
}

std::expected<std::string, DataProtectionFailure> unprotect_for_user(std::string_view sealed) {
    if (sealed.size() < 1 + nonce_size + tag_size || static_cast<unsigned char>(sealed[0]) != format_version) {
        return std::unexpected(failed("not a sealed value"));
    }
    const auto key = sealing_key(false);
    if (!key) return std::unexpected(key.error());

    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipher = nonce + nonce_size;
    const std::size_t cipher_size = sealed.size() - 1 - nonce_size - tag_size;
    std::array<unsigned char, tag_size> tag{};
    std::memcpy(tag.data(), cipher + cipher_size, tag_size);

    std::string out(cipher_size, '\0');
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    const CipherContext ctx = new_context();
    int len = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, as_int(nonce_size), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(associated_data.data()),
                          as_int(associated_data.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain, &len, cipher, as_int(cipher_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, as_int(tag_size), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain + len, &len) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::unexpected(failed("the sealed value does not open with this user's key"));
    }
    return out;
}

}  // namespace platform
