// A small child program for process tests on systems without a POSIX shell. It runs its
// arguments as steps, in order:
//   out TEXT | err TEXT   write TEXT to standard output or error
//   sleep MS              wait MS milliseconds
//   args                  write every remaining argument as [arg] and stop
//   wide-args             the same, each argument read from the wide command line and
//                         written as UTF-8 on Windows (where the narrow ones are in the
//                         ANSI code page); the same as args elsewhere
//   cwd                   write the working directory
//   env NAME              write the variable's value, or <unset>
//   touch PATH            create an empty file
//   exit N                end with exit code N
//   cat-out FILE | cat-err FILE   copy FILE's bytes to standard output or error
//   spawn FILE N STEP...  start this program again with the next N arguments as its
//                         steps, without waiting for it, and write its process id to
//                         FILE (whole, once it appears)
// Copied under another name (a stand-in for a tool such as java.exe), it ignores its
// arguments and takes its steps from the file <its own path>.steps, one word a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <iterator>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <spawn.h>
#include <unistd.h>
#endif

namespace {

void copy_file_to(const char* path, std::FILE* stream) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

#ifdef _WIN32
std::string utf8_of(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}
#endif

// Starts this program with `steps` as its arguments; the new process inherits the
// caller's job or process group, as anything a game starts would. Gives its id, or -1.
long long spawn_self(const std::vector<std::string>& steps) {
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // Each step is quoted whole; the steps the tests give hold no quotes and end in no backslash.
    std::wstring command_line = L"\"" + self + L"\"";
    for (const auto& step : steps) command_line += L" \"" + std::filesystem::path(step).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info)) {
        return -1;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return static_cast<long long>(info.dwProcessId);
#else
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> texts{self};
    texts.insert(texts.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes as given: no line ends turned into CR LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> from_file;
    std::vector<char*> stepped;
    const std::filesystem::path self(argv[0]);
    if (self.stem() != "almaroq_test_child") {
        std::filesystem::path steps_file = self;
        if (!steps_file.has_extension()) steps_file += ".exe";
        steps_file += ".steps";
        std::ifstream in(steps_file);
        for (std::string line; std::getline(in, line);) from_file.push_back(line);
        stepped.push_back(argv[0]);
        for (auto& line : from_file) stepped.push_back(line.data());
        argc = static_cast<int>(stepped.size());
        argv = stepped.data();
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (step == "args") {
            for (int j = i + 1; j < argc; ++j) std::printf("[%s]", argv[j]);
            break;
        }
        if (step == "wide-args") {
#ifdef _WIN32
            int count = 0;
            wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
            for (int j = i + 1; wide != nullptr && j < count; ++j)
                std::printf("[%s]", utf8_of(wide[j]).c_str());
            if (wide != nullptr) ::LocalFree(wide);
#else
            for (int j = i + 1; j < argc; ++j) std::printf("[%s]", argv[j]);
#endif
            break;
        }
        if (step == "spawn" && i + 2 < argc) {
            const std::filesystem::path file(argv[i + 1]);
            const int count = std::atoi(argv[i + 2]);
            std::vector<std::string> steps;
            for (int j = 0; j < count && i + 3 + j < argc; ++j) steps.emplace_back(argv[i + 3 + j]);
            i += 2 + static_cast<int>(steps.size());
            const long long pid = spawn_self(steps);
            if (pid < 0) return 101;
            std::filesystem::path partial = file;
            partial += ".part";
            std::ofstream(partial) << pid;
            std::filesystem::rename(partial, file);
            continue;
        }
        if (step == "cwd") {
            const std::u8string dir = std::filesystem::current_path().u8string();
            std::fwrite(dir.data(), 1, dir.size(), stdout);
            continue;
        }
        ++i;
        if (step == "out") {
            std::fputs(value, stdout);
            std::fflush(stdout);
        } else if (step == "err") {
            std::fputs(value, stderr);
            std::fflush(stderr);
        } else if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(value)));
        } else if (step == "env") {
            const char* found = std::getenv(value);
            std::fputs(found != nullptr ? found : "<unset>", stdout);
        } else if (step == "touch") {
            std::ofstream{std::filesystem::path(value)};
        } else if (step == "cat-out") {
            copy_file_to(value, stdout);
        } else if (step == "cat-err") {
            copy_file_to(value, stderr);
        } else if (step == "exit") {
            std::fflush(stdout);
            return std::atoi(value);
        } else {
            std::fprintf(stderr, "unknown step %s\n", argv[i - 1]);
            return 100;
        }
    }
    return 0;
}
