/*
 * Supplies the Windows side of self-updating: the platform word, the running executable's path and
 * arguments, swapping a new program in for the running one, clearing images left aside, and
 * starting a detached successor. A swap copies the replacement to a uniquely named sibling,
 * renames the running image aside under the old-image mark, then renames the copy into place.
 * remove_stale_executables later deletes marked files that are no longer running. start_detached
 * sets the requested environment variables for the child, passes it only the standard handles, and
 * restores the variables unless the child started.
 */
#include "platform/self_update.hpp"

#include "win32_text.hpp"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

namespace platform {

namespace {

using win32::Handle;
using win32::widen;

// Win32 error numbers are kept in std::system_category.
std::error_code win_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error() { return win_error(::GetLastError()); }

// The suffix of a running image renamed aside: "<name>.old-<process id>-<count>".
constexpr std::wstring_view OLD_IMAGE_MARK = L".old-";

// Joins the file name, the mark, the process id and a per-process counter; app.exe with process id
// 412 and counter 0 gives app.exe.new-412-0. The atomic counter keeps two calls in one process,
// even on two threads, from getting the same name.
std::filesystem::path sibling(const std::filesystem::path& executable, std::wstring_view mark) {
    static std::atomic<unsigned long> counter{0};
    std::wstring name = executable.filename().native();
    name += mark;
    name += std::to_wstring(::GetCurrentProcessId());
    name += L'-';
    name += std::to_wstring(counter.fetch_add(1));
    return executable.parent_path() / name;
}

// Copies `from` into the new file `to` and flushes it to the disk.
std::error_code copy_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
    Handle in(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return last_error();
    // CREATE_NEW fails if the target exists, so no file is overwritten, and share mode 0 keeps
    // other openers out while the copy is written.
    Handle out(::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return last_error();
    std::string buffer(65536, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return last_error();
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) break;
        DWORD done = 0;
        // WriteFile may take less than asked, so the rest of the chunk is written until all of it
        // is out.
        while (done < got) {
            DWORD written = 0;
            if (!::WriteFile(out.get(), buffer.data() + done, got - done, &written, nullptr)) return last_error();
            done += written;
        }
    }
    // The content reaches the disk before any rename can make this file the executable.
    if (!::FlushFileBuffers(out.get())) return last_error();
    return {};
}

// MOVEFILE_WRITE_THROUGH makes the call return only once the move is on the disk. Callers pass no
// MOVEFILE_REPLACE_EXISTING, so the move fails if the target already exists.
bool move_file(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
    return ::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::string_view update_platform_word() noexcept { return "windows"; }

std::string_view executable_suffix() noexcept { return ".exe"; }

// Windows executable images begin with these two bytes.
std::string_view executable_signature() noexcept { return "MZ"; }

// GetModuleFileNameW returns the full buffer size when it truncates, so a shorter length means a
// whole path. The buffer doubles from MAX_PATH on each try: 260, 520, and so on up to 33280 on the
// eighth, which exceeds the longest Windows path.
std::expected<std::filesystem::path, std::error_code> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(last_error());
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::unexpected(win_error(ERROR_INSUFFICIENT_BUFFER));
}

// CommandLineToArgvW returns one block that LocalFree releases. An argument that fails to convert
// becomes an empty string, so each argument keeps its position.
std::expected<std::vector<std::string>, std::error_code> process_arguments() {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::unexpected(last_error());
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto text = win32::narrow(wide[i], false);
        args.push_back(text ? std::move(*text) : std::string());
    }
    ::LocalFree(wide);
    return args;
}

std::error_code replace_running_executable(const std::filesystem::path& replacement,
                                           const std::filesystem::path& executable) {
    // The new program is written whole beside the executable first, so that every
    // later step is a rename on one volume.
    const std::filesystem::path beside = sibling(executable, L".new-");
    if (auto ec = copy_synced(replacement, beside)) {
        ::DeleteFileW(beside.c_str());
        return ec;
    }
    // Windows keeps the running image open, but lets it be renamed.
    const std::filesystem::path aside = sibling(executable, OLD_IMAGE_MARK);
    // The aside name is new, so this rename does not clash with an earlier left-over image.
    if (!move_file(executable, aside, 0)) {
        const std::error_code ec = last_error();
        ::DeleteFileW(beside.c_str());
        return ec;
    }
    // The executable's path is free now, because the old image was just renamed away from it.
    if (!move_file(beside, executable, 0)) {
        const std::error_code ec = last_error();
        // The old image is renamed back to the executable's path, and the error reported is the
        // one from the failed rename.
        move_file(aside, executable, 0);
        ::DeleteFileW(beside.c_str());
        return ec;
    }
    // Not in use when this is not the running image: then it goes at once.
    ::DeleteFileW(aside.c_str());
    return {};
}

void remove_stale_executables(const std::filesystem::path& executable) noexcept {
    // The pattern matches every image left aside under the old-image mark, from any process id and
    // count, such as app.exe.old-412-0.
    std::wstring pattern = (executable.parent_path() / executable.filename()).native();
    pattern += OLD_IMAGE_MARK;
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Directories that match the pattern are left alone.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            // A failure means the image still runs; it goes at a later start.
            ::DeleteFileW((executable.parent_path() / found.cFileName).c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

std::error_code start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& extra_env) {
    const std::wstring& path = program.native();
    // The program's path is wrapped in plain quotes, so a quote inside it could not be represented
    // and is refused.
    if (path.empty() || path.find(L'"') != std::wstring::npos) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // The program's own name is read back without escapes, so it is only quoted.
    std::wstring command_line = L"\"" + path + L"\"";
    for (const auto& arg : args) {
        auto wide = widen(arg);
        // The command line is NUL-terminated, so an argument holding a NUL could not be passed
        // whole.
        if (!wide || wide->find(L'\0') != std::wstring::npos) {
            return std::make_error_code(std::errc::invalid_argument);
        }
        command_line += L' ';
        win32::append_quoted(command_line, *wide);
    }
    // The child takes this process's environment as it is at creation; the process
    // ends right after a successful start, and a failed one takes the variables back.
    // Each variable set here with the value it had before, if any.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> previous;
    // Runs on every return. It sets each recorded variable back, or deletes it (null value) if it
    // had none, unless the child was started.
    struct Restore {
        std::vector<std::pair<std::wstring, std::optional<std::wstring>>>& values;
        bool keep = false;
        ~Restore() {
            if (keep) return;
            for (const auto& [name, value] : values) {
                ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
            }
        }
    } restore{previous};
    for (const auto& [name, value] : extra_env) {
        auto wide_name = widen(name);
        auto wide_value = widen(value);
        if (!wide_name || !wide_value) return std::make_error_code(std::errc::invalid_argument);
        std::optional<std::wstring> before;
        // With no buffer, the call returns the size needed, terminator included. For a value "abc"
        // it returns 4, the second call returns 3, and the text is cut to 3.
        if (const DWORD size = ::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0); size > 0) {
            std::wstring text(size, L'\0');
            const DWORD got = ::GetEnvironmentVariableW(wide_name->c_str(), text.data(), size);
            if (got < size) {
                text.resize(got);
                before = std::move(text);
            }
        }
        // The old value is recorded before the set, so a failed set is undone as well.
        previous.emplace_back(*wide_name, std::move(before));
        if (!::SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str())) return last_error();
    }

