// A small child program for process tests on systems without a POSIX shell. It runs its
// arguments as steps, in order:
//   out TEXT | err TEXT   write TEXT to standard output or error
//   sleep MS              wait MS milliseconds
//   args                  write every remaining argument as [arg] and stop
//   cwd                   write the working directory
//   env NAME              write the variable's value, or <unset>
//   touch PATH            create an empty file
//   exit N                end with exit code N
//   cat-out FILE | cat-err FILE   copy FILE's bytes to standard output or error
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
#endif

namespace {

void copy_file_to(const char* path, std::FILE* stream) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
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
