#include "support/secret_service.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

// Runs inside the private bus: starts the keyring with an unlocked login
// collection, waits for its name on the bus, tells the address and then holds
// the bus open until its input closes. A line "restart" on its input ends the
// keyring and starts another, answered with "restarted" once that one is on the bus.
constexpr std::string_view script = R"sh(
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
}
start_keyring() {
  printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  i=0
  while [ $i -lt 200 ]; do
    if owned; then return 0; fi
    i=$((i + 1))
    sleep 0.1
  done
  return 1
}
start_keyring && echo "$DBUS_SESSION_BUS_ADDRESS"
while read -r command; do
  if [ "$command" = restart ]; then
    kill $keyring 2>/dev/null
    wait $keyring
    i=0
    while owned && [ $i -lt 200 ]; do
      i=$((i + 1))
      sleep 0.1
    done
    if start_keyring; then echo restarted; else echo failed; fi
  fi
done
kill $keyring 2>/dev/null
)sh";

}  // namespace

bool PrivateSecretService::start() {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);

    // The keyring lives below the temporary home, never in the user's own.
    const std::string home = "HOME=" + home_.path().string();
    const std::string data = "XDG_DATA_HOME=" + (home_.path() / "data").string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + home_.path().string();
    const std::string config = "XDG_CONFIG_HOME=" + (home_.path() / "config").string();
    std::vector<std::string> env_texts{home, data, runtime, config, "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);

    std::string program = "dbus-run-session";
    std::string dashes = "--";
    std::string shell = "/bin/sh";
    std::string flag = "-c";
    std::string body(script);
    char* argv[] = {program.data(), dashes.data(), shell.data(), flag.data(), body.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "dbus-run-session", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (spawned != 0) {
        error_ = std::string("dbus-run-session: ") + std::strerror(spawned);
        ::close(to_child[1]);
        ::close(from_child[0]);
        return false;
    }
    // to_child[1] stays open on purpose: its closing at process exit ends the service.
    input_ = to_child[1];
    output_ = from_child[0];

    const std::string line = read_line();
    if (line.empty()) {
        error_ = "the private secret service did not start";
        return false;
    }
    address_ = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
}

std::string PrivateSecretService::read_line() {
    std::string line;
    char c = 0;
    pollfd fd{output_, POLLIN, 0};
    while (::poll(&fd, 1, 20000) > 0 && ::read(output_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

bool PrivateSecretService::restart_keyring() {
    constexpr std::string_view command = "restart\n";
    if (::write(input_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
        error_ = std::string("the private secret service is gone: ") + std::strerror(errno);
        return false;
    }
    if (read_line() != "restarted") {
        error_ = "the keyring did not start again";
        return false;
    }
    return true;
}

}  // namespace test_support

#endif  // _WIN32
