/*
 * Does nothing here: Linux processes keep the standard streams they inherit.
 */
#include "platform/parent_console.hpp"

namespace platform {

void attach_parent_console() noexcept {}

}  // namespace platform
