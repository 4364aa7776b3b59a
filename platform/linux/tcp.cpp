/*
 * Loopback TCP over POSIX sockets, where reads, writes, accepts and multi-socket waits can each be
 * ended by a stop token or a deadline. Each of those steps first polls its socket in slices of at
 * most poll_slice_ms, checking the stop token between slices, and then makes a non-blocking call.
 * EINTR and EAGAIN from that call go back to the wait. Failures come back as system_category codes
 * built from errno, with operation_canceled for a stop and timed_out for a passed deadline.
 * Connection and Listener hold the descriptor, and close_fd resets it to invalid_socket after
 * closing.
 */
#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "../common/deadline.hpp"

namespace platform::tcp {

namespace {

// A wait is cut into slices this long so that a stop request is seen promptly.
constexpr long long poll_slice_ms = 50;

// Keeping errno in system_category lets message() give the system's own text for it.
std::error_code errno_code(int err) { return {err, std::system_category()}; }

int fd_of(SocketHandle socket) { return static_cast<int>(socket); }

// Waits until `fd` is ready for `events`, the stop token asks, or the deadline passes.
std::error_code wait_ready(int fd, short events, const std::stop_token& stop, const Deadline& deadline) {
    // Each pass checks the stop token and then polls for at most one slice. A slice that ends with
    // nothing ready, or is cut short by EINTR, goes round again, so without a deadline a stop is
    // seen within about 50 ms.
    for (;;) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        long long wait_ms = poll_slice_ms;
        if (deadline) {
            // With a deadline the poll waits for what milliseconds_left returns; a result of 0 is
            // taken as the deadline having passed.
            wait_ms = detail::milliseconds_left(*deadline, poll_slice_ms);
            if (wait_ms == 0) return std::make_error_code(std::errc::timed_out);
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(wait_ms));
        // poll also reports POLLERR and POLLHUP although they are not asked for, so an errored or
        // hung-up socket counts as ready and the following recv, send or accept reports it.
        if (ready > 0) return {};
        if (ready < 0 && errno != EINTR) return errno_code(errno);
    }
}

// Port and address are stored in network byte order; port 8080 becomes htons(8080), and the
// address is 127.0.0.1.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void close_fd(SocketHandle& socket) noexcept {
    // Resetting to invalid_socket makes a second close do nothing, instead of closing a descriptor
    // number that may since have been handed out again.
    if (socket == invalid_socket) return;
    ::close(fd_of(socket));
    socket = invalid_socket;
}

}  // namespace

// Returns the byte count of a single recv. A result of 0 means the peer has shut down its sending
// side, or that the buffer was empty. EAGAIN after poll reported ready loops back to the wait.
std::expected<std::size_t, std::error_code> Connection::read_some(std::span<char> buffer, std::stop_token stop,
                                                                  Deadline deadline) {
    if (socket_ == invalid_socket) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    for (;;) {
        if (auto ec = wait_ready(fd_of(socket_), POLLIN, stop, deadline)) return std::unexpected(ec);
        const ssize_t got = ::recv(fd_of(socket_), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(errno_code(errno));
    }
}

// Sends until every byte is out. For example, with 10000 bytes where send takes 6000, 4000 remain
// and the loop waits for POLLOUT again. On an error part of the data may already have been sent.
std::expected<void, std::error_code> Connection::write_all(std::string_view data, std::stop_token stop,
                                                           Deadline deadline) {
    if (socket_ == invalid_socket) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    while (!data.empty()) {
        if (auto ec = wait_ready(fd_of(socket_), POLLOUT, stop, deadline)) return std::unexpected(ec);
        // MSG_NOSIGNAL: a peer that has gone is an error here, not a SIGPIPE.
        const ssize_t sent = ::send(fd_of(socket_), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::unexpected(errno_code(errno));
        }
    }
    return {};
}

// SHUT_WR ends only this side's sending: the peer then reads end of stream, while this side can
// still read.
void Connection::shutdown_send() noexcept {
    if (socket_ != invalid_socket) ::shutdown(fd_of(socket_), SHUT_WR);
}

void Connection::close() noexcept { close_fd(socket_); }

// Binds to loopback only. Port 0 lets the system pick a free port, which local_port then reports.
std::expected<Listener, std::error_code> Listener::bind_loopback(std::uint16_t port, int backlog) {
    // Non-blocking, so that a connection that is gone again between the wait and the
    // accept leaves the accept to wait on rather than block.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(errno_code(errno));
    Listener listener(static_cast<SocketHandle>(fd));
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        return std::unexpected(errno_code(errno));
    }
    return listener;
}

// Reads the bound port back from the socket, which gives the actual port after binding to port 0.
std::expected<std::uint16_t, std::error_code> Listener::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_of(socket_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(errno_code(errno));
    }
    return ntohs(address.sin_port);
}

std::expected<Connection, std::error_code> Listener::accept(std::stop_token stop, Deadline deadline) {
    if (socket_ == invalid_socket) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    for (;;) {
        if (auto ec = wait_ready(fd_of(socket_), POLLIN, stop, deadline)) return std::unexpected(ec);
        // accept4 makes the new socket close-on-exec and non-blocking in the same call, with no
        // window between accept and fcntl.
        const int fd = ::accept4(fd_of(socket_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return Connection(static_cast<SocketHandle>(fd));
        // A connection that went away before it was taken is no failure of the listener.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
            return std::unexpected(errno_code(errno));
        }
    }
}

void Listener::close() noexcept { close_fd(socket_); }

// Returns one flag per socket, in the order given, set where revents is nonzero, which includes
// errors and hang-ups as well as data. It returns only once at least one socket is ready; with an
// empty span only a stop or the deadline ends it.
std::expected<std::vector<bool>, std::error_code> wait_readable(std::span<const SocketHandle> sockets,
                                                                std::stop_token stop, Deadline deadline) {
    std::vector<pollfd> entries;
    entries.reserve(sockets.size());
    for (const SocketHandle socket : sockets) entries.push_back(pollfd{fd_of(socket), POLLIN, 0});
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
        long long wait_ms = poll_slice_ms;
        if (deadline) {
            wait_ms = detail::milliseconds_left(*deadline, poll_slice_ms);
            if (wait_ms == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        }
        const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(wait_ms));
        if (ready < 0 && errno != EINTR) return std::unexpected(errno_code(errno));
        // A slice that ended with nothing ready, or was interrupted by EINTR, starts another pass.
        if (ready <= 0) continue;
        std::vector<bool> flags(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) flags[i] = entries[i].revents != 0;
        return flags;
    }
}

// The socket is left blocking and the connect has no stop token or deadline. Later reads and
// writes on it still use MSG_DONTWAIT after polling.
std::expected<Connection, std::error_code> connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_code(errno));
    Connection connection(static_cast<SocketHandle>(fd));
    const sockaddr_in address = loopback(port);
    int rc = 0;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(errno_code(errno));
    return connection;
}

}  // namespace platform::tcp
