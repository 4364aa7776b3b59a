/*
 * Binds and listens on a Unix socket, then a thread accepts each connection into `accepted_` under
 * `mutex_` and never reads or writes on it. `has_client` and `wait_for_client` poll that list.
 * `close` stops the listener, joins the thread and closes every accepted socket; once `listener_`
 * is -1 it does nothing, so the destructor after an explicit close is harmless.
 */
#ifndef _WIN32

#include "support/silent_bus.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support {

SilentBus::SilentBus(const std::filesystem::path& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path must fit in `sun_path` with its terminating NUL, which the copy below includes.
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

bool SilentBus::has_client() {
    const std::lock_guard lock(mutex_);
    return !accepted_.empty();
}

bool SilentBus::wait_for_client() {
    for (int i = 0; i < 2000; ++i) {
        if (has_client()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void SilentBus::close() {
    // Shutting the listener down wakes the blocked `accept`, which fails and ends the thread;
    // joining first means no socket is added after the list is closed.
    if (listener_ < 0) return;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    listener_ = -1;
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    for (const int fd : accepted_) ::close(fd);
    accepted_.clear();
}

}  // namespace test_support

#endif
