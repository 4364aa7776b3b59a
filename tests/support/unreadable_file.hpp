#pragma once
// A file that is there but cannot be read, as a launcher meets one: on Linux a
// file of mode 000 (another user's, in effect); on Windows one that another
// program holds open without sharing, as an antivirus or backup tool does.

#include <filesystem>
#include <functional>

namespace test_support {

// Runs `body` while `file` (which must exist) cannot be read by it, and gives back
// what `body` returns (0 to 125), or -1 when it could not be run. `body` is handed
// a call that ends the obstacle for the rest of its run where a rename would still
// be blocked by it (on Windows the hold ends; on Linux nothing changes, as a rename
// needs no read access).
//
// On Linux the file's folder is made writable by everyone for the run and the file
// gets mode 000. When the test runs as root, whom mode 000 does not stop, `body`
// runs in a child process as the unprivileged user "nobody": it must not use the
// test framework's assertions, nor anything that waits on another thread of this
// process (seal a token here first, so that the sealing key is held already). The
// file's mode is restored afterwards.
int while_unreadable(const std::filesystem::path& file, const std::function<int(const std::function<void()>& let_go)>& body);

// Runs `body` while `file` (which must exist) can be read but not renamed, and
// gives back what `body` returns (0 to 125), or -1 when it could not be run. On
// Windows another program holds the file without letting it be moved; on Linux the
// file's folder cannot be written for the run (as root, `body` runs in a child
// process as "nobody", as above).
int while_unmovable(const std::filesystem::path& file, const std::function<int()>& body);

}  // namespace test_support
