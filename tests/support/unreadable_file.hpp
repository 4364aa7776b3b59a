#pragma once
// A file that is there but cannot be read, as a launcher meets one: on Linux a
// file of mode 000 (another user's, in effect); on Windows one that another
// program holds open without sharing, as an antivirus or backup tool does; and a
// file held for a moment.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace test_support {

// Runs `body` while `file` (which must exist) cannot be read by it but can be
// renamed, and gives back what `body` returns (0 to 125), or -1 when it could not
// be run. `body` is handed a call that ends the obstacle for the rest of its run:
// the file reads again.
//
// On Linux the file's folder is made writable by everyone for the run and the file
// gets mode 000; on Windows another program holds it open, letting nothing but a
// rename or a deletion through. When the test runs as root, whom mode 000 does not
// stop, `body` runs in a child process as the unprivileged user "nobody", who owns
// the file for the run: it must not use the test framework's assertions, nor
// anything that waits on another thread of this process (seal a token here first,
// so that the sealing key is held already). The file's mode and owner are restored
// afterwards, in its place or at "<file>.bad".
int while_unreadable(const std::filesystem::path& file, const std::function<int(const std::function<void()>& read_again)>& body);

#ifdef _WIN32
// Runs `body` while another program holds `file` (which must exist) open without
// sharing it at all, as an antivirus or backup tool may: it can be neither read nor
// renamed. `let_go` ends the hold. Gives back what `body` returns, or -1.
int while_held(const std::filesystem::path& file, const std::function<int(const std::function<void()>& let_go)>& body);
#endif

// Holds `file` (which must exist) for `duration` from its making, as a scanner
// does that opens a file without delete sharing (on Windows a handle that lets the
// file be read and written, never renamed, replaced or deleted; on Linux, where
// no open file stops a rename, nothing), and lets go on a thread of its own. The
// object waits for that thread when it goes.
class BriefHold {
public:
    BriefHold(const std::filesystem::path& file, std::chrono::milliseconds duration);
    ~BriefHold();
    BriefHold(const BriefHold&) = delete;
    BriefHold& operator=(const BriefHold&) = delete;

    // Whether the file was held.
    bool held() const noexcept { return held_; }

private:
    bool held_ = false;
    std::thread releaser_;
};

// Runs `body` while `file` (which must exist) can be read but not renamed, and
// gives back what `body` returns (0 to 125), or -1 when it could not be run. On
// Windows another program holds the file without letting it be moved; on Linux the
// file's folder cannot be written for the run (as root, `body` runs in a child
// process as "nobody", as above).
int while_unmovable(const std::filesystem::path& file, const std::function<int()>& body);

}  // namespace test_support
