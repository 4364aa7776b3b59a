#include "platform/temporary_file.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <windows.h>

#include "../common/temporary_name.hpp"
#include "held_file_retry.hpp"

namespace platform {

namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The name as UTF-8 text, for the name rules that all platforms share.
std::string utf8_name(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

TemporaryFile::~TemporaryFile() { discard(); }

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

TemporaryFile TemporaryFile::create_beside(const std::filesystem::path& target, std::error_code& ec) {
    ec.clear();
    const std::string target_name = utf8_name(target.filename());
    for (int attempt = 0; attempt < 16; ++attempt) {
        TemporaryFile file;
        file.path_ = target.parent_path() / from_utf8(detail::random_temporary_name(target_name));
        // No delete sharing: while it is open, nobody else can remove or rename it.
        HANDLE handle = ::CreateFileW(file.path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS) continue;
            ec = {static_cast<int>(error), std::system_category()};
            return {};
        }
        file.handle_ = reinterpret_cast<std::intptr_t>(handle);
        return file;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

bool TemporaryFile::is_open() const noexcept { return handle_ != -1; }

std::error_code TemporaryFile::write(std::string_view bytes) {
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) return last_error();
        bytes.remove_prefix(written);
    }
    return {};
}

std::error_code TemporaryFile::commit(const std::filesystem::path& target) {
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    // Renamed through the open handle, so no clean-up can take the file in between.
    const std::wstring name = std::filesystem::absolute(target).native();
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    // The target can be held for a moment by another writer replacing it, or by a
    // scanner or indexer that opened it without delete sharing.
    const DWORD error = detail::retry_while_held([&] {
        return ::SetFileInformationByHandle(as_handle(handle_), FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
    });
    if (error != ERROR_SUCCESS) return {static_cast<int>(error), std::system_category()};
    close();
    path_.clear();
    return {};
}

void TemporaryFile::discard() noexcept {
    if (!is_open()) return;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(as_handle(handle_), FileDispositionInfo, &disposition, sizeof disposition);
    close();
    path_.clear();
}

void TemporaryFile::close() noexcept {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
    handle_ = -1;
}

void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
    remove_stale_temporaries_in(target.parent_path(), {target.filename()});
}

namespace {

constexpr DWORD not_a_regular_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Removes `path` when it is a regular file on a disk that nobody holds: a writer
// keeps its file open without delete sharing, which refuses this open. The file is
// judged by the handle, so what the name turned into after the listing is what is
// judged, and a link is never followed.
void remove_if_unheld_regular_file(const std::filesystem::path& path) noexcept {
    HANDLE handle = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & not_a_regular_file) == 0) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    }
    ::CloseHandle(handle);
}

// Removes the regular files of `folder` whose names (as UTF-8) `stale` picks; a file
// that a writer holds open refuses to be deleted.
template <typename Picks>
void remove_unheld(const std::filesystem::path& folder, const Picks& stale) noexcept {
    const std::filesystem::path dir = folder.empty() ? L"." : folder;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = (dir / L"*").native();
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & not_a_regular_file) != 0) continue;
        const std::filesystem::path name(found.cFileName);
        if (!stale(utf8_name(name))) continue;
        remove_if_unheld_regular_file(dir / name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace

void remove_stale_temporaries_in(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& target_names) noexcept {
    if (target_names.empty()) return;
    std::unordered_set<std::string> targets;
    for (const auto& name : target_names) targets.insert(utf8_name(name));
    remove_unheld(folder, [&](const std::string& text) {
        const auto candidates = detail::temporary_targets(text);
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](std::string_view c) { return !c.empty() && targets.contains(std::string(c)); });
    });
}

void remove_all_stale_temporaries_in(const std::filesystem::path& folder) noexcept {
    remove_unheld(folder, [](const std::string& text) { return detail::is_random_temporary_name(text); });
}

}  // namespace platform
