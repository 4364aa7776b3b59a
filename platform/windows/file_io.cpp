/*
 * Windows file operations: writing a new file in full and flushing it to disk, optionally readable
 * by the current user only; renaming with or without replacing; moving; reading a whole file; and
 * sizing a file even through links. Errors come back as system_category codes from GetLastError,
 * with a few mapped to std::errc values that callers can test portably. Replacing and no-replace
 * renames hand their MoveFileExW call to detail::retry_while_held, which returns a Windows error
 * code, ERROR_SUCCESS on success.
 */
#include "platform/file_io.hpp"

#include <windows.h>

#include "held_file_retry.hpp"

#include <cstddef>
#include <vector>

namespace platform {

namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// The security of a file that only the user the process runs as may open: a
// protected access list (nothing inherited from the folder) with one entry, full
// access for that user. A rename on the same volume keeps it.
class OwnerOnlySecurity {
public:
    std::error_code init() {
        HANDLE token = nullptr;
        // The first GetTokenInformation call only asks for the needed size. If size stays 0, got
        // is false, and the error of that first call is what gets returned.
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return last_error();
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const BOOL got = size != 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        const std::error_code token_ec = got ? std::error_code() : last_error();
        ::CloseHandle(token);
        if (token_ec) return token_ec;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

        // The size is the ACL header plus one ACCESS_ALLOWED_ACE whose SidStart DWORD is overlaid
        // by the SID itself. For example, a 28-byte user SID gives 8 + 12 - 4 + 28 = 44 bytes.
        const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
        acl_.resize(acl_size);
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        // SE_DACL_PROTECTED keeps the folder's inheritable entries from being added, so the single
        // entry for the user stays the whole list.
        if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
            !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
            !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            return last_error();
        }
        // attributes_ points into descriptor_, and descriptor_ into acl_, so the object must not
        // be copied or moved while attributes() is in use.
        attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
        return {};
    }

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    // The token's user record and the access list; the allocator aligns both enough.
    std::vector<std::byte> user_;
    std::vector<std::byte> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

// CREATE_NEW fails when the path already exists, and share mode 0 keeps others from opening the
// file while it is being written. On any failure after creation the partial file is deleted.
std::error_code write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    // Without `owner_only` the file takes the access of the folder it is created in.
    OwnerOnlySecurity security;
    if (owner_only) {
        if (const std::error_code ec = security.init()) return ec;
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, owner_only ? security.attributes() : nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code ec;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a DWORD count, so the data goes in pieces of at most 1 GiB; 3 GiB, for
        // example, takes three pieces.
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) {
            ec = last_error();
            break;
        }
        data += written;
        left -= written;
    }
    // Flushing before the close means success is reported only once the bytes are on disk.
    if (!ec && !::FlushFileBuffers(file)) ec = last_error();
    if (!::CloseHandle(file) && !ec) ec = last_error();
    if (ec) ::DeleteFileW(path.c_str());
    return ec;
}

// MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    const DWORD error = detail::retry_while_held(
        [&] { return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); });
    if (error != ERROR_SUCCESS) return {static_cast<int>(error), std::system_category()};
    return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    const DWORD error =
        detail::retry_while_held([&] { return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH); });
    if (error == ERROR_SUCCESS) return {};
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, and both codes for
    // that map to errc::file_exists.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(error), std::system_category()};
}

std::error_code move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    // With flag 0 there is no copy across volumes, so a move to another volume reports
    // cross_device_link for the caller to handle.
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SAME_DEVICE) return std::make_error_code(std::errc::cross_device_link);
        return {static_cast<int>(error), std::system_category()};
    }
    return {};
}

std::error_code read_whole_file(const std::filesystem::path& path, std::string& out) {
    out.clear();
    // Opened with full sharing so writers and deleters are not blocked while the file is read.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code ec;
    LARGE_INTEGER size{};
    // The size only reserves memory. Reading stops when ReadFile returns 0 bytes, so data appended
    // meanwhile is read too. On a read error, out keeps what was read so far.
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ec = last_error();
            break;
        }
        if (got == 0) break;
        out.append(buffer, got);
    }
    ::CloseHandle(file);
    return ec;
}

// Returns nothing for a missing path, a directory, or a link that cannot be opened or that leads
// to a directory. The two halves combine so that high 1 and low 0 give 4294967296.
std::optional<std::uint64_t> existing_file_size(const std::filesystem::path& path) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    // A link: its own attributes say nothing of the file it leads to, which an open follows.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL got = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!got || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace platform
