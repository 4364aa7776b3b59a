// win32_text.hpp brings <windows.h> with the project's settings.
#include "win32_text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <string_view>

#include "../common/deadline.hpp"
#include "platform/process.hpp"

namespace platform {

namespace {

using detail::Clock;
using detail::deadline_after;
using detail::passed;
using win32::append_quoted;
using win32::Handle;
using win32::widen;

// win_error wraps a Windows error code in system_category; last_error reads GetLastError at once,
// so it must run before any other system call can overwrite the code.
std::error_code win_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error() { return win_error(::GetLastError()); }

// An ordinal comparison that ignores letter case and no locale rules, so ".BAT" equals ".bat".
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

bool less_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_LESS_THAN;
}

// Batch files would be run by the command interpreter, which reads the arguments
// with its own rules: they are never started.
bool is_batch_file(const std::filesystem::path& program) {
    // extension() keeps the dot, so "run.CMD" gives ".CMD", which matches ".cmd" here.
    const std::wstring ext = program.extension().wstring();
    return equal_ignoring_case(ext, L".bat") || equal_ignoring_case(ext, L".cmd");
}

// The first call, with no buffer, returns the size needed including the NUL. A call that fits
// returns the length without it, so got < size means success; a value that grew meanwhile returns
// the larger size and is asked for again, four times at most. A size of 0 (unset variable or
// failure) gives nullopt.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
        std::wstring value(size, L'\0');
        const DWORD got = ::GetEnvironmentVariableW(name, value.data(), size);
        if (got < size) {
            value.resize(got);
            return value;
        }
        size = got;
    }
    return std::nullopt;
}

// The launcher's environment with `extra` set on top, sorted by name without regard
// to letter case as the system expects, as a block of NUL-ended entries.
std::expected<std::wstring, std::error_code> environment_block(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    // Each extra pair is checked before anything is built: the name must be non-empty and hold no
    // '=' or NUL, the value no NUL. The explicit length 2 in find_first_of makes the NUL count as
    // a character to find.
    std::vector<std::pair<std::wstring, std::wstring>> added;
    for (const auto& [name, value] : extra) {
        auto wname = widen(name);
        auto wvalue = widen(value);
        if (!wname || !wvalue || wname->empty() || wname->find_first_of(L"=\0", 0, 2) != std::wstring::npos ||
            wvalue->find(L'\0') != std::wstring::npos) {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        added.emplace_back(std::move(*wname), std::move(*wvalue));
    }

    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW(); block != nullptr) {
        // The block is a run of NUL-ended strings that ends with an empty one, so the loop stops
        // at a NUL where an entry would begin.
        for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
            const std::wstring_view entry(p);
            // Entries such as "=C:=C:\dir" have a name that starts with "=".
            const std::wstring_view name = entry.substr(0, entry.find(L'=', 1));
            // A launcher entry is dropped when any extra name matches it ignoring case, so an
            // extra "path" replaces the inherited "Path".
            const bool replaced = std::any_of(added.begin(), added.end(),
                                              [&](const auto& kv) { return equal_ignoring_case(kv.first, name); });
            if (!replaced) entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(block);
    }
    // Extras go in after the inherited entries; two extras with the same name both stay, and the
    // stable sort keeps them in their given order.
    for (const auto& [name, value] : added) entries.push_back(name + L"=" + value);
    auto name_of = [](const std::wstring& entry) {
        return std::wstring_view(entry).substr(0, entry.find(L'=', 1));
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const std::wstring& a, const std::wstring& b) { return less_ignoring_case(name_of(a), name_of(b)); });

    std::wstring out;
    for (const auto& entry : entries) {
        out += entry;
        out += L'\0';
    }
    // An empty list still needs one empty entry before the final NUL, giving a block of two NULs.
    if (entries.empty()) out += L'\0';
    out += L'\0';
    return out;
}

// Milliseconds for the waits: until `deadline` (rounded up), at most the stop check's
// interval when `stop` may ask; INFINITE when nothing bounds the wait.
DWORD wait_ms(const std::optional<Clock::time_point>& deadline, const std::stop_token& stop) {
    // INFINITE only when neither a deadline nor a stop request can end the wait; otherwise the
    // time is capped at INFINITE - 1 so a bounded wait is never taken for an unbounded one.
    if (!deadline && !stop.stop_possible()) return INFINITE;
    return static_cast<DWORD>(detail::next_wait_ms(deadline, stop.stop_possible(), INFINITE - 1));
}

}  // namespace

