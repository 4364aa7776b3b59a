// A stand-in for `java` on Windows, where the tests have no JDK to run (Debian ships
// none for Windows): it answers the launcher's version probe, and started as the game it does what
// the Java fake game of tests/support/fake_game.cpp does, with the same report.
//
//   java -version                 prints a JDK 17 version banner on standard error
//   java [options] MAIN [args]    runs MAIN, which must be named by a "jar" of the class
//                                 path (-cp, -classpath, --class-path)
//
// Its "jars" are text files, one class name a line; an agent jar holds the line
// "Premain-Class: NAME". As a JVM would, it refuses an agent jar that is missing and a
// main class that no class path entry holds, and the game fails when the library class
// it calls is not on the class path.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <io.h>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view version_banner =
    "openjdk version \"17.0.9\" 2023-10-17\n"
    "OpenJDK Runtime Environment (build 17.0.9+9)\n"
    "OpenJDK 64-Bit Server VM (build 17.0.9+9, mixed mode, sharing)\n";
constexpr std::string_view main_class = "fake.Main";
constexpr std::string_view library_class = "fakelib.Greeter";
constexpr std::string_view agent_class = "fake.Agent";
constexpr const wchar_t* marker_variable = L"ALMAROQ_FAKE_GAME_MARKER";
constexpr char path_separator = ';';

std::string text_of(const std::u8string& text) { return std::string(text.begin(), text.end()); }
fs::path path_of(std::string_view utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

void put_text(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The class path entries that are files naming `name`.
bool on_class_path(std::string_view class_path, std::string_view name) {
    std::size_t start = 0;
    while (start <= class_path.size()) {
        const std::size_t end = std::min(class_path.find(path_separator, start), class_path.size());
        const std::string_view entry = class_path.substr(start, end - start);
        if (!entry.empty()) {
            for (const auto& line : lines_of(path_of(entry))) {
                if (line == name) return true;
            }
        }
        start = end + 1;
    }
    return false;
}

struct Command {
    std::vector<std::string> jvm;  // what a JVM reports as its input arguments
    std::string class_path;
    std::optional<std::string> library_path;
    std::vector<std::string> agents;  // -javaagent: values
    std::optional<std::string> main;
    std::vector<std::string> args;
    bool version = false;
};

Command parse(const std::vector<std::string>& argv) {
    Command command;
    std::size_t i = 0;
    for (; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (!arg.starts_with('-')) break;
        if (arg == "-version") {
            command.version = true;
        } else if ((arg == "-cp" || arg == "-classpath" || arg == "--class-path") && i + 1 < argv.size()) {
            command.class_path = argv[++i];
        } else {
            if (arg.starts_with("-javaagent:")) command.agents.push_back(arg.substr(11));
            if (arg.starts_with("-Djava.library.path=")) command.library_path = arg.substr(20);
            command.jvm.push_back(arg);
        }
    }
    if (i < argv.size()) command.main = argv[i++];
    command.args.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
    return command;
}

void put(std::string& report, std::string_view key, std::string_view value) {
    report.append(key).push_back('\0');
    report.append(value).push_back('\0');
}

// What fake.Main does, in the working directory the launcher gave it.
int run_game(const Command& command, const std::optional<std::string>& agent_args) {
    const fs::path dir = fs::current_path();
    const auto mode_lines = lines_of(dir / "fake_game_mode");
    const std::string mode = mode_lines.empty() ? std::string() : mode_lines.front();
    const std::string word = mode.substr(0, mode.find(' '));
    const std::string value = mode.find(' ') == std::string::npos ? std::string() : mode.substr(mode.find(' ') + 1);
    put_text(stdout, "game out\n");
    put_text(stderr, "game err\n");
    int code = 0;
    if (word == "sleep") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (word == "await") {
        const fs::path release = dir / path_of(value);
        std::error_code ec;
        for (int i = 0; i < 6000 && !fs::exists(release, ec); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!fs::exists(release, ec)) return 3;
    } else if (word == "exit") {
        // "exit CODE [MILLISECONDS]": the code, after running that long.
        code = std::atoi(value.c_str());
        if (const auto space = value.find(' '); space != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(value.c_str() + space + 1)));
        }
    } else {
        return 8;
    }
    // The game calls the library class: without it on the class path it fails as a JVM does.
    if (!on_class_path(command.class_path, library_class)) {
        put_text(stderr, "Exception in thread \"main\" java.lang.NoClassDefFoundError: fakelib/Greeter\n");
        return 1;
    }
    std::string report;
    for (const auto& arg : command.args) put(report, "arg", arg);
    for (const auto& arg : command.jvm) put(report, "jvm", arg);
    put(report, "user.dir", text_of(dir.u8string()));
    put(report, "java.class.path", command.class_path);
    put(report, "java.library.path", command.library_path.value_or(""));
    if (agent_args) put(report, "agent", *agent_args);
    if (const wchar_t* marker = ::_wgetenv(marker_variable)) put(report, "env", text_of(fs::path(marker).u8string()));
    put(report, "greeting", "hello from the library");
    const fs::path partial = dir / "fake_game_report.tmp";
    {
        std::ofstream out(partial, std::ios::binary);
        out << report;
    }
    fs::rename(partial, dir / "fake_game_report");
    return code;
}

int run(const std::vector<std::string>& argv) {
    const Command command = parse(argv);
    if (command.version) {
        put_text(stderr, version_banner);
        return 0;
    }
    // Agents load before the main class; this stand-in knows only fake.Agent, whose
    // premain keeps what it was given.
    std::optional<std::string> agent_args;
    for (const auto& agent : command.agents) {
        const std::size_t equals = agent.find('=');
        const std::string jar = agent.substr(0, equals);
        const auto lines = lines_of(path_of(jar));
        std::error_code ec;
        if (!fs::is_regular_file(path_of(jar), ec)) {
            put_text(stderr, "Error opening zip file or JAR manifest missing : " + jar + "\n");
            return 1;
        }
        for (const auto& line : lines) {
            if (line == "Premain-Class: " + std::string(agent_class)) {
                agent_args = equals == std::string::npos ? std::string() : agent.substr(equals + 1);
            }
        }
    }
    if (!command.main) {
        put_text(stderr, "Usage: java [options] <mainclass> [args...]\n");
        return 1;
    }
    if (*command.main != main_class || !on_class_path(command.class_path, main_class)) {
        put_text(stderr, "Error: Could not find or load main class " + *command.main + "\n");
        return 1;
    }
    return run_game(command, agent_args);
}

}  // namespace

// Wide arguments, so that paths in any script survive; UTF-8 inside.
int wmain(int argc, wchar_t** argv) {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(text_of(fs::path(argv[i]).u8string()));
    return run(args);
}
