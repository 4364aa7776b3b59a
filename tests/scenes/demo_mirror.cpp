// Serves the demonstration mirror (support/demo_mirror.hpp) on 127.0.0.1 until it
// is interrupted, for scripts/demo. Usage: demo_mirror PORT [GAME_MODE]; the game
// mode is the fake game's mode line (default: runs three seconds, exits with 3).
// "listening on <base address>" goes to standard output once it answers.
// demo_mirror --authlib-sha1 prints the SHA-1 of the mirror's authlib-injector
// stand-in, which the launcher build that uses the mirror must be configured with.

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/console_events.hpp"
#include "support/demo_mirror.hpp"
#include "support/sha1.hpp"

namespace {

std::mutex stop_mutex;
std::condition_variable stop_cv;
bool stopping = false;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--authlib-sha1") {
        std::printf("%s\n", test_support::sha1_hex(test_support::DemoMirror::authlib_injector_jar).c_str());
        return 0;
    }
    int port = 0;
    const std::string_view port_text = argc > 1 ? argv[1] : "";
    const auto parsed = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (argc < 2 || argc > 3 || parsed.ec != std::errc{} || parsed.ptr != port_text.data() + port_text.size() ||
        port <= 0 || port > 65535) {
        std::fputs("usage: demo_mirror PORT [GAME_MODE]\n", stderr);
        return 2;
    }
    if (const std::error_code ec = platform::install_console_event_handler([] {
            {
                const std::lock_guard lock(stop_mutex);
                stopping = true;
            }
            stop_cv.notify_all();
        })) {
        std::fprintf(stderr, "demo_mirror: %s\n", ec.message().c_str());
        return 1;
    }
    try {
        test_support::DemoMirror mirror(port, argc > 2 ? argv[2] : "exit 3 3000");
        std::printf("listening on %s\n", mirror.base_url().c_str());
        std::fflush(stdout);
        std::unique_lock lock(stop_mutex);
        stop_cv.wait(lock, [] { return stopping; });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_mirror: %s\n", e.what());
        return 1;
    }
    return 0;
}
