#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
// Must follow winsock2.h.
#include <ws2tcpip.h>

#include <mutex>
#include <vector>

#include "../common/deadline.hpp"
#include "platform/tcp.hpp"

namespace platform::tcp {

namespace {

// A wait is cut into slices this long so that a stop request is seen promptly.
constexpr long long poll_slice_ms = 50;

std::error_code wsa_error() { return {::WSAGetLastError(), std::system_category()}; }

SOCKET sock_of(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock is set up once per process and left set up until it ends.
std::error_code ensure_winsock() {
    static std::once_flag once;
    static int result = 0;
    // call_once runs WSAStartup a single time, and the stored result means later calls report the
    // same outcome without retrying.
    std::call_once(once, [] {
        WSADATA data{};
        result = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    return result == 0 ? std::error_code{} : std::error_code{result, std::system_category()};
}

// Returns success as soon as the poll reports any event on the socket, error or hang-up included;
// the following system call then reports the actual state.
std::error_code wait_ready(SOCKET socket, short events, const std::stop_token& stop, const Deadline& deadline) {
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        long long wait_ms = poll_slice_ms;
        if (deadline) {
            wait_ms = detail::milliseconds_left(*deadline, poll_slice_ms);
            // A remaining time of 0 means the deadline has passed.
            if (wait_ms == 0) return std::make_error_code(std::errc::timed_out);
        }
        WSAPOLLFD entry{};
        entry.fd = socket;
        entry.events = events;
        const int ready = ::WSAPoll(&entry, 1, static_cast<INT>(wait_ms));
        if (ready > 0) return {};
        // A return of 0 is one slice passing with nothing ready, so the loop checks the stop token
        // and waits again.
        if (ready == SOCKET_ERROR) return wsa_error();
    }
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

// A socket that child processes do not inherit.
std::expected<SOCKET, std::error_code> new_socket() {
    if (auto ec = ensure_winsock()) return std::unexpected(ec);
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return std::unexpected(wsa_error());
    return socket;
}

void close_socket(SocketHandle& socket) noexcept {
    // Resetting the handle makes a second close do nothing.
    if (socket == invalid_socket) return;
    ::closesocket(sock_of(socket));
    socket = invalid_socket;
}

// An interrupted call is treated like a would-block one: the loop waits again and retries.
bool would_block(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

}  // namespace

std::expected<std::size_t, std::error_code> Connection::read_some(std::span<char> buffer, std::stop_token stop,
                                                                  Deadline deadline) {
    if (socket_ == invalid_socket) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    for (;;) {
        if (auto ec = wait_ready(sock_of(socket_), POLLRDNORM, stop, deadline)) return std::unexpected(ec);
        // recv takes an int length, so one call reads at most 1 << 20 = 1048576 bytes.
        const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 20));
        const int got = ::recv(sock_of(socket_), buffer.data(), want, 0);
        // A result of 0 is returned as is: the peer has closed its sending side.
        if (got >= 0) return static_cast<std::size_t>(got);
        const int error = ::WSAGetLastError();
        if (!would_block(error)) return std::unexpected(std::error_code{error, std::system_category()});
    }
}

std::expected<void, std::error_code> Connection::write_all(std::string_view data, std::stop_token stop,
                                                           Deadline deadline) {
    if (socket_ == invalid_socket) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    while (!data.empty()) {
        if (auto ec = wait_ready(sock_of(socket_), POLLWRNORM, stop, deadline)) return std::unexpected(ec);
        const int want = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
        const int sent = ::send(sock_of(socket_), data.data(), want, 0);
        if (sent >= 0) {
            // A partial send drops only the bytes taken, and the loop waits and sends the rest.
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int error = ::WSAGetLastError();
        if (!would_block(error)) return std::unexpected(std::error_code{error, std::system_category()});
    }
    return {};
}

void Connection::shutdown_send() noexcept {
    // Ends only the sending direction, so the peer reads an end of stream while this side can
    // still read.
    if (socket_ != invalid_socket) ::shutdown(sock_of(socket_), SD_SEND);
}

void Connection::close() noexcept { close_socket(socket_); }

std::expected<Listener, std::error_code> Listener::bind_loopback(std::uint16_t port, int backlog) {
    auto socket = new_socket();
    if (!socket) return std::unexpected(socket.error());
    Listener listener(static_cast<SocketHandle>(*socket));
    // No other program may bind the same port while the listener lives.
    BOOL exclusive = TRUE;
    if (::setsockopt(*socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0) {
        return std::unexpected(wsa_error());
    }
    // Non-blocking, so that a connection that is gone again between the wait and the
    // accept leaves the accept to wait on rather than block. Accepted sockets take
    // the mode over; their reads and writes wait before they call the system.
    u_long non_blocking = 1;
    if (::ioctlsocket(*socket, FIONBIO, &non_blocking) != 0) return std::unexpected(wsa_error());
    const sockaddr_in address = loopback(port);
    // Port 0 lets the system choose a free port, and local_port reads it back.
    if (::bind(*socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(*socket, backlog) != 0) {
        return std::unexpected(wsa_error());
    }
    return listener;
}

std::expected<std::uint16_t, std::error_code> Listener::local_port() const {
    sockaddr_in address{};
    int length = sizeof address;
    // getsockname reports the bound port in network byte order.
    if (::getsockname(sock_of(socket_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(wsa_error());
    }
    return ::ntohs(address.sin_port);
}

std::expected<Connection, std::error_code> Listener::accept(std::stop_token stop, Deadline deadline) {
    if (socket_ == invalid_socket) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    for (;;) {
        if (auto ec = wait_ready(sock_of(socket_), POLLRDNORM, stop, deadline)) return std::unexpected(ec);
        const SOCKET socket = ::accept(sock_of(socket_), nullptr, nullptr);
        if (socket != INVALID_SOCKET) {
            // Accepted sockets take the listener's attributes; inheritance is switched
            // off again to be sure.
            ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
            return Connection(static_cast<SocketHandle>(socket));
        }
        const int error = ::WSAGetLastError();
        // A connection that went away before it was taken is no failure of the listener.
        if (!would_block(error) && error != WSAECONNRESET) {
            return std::unexpected(std::error_code{error, std::system_category()});
        }
    }
}

void Listener::close() noexcept { close_socket(socket_); }

// Polls all the sockets together and returns after the first slice in which any is ready. Each
// flag is true when its socket reported any event, errors and hang-ups included.
std::expected<std::vector<bool>, std::error_code> wait_readable(std::span<const SocketHandle> sockets,
                                                                std::stop_token stop, Deadline deadline) {
    std::vector<WSAPOLLFD> entries(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        entries[i].fd = sock_of(sockets[i]);
        entries[i].events = POLLRDNORM;
    }
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
        long long wait_ms = poll_slice_ms;
        if (deadline) {
            wait_ms = detail::milliseconds_left(*deadline, poll_slice_ms);
            if (wait_ms == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        }
        // revents is cleared before each poll so no flag carries over from an earlier slice.
        for (auto& entry : entries) entry.revents = 0;
        const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), static_cast<INT>(wait_ms));
        if (ready == SOCKET_ERROR) return std::unexpected(wsa_error());
        if (ready == 0) continue;
        std::vector<bool> flags(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) flags[i] = entries[i].revents != 0;
        return flags;
    }
}

std::expected<Connection, std::error_code> connect_loopback(std::uint16_t port) {
    auto socket = new_socket();
    if (!socket) return std::unexpected(socket.error());
    Connection connection(static_cast<SocketHandle>(*socket));
    const sockaddr_in address = loopback(port);
    // The connect blocks, without a stop token or deadline, and the socket stays in blocking mode;
    // its reads and writes still wait before they call the system.
    if (::connect(*socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(wsa_error());
    }
    return connection;
}

}  // namespace platform::tcp
