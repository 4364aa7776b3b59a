/*
 * On this platform system_store_is_the_only_trust always returns true, whatever the state.
 */
#include "platform/tls.hpp"

namespace platform {

bool system_store_is_the_only_trust() noexcept { return true; }

}  // namespace platform
