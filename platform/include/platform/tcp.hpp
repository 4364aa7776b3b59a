#pragma once
// TCP on the loopback address: a listener that the system gives a free port, the
// connections it accepts, and (for tests acting as a client) a connection to it.
//
// Every wait observes a stop token and an optional deadline: a stop fails it with
// std::errc::operation_canceled, a passed deadline with std::errc::timed_out.
// Sockets are not inherited by child processes. Handles move, never copy, and
// close their socket when dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::tcp {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A socket handle: an int on Linux, a SOCKET on Windows.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle invalid_socket = ~SocketHandle{0};

class Connection {
public:
    explicit Connection(SocketHandle socket) noexcept : socket_(socket) {}
    Connection(Connection&& other) noexcept : socket_(std::exchange(other.socket_, invalid_socket)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            close();
            socket_ = std::exchange(other.socket_, invalid_socket);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // Waits until bytes arrive and reads at most `buffer.size()` of them; 0 when the
    // peer has closed its side.
    std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer, std::stop_token stop = {},
                                                          Deadline deadline = {});

    // Writes all of `data`.
    std::expected<void, std::error_code> write_all(std::string_view data, std::stop_token stop = {},
                                                   Deadline deadline = {});

    // Ends the sending side: the peer reads the end of the stream after what was
    // written. Reading stays possible.
    void shutdown_send() noexcept;

    void close() noexcept;
    bool is_open() const noexcept { return socket_ != invalid_socket; }
    // The socket, for wait_readable; the connection keeps owning it.
    SocketHandle native_handle() const noexcept { return socket_; }

private:
    SocketHandle socket_ = invalid_socket;
};

class Listener {
public:
    // Listens on 127.0.0.1:`port` (0: the system picks a free one) with `backlog`
    // pending connections at most. Another program cannot bind the same port while
    // the listener lives.
    static std::expected<Listener, std::error_code> bind_loopback(std::uint16_t port = 0, int backlog = 1024);

    Listener(Listener&& other) noexcept : socket_(std::exchange(other.socket_, invalid_socket)) {}
    Listener& operator=(Listener&& other) noexcept {
        if (this != &other) {
            close();
            socket_ = std::exchange(other.socket_, invalid_socket);
        }
        return *this;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { close(); }

    // The port the listener is bound to.
    std::expected<std::uint16_t, std::error_code> local_port() const;

    // Waits for the next connection.
    std::expected<Connection, std::error_code> accept(std::stop_token stop = {}, Deadline deadline = {});

    // Stops listening: later connections to the port are refused.
    void close() noexcept;
    // The socket, for wait_readable; the listener keeps owning it.
    SocketHandle native_handle() const noexcept { return socket_; }

private:
    explicit Listener(SocketHandle socket) noexcept : socket_(socket) {}
    SocketHandle socket_ = invalid_socket;
};

// Waits until at least one of `sockets` (listeners and connections) can be read
// without waiting: a listener has a connection to accept; a connection has bytes,
// its end or an error (a reset). Gives one flag per socket, in order. Lets one
// thread watch many connections at once.
std::expected<std::vector<bool>, std::error_code> wait_readable(std::span<const SocketHandle> sockets,
                                                                std::stop_token stop = {}, Deadline deadline = {});

// A connection to 127.0.0.1:`port`.
std::expected<Connection, std::error_code> connect_loopback(std::uint16_t port);

}  // namespace platform::tcp
