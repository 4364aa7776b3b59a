#pragma once
// The session bus of the user's desktop, found the way GIO finds it, less GIO's
// last resort: without the address in the environment or a bus socket in the
// user's runtime folder, GIO would fork the whole process to run
// "dbus-launch --autolaunch", which starts a bus of its own. The launcher never
// wants a bus of its own; with neither there is none to ask.

#include <string>

namespace platform::session_bus {

// The bus's address, or empty when there is none.
std::string address();

}  // namespace platform::session_bus
