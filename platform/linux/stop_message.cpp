#include "platform/stop_message.hpp"

namespace platform {

// A program started from a desktop on Linux keeps its standard error stream (the
// session's journal), so the printed message is enough.
void show_stop_message(std::string_view /*title*/, std::string_view /*message*/) {}

}  // namespace platform
