#pragma once
// What the socket error codes of the transfer library mean. They are errno values on
// Linux and Winsock (WSAE...) codes on Windows, so they are classified here by code,
// never by their text.

#include <string>

namespace platform {

enum class SocketFailure { other, refused, reset, aborted, unreachable };

// The kind of failure a socket error code stands for; `other` for any code not listed
// (0 included).
SocketFailure classify_socket_error(long code) noexcept;

// The system's text for a socket error code, in UTF-8.
std::string socket_error_text(long code);

}  // namespace platform