// The child's handles and its reaped status; the mutex serialises reaping and killing, so a status
// once recorded is never lost or read half-set.
struct ChildProcess::State {
    Handle process;
    Handle job;  // every process the child starts is in it too; empty when it could not be made
    DWORD pid = 0;
    std::mutex mutex;
    std::optional<ExitStatus> status;

    // A recorded status is returned again without asking the system. Otherwise a zero-timeout wait
    // tells whether the child has ended, and its exit code is recorded once with 0 as the second
    // field.
    std::expected<std::optional<ExitStatus>, std::error_code> try_reap() {
        const std::lock_guard lock(mutex);
        if (status) return status;
        // Still running: an empty optional, not an error.
        const DWORD r = ::WaitForSingleObject(process.get(), 0);
        if (r == WAIT_TIMEOUT) return std::optional<ExitStatus>{};
        if (r != WAIT_OBJECT_0) return std::unexpected(last_error());
        DWORD code = 0;
        if (!::GetExitCodeProcess(process.get(), &code)) return std::unexpected(last_error());
        status = ExitStatus{static_cast<int>(code), 0};
        return status;
    }

    // Terminating the job ends the child and everything it started. Without a job, or when that
    // fails, an already reaped child needs nothing and a live one is terminated alone.
    std::error_code kill_tree() {
        const std::lock_guard lock(mutex);
        if (job && ::TerminateJobObject(job.get(), 1)) return {};
        if (status) return {};
        if (::TerminateProcess(process.get(), 1)) return {};
        const DWORD err = ::GetLastError();
        // A child that has already ended cannot be terminated any more.
        if (err == ERROR_ACCESS_DENIED && ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return {};
        return win_error(err);
    }

    // Waits until the child has ended, `stop` asked or `deadline` passed.
    std::expected<ExitStatus, std::error_code> wait_until(const std::stop_token& stop,
                                                          std::optional<Clock::time_point> deadline) {
        // Reaping comes first, so an exit that has already happened wins over a stop request or a
        // passed deadline. Each wait is capped by wait_ms, so stop and deadline are checked again
        // after every wake.
        for (;;) {
            auto reaped = try_reap();
            if (!reaped) return std::unexpected(reaped.error());
            if (*reaped) return **reaped;
            if (stop.stop_requested()) {
                return std::unexpected(std::make_error_code(std::errc::operation_canceled));
            }
            if (passed(deadline)) return std::unexpected(std::make_error_code(std::errc::timed_out));
            // The result of the wait is not used beyond failure: the next try_reap decides whether
            // the child has ended.
            if (::WaitForSingleObject(process.get(), wait_ms(deadline, stop)) == WAIT_FAILED) {
                return std::unexpected(last_error());
            }
        }
    }

    // Errors are ignored; with no stop token and no deadline the wait lasts until the process has
    // ended.
    void kill_and_reap() {
        (void)kill_tree();
        (void)wait_until({}, std::nullopt);
    }
};

namespace {

// The child's output and error handles; the caller keeps ownership and closes them once spawn has
// returned.
struct ChildStdio {
    HANDLE out = nullptr;  // inheritable
    HANDLE err = nullptr;  // inheritable; may be the same handle as `out`
};

// Checks the program and arguments, builds the command line and environment, starts the child
// suspended with only its standard handles inherited, puts it in a job and then lets it run.
std::expected<std::unique_ptr<ChildProcess::State>, std::error_code> spawn(const ProcessOptions& options,
                                                                          ChildStdio stdio) {
    const std::wstring& program = options.program.native();
    // A quote cannot appear inside the quoted program name, and batch files are refused as noted
    // above.
    if (program.empty() || program.find(L'"') != std::wstring::npos || is_batch_file(options.program)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }

    // The program's own name is read back without escapes, so it is only quoted.
    std::wstring command_line = L"\"" + program + L"\"";
    // Each argument is widened and appended after a space through win32::append_quoted; a NUL
    // could not be carried in the command line, so it is refused.
    for (const auto& arg : options.args) {
        auto wide = widen(arg);
        if (!wide || wide->find(L'\0') != std::wstring::npos) {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        command_line += L' ';
        append_quoted(command_line, *wide);
    }

    std::wstring env_block;
    // With no extra variables the child gets a null environment and so inherits the launcher's
    // own.
    if (!options.env.empty()) {
        auto block = environment_block(options.env);
        if (!block) return std::unexpected(block.error());
        env_block = std::move(*block);
    }

    // The child's standard input is the launcher's own, when it has one.
    Handle input;
    // The copy is made inheritable; it is closed when spawn returns, after the child has received
    // its own.
    if (HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE); own != nullptr && own != INVALID_HANDLE_VALUE) {
        HANDLE dup = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE,
                              DUPLICATE_SAME_ACCESS)) {
            input.reset(dup);
        }
    }

