#pragma once
// The system's dialog for choosing one existing file.
//
// It is modal and has no owner window; the call blocks until the player closes it.
// On Windows it is the common item dialog (IFileOpenDialog) in a single-threaded
// COM apartment of the calling thread; on Linux the desktop's file chooser, `zenity
// --file-selection`, started by path without a shell.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One entry of the dialog's file-type list: a name shown to the player and a
// Windows-style pattern ("*.*" stands for every file, as Windows reads it).
struct FileTypeFilter {
    std::string name;
    std::string pattern;
};

// The chosen file, or nothing when the player closes the dialog without one or the
// dialog cannot be shown at all (no COM, no file chooser installed, an error of the
// dialog): callers treat both alike.
std::optional<std::filesystem::path> choose_file(const std::vector<FileTypeFilter>& filters);

}  // namespace platform
