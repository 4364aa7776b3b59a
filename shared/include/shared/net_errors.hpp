#pragma once
// What kind of failure an error stands for: no connection to the network or the
// server, or a timeout. Both tests only read the error and may be called from any
// thread.

#include "shared/error.hpp"

namespace shared {

// True when the failure means the launcher could not reach the network or the
// server. An HTTP client error is judged by its transport failure kind (the name
// could not be resolved, the connection could not be made or was refused, reset,
// aborted or closed early, the network was unreachable) or by status 523. Any other
// error is judged by its detailed text (every message of its chain), searched
// case-sensitively for the texts that such failures are known to carry.
bool is_network_error(const Error& error);

// True when the failure is a timeout: an HTTP client timeout (no byte within the
// limit, or a body cut off in the middle), a timed wait whose deadline passed, or an
// error whose detailed text says "connection closed before message completed".
bool is_timeout_error(const Error& error);

}  // namespace shared