    // Only the child's own standard handles are inherited, never whatever other
    // inheritable handles the launcher holds at this moment.
    std::vector<HANDLE> inherited;
    // Each handle is listed once, since out and err may be the same handle.
    for (HANDLE h : {input.get(), stdio.out, stdio.err}) {
        if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) {
            inherited.push_back(h);
        }
    }
    // This first call only reports the size the list needs; its failure is expected.
    SIZE_T attr_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buffer(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
    if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return std::unexpected(last_error());
    // Deletes the attribute list on every return after it was initialised.
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrGuard() { ::DeleteProcThreadAttributeList(list); }
    } attr_guard{attrs};
    // With nothing to inherit, no handle list is set and CreateProcessW gets FALSE for
    // inheritance.
    if (!inherited.empty() &&
        !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        return std::unexpected(last_error());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = stdio.out;
    startup.StartupInfo.hStdError = stdio.err;
    startup.lpAttributeList = attrs;

    // CREATE_SUSPENDED holds the child until it is in its job; CREATE_UNICODE_ENVIRONMENT matches
    // the wide block.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    if (options.no_window) flags |= CREATE_NO_WINDOW;

    PROCESS_INFORMATION info{};
    // The application name is given, so the system neither searches for the program
    // nor reads it out of the command line.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                          flags, env_block.empty() ? nullptr : env_block.data(),
                          options.working_dir ? options.working_dir->c_str() : nullptr, &startup.StartupInfo,
                          &info)) {
        return std::unexpected(last_error());
    }
    auto state = std::make_unique<ChildProcess::State>();
    state->process.reset(info.hProcess);
    state->pid = info.dwProcessId;
    // The thread handle is needed only to resume the child and is closed when spawn returns; the
    // process handle stays with the state.
    Handle thread(info.hThread);
    // The child joins its job before it runs a single instruction, so that nothing it
    // starts escapes kill().
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    // When the job cannot be made or joined, state->job stays empty and kill_tree falls back to
    // terminating the process alone.
    if (job && ::AssignProcessToJobObject(job.get(), info.hProcess)) state->job = std::move(job);
    // A child that could not be resumed would stay suspended, so it is terminated and waited for
    // before the error is returned.
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const std::error_code ec = last_error();
        ::TerminateProcess(info.hProcess, 1);
        ::WaitForSingleObject(info.hProcess, INFINITE);
        return std::unexpected(ec);
    }
    return state;
}

// Security attributes that make a created handle inheritable by a child.
SECURITY_ATTRIBUTES inheritable() {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    return sa;
}

// discard gives the NUL device; any other mode writes to output_file, created or truncated. Both
// handles are inheritable.
std::expected<Handle, std::error_code> open_output(const ProcessOptions& options) {
    SECURITY_ATTRIBUTES sa = inheritable();
    if (options.output == OutputMode::discard) {
        Handle nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!nul) return std::unexpected(last_error());
        return nul;
    }
    if (options.output_file.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // Shared for reading, writing and deleting, so that the file can be read while
    // the child runs.
    Handle file(::CreateFileW(options.output_file.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(last_error());
    return file;
}

// One end of an output pipe that the launcher reads with overlapped I/O, so that a
// single thread can wait for both pipes, the child's exit and the stop event.
class PipeReader {
public:
    // into_ is a reference to the caller's string, which must outlive the reader. The destructor
    // cancels a pending read, so the system does not write into buffer_ or overlapped_ after they
    // are gone.
    PipeReader(std::string& into) : into_(into) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { cancel(); }

    // Makes the pipe; `child_end` gets the inheritable write end.
    std::error_code open(Handle& child_end) {
        // The name joins the process id, a per-process counter and the tick count.
        // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail rather than join an existing pipe of
        // the same name.
        static std::atomic<unsigned long> counter{0};
        const std::wstring name = L"\\\\.\\pipe\\almaroq-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(counter.fetch_add(1)) + L"-" +
                                  std::to_wstring(::GetTickCount64());
        // One inbound instance with 64 KiB buffers, refusing remote clients; overlapped so reads
        // can be waited on with the other handles.
        pipe_.reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                                         FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       1, 65536, 65536, 0, nullptr));
        if (!pipe_) return last_error();
        SECURITY_ATTRIBUTES sa = inheritable();
        // The write end is opened by name with no sharing and made inheritable; it becomes the
        // child's output.
        child_end.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (!child_end) return last_error();
        // A manual-reset event, not set at first; each overlapped ReadFile resets it when it
        // begins.
        event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event_) return last_error();
        return {};
    }

    bool done() const noexcept { return eof_; }
    HANDLE event() const noexcept { return event_.get(); }

    // Reads until a read is left pending or the pipe has ended.
    std::error_code start() {
        // A read that completes at once is appended and the next begins; a pending one returns and
        // waits for the event. A broken pipe means every write end is closed, which is the end of
        // the output.
        while (!eof_) {
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = event_.get();
            DWORD got = 0;
            if (::ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, &overlapped_)) {
                into_.append(buffer_.data(), got);
                continue;
            }
            const DWORD err = ::GetLastError();
            if (err == ERROR_IO_PENDING) {
                pending_ = true;
                return {};
            }
            if (err == ERROR_BROKEN_PIPE) {
                eof_ = true;
                return {};
            }
            return win_error(err);
        }
        return {};
    }

    // Takes the result of the pending read once its event is set, then reads on.
    std::error_code complete() {
        // Without a pending read there is nothing to take. The event is already set here, so
        // GetOverlappedResult is asked not to wait.
        if (!pending_) return {};
        pending_ = false;
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_BROKEN_PIPE) {
                eof_ = true;
                return {};
            }
            return win_error(err);
        }
        into_.append(buffer_.data(), got);
        return start();
    }

    // CancelIoEx asks the pending read to stop, and the waiting GetOverlappedResult makes sure it
    // has finished before buffer_ can be reused or freed.
    void cancel() noexcept {
        if (!pending_) return;
        ::CancelIoEx(pipe_.get(), &overlapped_);
        DWORD got = 0;
        ::GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
        pending_ = false;
    }

