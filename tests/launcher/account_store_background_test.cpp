// Background saves of the account store: with a session bus that takes the
// connection and never answers (sealing then waits up to the secret-service limit),
// saving returns at once, and the saves are written in order once the bus gives up.
// The bus is not asked at all before a token is to be sealed or opened: a desktop
// whose keyring would prompt for a new password shows nothing at start.

#ifndef _WIN32

#include "auth/account_store.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/auth_state.hpp"
#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = launcher::auth::account_store;
using store::AccountStore;
using store::AuthData;

// A Unix socket that accepts every connection and says nothing, until closed.
class SilentBus {
public:
    explicit SilentBus(const fs::path& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string text = path.string();
        if (listener_ < 0 || text.size() >= sizeof addr.sun_path) throw std::runtime_error("silent bus: no socket");
        std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0) {
            throw std::runtime_error("silent bus: cannot listen");
        }
        thread_ = std::thread([this] {
            while (true) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;  // closed
                const std::lock_guard lock(mutex_);
                accepted_.push_back(fd);
            }
        });
    }
    ~SilentBus() { close(); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool has_client() {
        const std::lock_guard lock(mutex_);
        return !accepted_.empty();
    }

    // Waits (bounded) until a client has connected.
    bool wait_for_client() {
        for (int i = 0; i < 2000; ++i) {
            {
                const std::lock_guard lock(mutex_);
                if (!accepted_.empty()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Hangs up on every client and stops listening.
    void close() {
        if (listener_ < 0) return;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        listener_ = -1;
        if (thread_.joinable()) thread_.join();
        const std::lock_guard lock(mutex_);
        for (const int fd : accepted_) ::close(fd);
        accepted_.clear();
    }

private:
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> accepted_;
};

TEST(AccountStoreBackgroundSaves, ASaveReturnsWhileTheSecretServiceHangsAndLandsInOrderAfterwards) {
    const test_support::TempDir dir;
    SilentBus bus(dir / "bus");
    const test_support::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "bus").string());
    const test_support::ScopedEnv display("DISPLAY", std::nullopt);
    shared::logs::init_logging(dir / "launcher.log");
    store::Config config;
    config.data_dir = (dir / "data").string();
    const fs::path file = dir / "data" / "auth_data.json";

    // A start with a file of plain tokens, and a save that has no token to seal.
    test_support::write_file(
        file, R"({"offline":{"Old":{"access_token":"Old","refresh_token":null,"user_info":{"uuid":"u-0","username":"Old"}}}})");
    (void)launcher::app::auth_state::make_auth_state(nullptr, config);
    AccountStore accounts = store::load_account_store(config);
    accounts.background_saves = true;
    accounts.remove_account("offline", "Old", config);
    store::wait_for_background_saves();
    EXPECT_FALSE(bus.has_client()) << "the secret service was asked with no token to seal or open";

    accounts.record_account("offline", AuthData{"Steve", std::nullopt, {"u-1", "Steve"}}, config);
    ASSERT_TRUE(bus.wait_for_client());
    accounts.record_account("offline", AuthData{"Alex", std::nullopt, {"u-2", "Alex"}}, config);
    accounts.remove_account("offline", "Steve", config);
    // Every call came back while the key lookup still waits on the bus.
    EXPECT_EQ(test_support::read_file(file), "{}");

    bus.close();
    store::wait_for_background_saves();
    // The last save is the one on disk: tokens as they are, without a service.
    const AccountStore loaded = store::load_account_store(config);
    ASSERT_TRUE(loaded.stored_accounts.contains("offline"));
    EXPECT_EQ(loaded.stored_accounts.at("offline").size(), 1U);
    EXPECT_EQ(loaded.stored_accounts.at("offline").at("Alex").access_token, "Alex");
}

}  // namespace

#endif