    // Only the standard handles are inherited, never other inheritable handles.
    std::vector<HANDLE> inherited;
    // These owners close this process's duplicates on return; the child holds its own inherited
    // copies.
    std::vector<Handle> copies;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    HANDLE* slots[] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput,
                       &startup.StartupInfo.hStdError};
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    // Each present standard handle is duplicated as an inheritable handle, and that copy goes into
    // the startup slot. An absent or invalid handle leaves its slot null and is not passed on.
    for (int i = 0; i < 3; ++i) {
        HANDLE own = ::GetStdHandle(ids[i]);
        HANDLE dup = nullptr;
        if (own != nullptr && own != INVALID_HANDLE_VALUE &&
            ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE,
                              DUPLICATE_SAME_ACCESS)) {
            copies.emplace_back(dup);
            inherited.push_back(dup);
            *slots[i] = dup;
        }
    }
    // This first call only reports the size the attribute list needs.
    SIZE_T attr_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buffer(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
    if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return last_error();
    // Deletes the initialized list on every return path after this point.
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrGuard() { ::DeleteProcThreadAttributeList(list); }
    } attr_guard{attrs};
    // With no standard handles to pass, no attribute list is used and inheritance is off, so the
    // child inherits no handles.
    if (!inherited.empty()) {
        if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                         inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return last_error();
        }
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.lpAttributeList = attrs;
    }

    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (inherited.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT);
    // CreateProcessW may write into the command line buffer, so it gets the string's mutable data.
    if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                          flags, nullptr, nullptr, &startup.StartupInfo, &info)) {
        return last_error();
    }
    // Once the child has started, the changed variables stay as they are.
    restore.keep = true;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
}

bool is_read_only_error_code(std::error_code code) noexcept {
    if (code.category() == std::system_category()) {
        const int value = code.value();
        // System-category values are compared as Win32 and Winsock numbers. Other categories are
        // matched through the generic errc conditions.
        return value == ERROR_ACCESS_DENIED || value == 10013 /* WSAEACCES */ || value == 18;
    }
    return code == std::errc::permission_denied || code == std::errc::read_only_file_system ||
           code == std::errc::operation_not_permitted;
}

}  // namespace platform
