#pragma once
// Temporary files beside a target, which a download writes and then renames over
// the target in one step.
//
// Every temporary file has a name of its own ("<target name>.<16 random hex
// digits>.tmp"), created exclusively, so two writers of one target never share a
// file, in one process or across processes. While it is open the file is held (a
// flock on Linux; on Windows it is open without delete sharing), so that the
// clean-up of another process can tell it from one left by a writer that died.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

class TemporaryFile {
public:
    TemporaryFile() = default;
    // Removes the file unless it was committed.
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // A new, empty temporary file in the folder of `target`, which must exist. On
    // failure `ec` holds the system's error and the object is not open.
    static TemporaryFile create_beside(const std::filesystem::path& target, std::error_code& ec);

    bool is_open() const noexcept;
    const std::filesystem::path& path() const noexcept { return path_; }

    // Appends all of `bytes`.
    std::error_code write(std::string_view bytes);

    // Renames the file over `target`, replacing it in one step, and closes it. On
    // failure the file stays open and in place.
    std::error_code commit(const std::filesystem::path& target);

    // Closes the file and removes it.
    void discard() noexcept;

private:
    void close() noexcept;

    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
};

// Removes the temporary files of `target` that no writer holds any more: those of
// the names above, and "<target name>.tmp" and "<target name>.<n>.tmp" of earlier
// versions. What cannot be removed stays for another time.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept;

// The same for many targets of one folder in one listing of it: `target_names`
// are the targets' file names.
void remove_stale_temporaries_in(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& target_names) noexcept;

// The same for every temporary file of the names above (of any target) directly in
// `folder`, for a folder whose targets are not known in advance.
void remove_all_stale_temporaries_in(const std::filesystem::path& folder) noexcept;

}  // namespace platform
