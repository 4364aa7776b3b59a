/*
 * Finds the session bus address from the environment, falling back to a bus socket in the user's
 * runtime folder.
 */
#include "session_bus.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform::session_bus {

std::string address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    // An error while checking counts as no socket, so the caller gets an empty address rather than
    // a failure.
    if (!std::filesystem::exists(socket, ec)) return {};
    return "unix:path=" + socket.string();
}

}  // namespace platform::session_bus
