#pragma once
// Showing why the program stops before its window exists.
//
// A start-up stop prints its message on the standard error stream. The Windows
// executable is a windowed program: started from the desktop it has no console, and
// that message would lead nowhere. There the same message is also shown in a message
// box, waited on until the player closes it; when standard error leads somewhere (a
// console or a redirection) the printed message is what is seen, and no box opens.
// On Linux nothing is shown besides the printed message.

#include <string_view>

namespace platform {

// `title` and `message` are UTF-8.
void show_stop_message(std::string_view title, std::string_view message);

}  // namespace platform
