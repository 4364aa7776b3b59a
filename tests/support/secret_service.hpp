#pragma once
// A private secret service for tests on Linux: a session bus of its own
// (dbus-run-session) with gnome-keyring-daemon on it, its keyring in a temporary
// folder, unlocked with a throw-away password. The process's
// DBUS_SESSION_BUS_ADDRESS points at it from start() on.
//
// The service ends when the test process ends (its input pipe closes), so the bus
// never goes away under a connection the process still holds.

#include <string>

#include "support/temp_dir.hpp"

namespace test_support {

class PrivateSecretService {
public:
    PrivateSecretService() = default;
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Starts the bus and the keyring and waits (at most 20 seconds) until the
    // secret service answers on it. False, with `error()` set, when it could not.
    bool start();
    const std::string& error() const noexcept { return error_; }
    const std::string& bus_address() const noexcept { return address_; }

    // Ends the keyring daemon and starts another one on the same bus and keyring
    // folder, unlocked again, as a desktop restarting it does; waits (at most 20
    // seconds per step) until the new one answers.
    bool restart_keyring();

private:
    std::string read_line();

    TempDir home_;
    std::string address_;
    std::string error_;
    int input_ = -1;
    int output_ = -1;
};

}  // namespace test_support
