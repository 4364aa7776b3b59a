/*
 * Maps Linux errno values from socket calls onto the program's failure kinds and their readable
 * text.
 */
#include "platform/socket_error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

SocketFailure classify_socket_error(long code) noexcept {
    switch (code) {
        case ECONNREFUSED:
            return SocketFailure::refused;
        case ECONNRESET:
        // Writing to a connection the peer has already closed reports EPIPE, so it is grouped with
        // resets.
        case EPIPE:
            return SocketFailure::reset;
        case ECONNABORTED:
            return SocketFailure::aborted;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            return SocketFailure::unreachable;
        default:
            return SocketFailure::other;
    }
}

std::string socket_error_text(long code) { return std::strerror(static_cast<int>(code)); }

}  // namespace platform
