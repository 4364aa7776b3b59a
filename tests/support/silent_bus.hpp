#pragma once
// A session bus that takes every connection and never says a word, until closed:
// a secret-service call on it waits as one does on a keyring whose unlock prompt
// nobody answers (up to the secret-service limit). Closing it hangs up on every
// client, which then finds no service. POSIX only.

#ifndef _WIN32

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class SilentBus {
public:
    // Listens on a Unix socket at `path` (throws when it cannot).
    explicit SilentBus(const std::filesystem::path& path);
    ~SilentBus() { close(); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool has_client();
    // Waits (at most 10 seconds) until a client has connected.
    bool wait_for_client();
    // Hangs up on every client and stops listening.
    void close();

private:
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> accepted_;
};

// A test's own folder with a SilentBus as the session bus, no display (nothing
// else to ask for a bus), and the user's data folder below it.
struct SilentBusSession {
    TempDir dir;
    SilentBus bus{dir / "bus"};
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "bus").string()};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv data_home{data_home_variable, (dir / "home").string()};
};

}  // namespace test_support

#endif