private:
    std::string& into_;
    Handle pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    // 64 KiB per reader, held inside the object; run_process keeps two of them as locals.
    std::array<char, 65536> buffer_{};
    bool pending_ = false;
    bool eof_ = false;
};

}  // namespace

// Defined here, where State is complete, since the unique_ptr to it needs the full type to move
// and destroy.
ChildProcess::ChildProcess(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

// Captured output is only for run_process, so capture is refused. The output handle serves as both
// the child's output and error and is closed on return, once the child holds its inherited copy.
std::expected<ChildProcess, std::error_code> ChildProcess::start(const ProcessOptions& options) {
    if (options.output == OutputMode::capture) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    auto output = open_output(options);
    if (!output) return std::unexpected(output.error());
    auto state = spawn(options, ChildStdio{output->get(), output->get()});
    if (!state) return std::unexpected(state.error());
    return ChildProcess(std::move(*state));
}

// -1 for a moved-from object, which has no state.
std::int64_t ChildProcess::id() const noexcept { return state_ ? static_cast<std::int64_t>(state_->pid) : -1; }

// A moved-from object has no child to wait for: invalid_argument.
std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return state_->try_reap();
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait(std::stop_token stop,
                                                              std::optional<std::chrono::milliseconds> timeout) {
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return state_->wait_until(stop, deadline_after(timeout));
}

std::error_code ChildProcess::kill() {
    if (!state_) return std::make_error_code(std::errc::invalid_argument);
    return state_->kill_tree();
}

// Runs a child with both outputs piped, reading them and watching its exit from one thread until
// both pipes have ended and the child has exited, or until stop or the deadline gives up.
std::expected<ProcessOutput, std::error_code> run_process(const ProcessOptions& options, RunLimits limits) {
    const auto deadline = deadline_after(limits.timeout);
    const std::stop_token& stop = limits.stop;

    ProcessOutput result;
    PipeReader out(result.out);
    PipeReader err(result.err);
    std::unique_ptr<ChildProcess::State> child;
    {
        Handle out_child;
        Handle err_child;
        if (auto ec = out.open(out_child)) return std::unexpected(ec);
        if (auto ec = err.open(err_child)) return std::unexpected(ec);
        auto spawned = spawn(options, ChildStdio{out_child.get(), err_child.get()});
        // The write ends close here, so that only the child holds them.
        if (!spawned) return std::unexpected(spawned.error());
        child = std::move(*spawned);
    }

    // Giving up kills the child's tree and waits for it, then cancels the pending reads, so no
    // read is left running into buffers that are about to be destroyed.
    auto give_up = [&](std::error_code ec) -> std::expected<ProcessOutput, std::error_code> {
        child->kill_and_reap();
        out.cancel();
        err.cancel();
        return std::unexpected(ec);
    };

    // The first reads start only after the child exists and the launcher has closed its write
    // ends.
    if (auto ec = out.start()) return give_up(ec);
    if (auto ec = err.start()) return give_up(ec);
    for (;;) {
        // Reaped only until a status is recorded; after that the process handle is no longer
        // waited on.
        if (!child->status) {
            auto reaped = child->try_reap();
            if (!reaped) return give_up(reaped.error());
        }
        // A pipe ends only when every process holding its write end has closed it, so output and
        // exit are both awaited.
        if (out.done() && err.done() && child->status) break;
        if (stop.stop_requested()) return give_up(std::make_error_code(std::errc::operation_canceled));
        if (passed(deadline)) return give_up(std::make_error_code(std::errc::timed_out));

        // Only unfinished sources are waited on, in the order out, err, process, so count is
        // between 1 and 3 here.
        std::array<HANDLE, 3> handles{};
        DWORD count = 0;
        if (!out.done()) handles[count++] = out.event();
        if (!err.done()) handles[count++] = err.event();
        if (!child->status) handles[count++] = child->process.get();
        const DWORD r = ::WaitForMultipleObjects(count, handles.data(), FALSE, wait_ms(deadline, stop));
        if (r == WAIT_FAILED) return give_up(last_error());
        // A timeout only leads back to the stop and deadline checks.
        if (r == WAIT_TIMEOUT) continue;
        // The index is that of the lowest signalled handle. The process handle needs nothing here:
        // the next try_reap records the exit.
        const HANDLE signalled = handles[r - WAIT_OBJECT_0];
        if (signalled == out.event()) {
            if (auto ec = out.complete()) return give_up(ec);
        } else if (signalled == err.event()) {
            if (auto ec = err.complete()) return give_up(ec);
        }
    }
    // The loop breaks only with a recorded status, so this dereference always holds a value.
    result.status = *child->status;
    return result;
}

// Finds a program file the way the command line would, with PATHEXT extensions and PATH
// directories, but never in the current directory for a bare name.
std::optional<std::filesystem::path> find_executable(const std::filesystem::path& name) {
    if (name.empty()) return std::nullopt;
    auto is_file = [](const std::filesystem::path& candidate) {
        const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    auto split = [](std::wstring_view text) {
        std::vector<std::wstring> parts;
        while (true) {
            const auto semicolon = text.find(L';');
            std::wstring part(text.substr(0, semicolon));
            // An entry wrapped in quotes loses them: "\"C:\Tools\"" gives C:\Tools. Empty entries,
            // as from ";;", are dropped.
            if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"') part = part.substr(1, part.size() - 2);
            if (!part.empty()) parts.push_back(std::move(part));
            if (semicolon == std::wstring_view::npos) break;
            text.remove_prefix(semicolon + 1);
        }
        return parts;
    };

    // ".COM;.EXE;.BAT" gives three extensions tried in that order; with no PATHEXT the name is
    // tried only as given.
    const std::vector<std::wstring> extensions = split(environment_variable(L"PATHEXT").value_or(L""));
    const std::wstring own_ext = name.extension().wstring();
    // "java.exe" with .EXE listed is tried as is; "java" becomes java.COM, java.EXE and so on, the
    // first existing file winning. An unlisted extension such as "app.v2" also gets each listed
    // one appended.
    const bool has_listed_ext =
        !own_ext.empty() && std::any_of(extensions.begin(), extensions.end(),
                                        [&](const std::wstring& ext) { return equal_ignoring_case(ext, own_ext); });
    auto resolve = [&](const std::filesystem::path& base) -> std::optional<std::filesystem::path> {
        if (extensions.empty() || has_listed_ext) {
            if (is_file(base)) return base;
            return std::nullopt;
        }
        for (const auto& ext : extensions) {
            std::filesystem::path candidate = base;
            candidate += ext;
            if (is_file(candidate)) return candidate;
        }
        return std::nullopt;
    };

    // A name with a folder part, such as "bin\java", is looked for only there, a relative one from
    // the current directory, and PATH is not searched.
    if (name.has_parent_path()) {
        std::error_code ec;
        const auto base = name.is_absolute() ? name : std::filesystem::absolute(name, ec);
        if (ec) return std::nullopt;
        return resolve(base);
    }
    const auto path = environment_variable(L"PATH");
    if (!path) return std::nullopt;
    for (const auto& dir : split(*path)) {
        // A relative entry would resolve from the current directory.
        const std::filesystem::path base(dir);
        // Relative PATH entries are skipped, so the current directory is never searched through
        // PATH.
        if (!base.is_absolute()) continue;
        if (auto found = resolve(base / name)) return found;
    }
    return std::nullopt;
}

}  // namespace platform
