#include "support/fake_game.hpp"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "support/jdk.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The Windows stand-in for java (tests/helpers/fake_java.cpp) reads its "jars" as text:
// the classes each one holds, one a line, and an agent's Premain-Class.
constexpr std::string_view game_jar = "fake.Main\n";
constexpr std::string_view library_jar = "fakelib.Greeter\n";
constexpr std::string_view agent_jar = "Premain-Class: fake.Agent\nfake.Agent\n";

FakeGameJars build_jars() {
    // The key joins the three texts, so it changes whenever any of them does.
    const std::string key = fmt::format("{}{}{}", game_jar, library_jar, agent_jar);
    const fs::path dir = cached_jdk_build("fake_game", key, [](const fs::path& out) {
        write_file(out / "game.jar", game_jar);
        write_file(out / "library.jar", library_jar);
        write_file(out / "agent.jar", agent_jar);
    });
    return FakeGameJars{.game = dir / "game.jar", .library = dir / "library.jar", .agent = dir / "agent.jar"};
}
#else
constexpr std::string_view main_source = R"java(
package fake;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.List;

public class Main {
    public static void main(String[] args) throws Exception {
        Path dir = Paths.get(System.getProperty("user.dir"));
        List<String> lines = Files.readAllLines(dir.resolve("fake_game_mode"), StandardCharsets.UTF_8);
        String[] mode = lines.get(0).trim().split(" ", 2);
        System.out.println("game out");
        System.out.flush();
        System.err.println("game err");
        System.err.flush();
        int code = 0;
        switch (mode[0]) {
            case "sleep": Thread.sleep(Long.MAX_VALUE); break;
            case "await":
                Path release = dir.resolve(mode[1]);
                for (int i = 0; i < 6000 && !Files.exists(release); ++i) Thread.sleep(10);
                if (!Files.exists(release)) System.exit(3);
                break;
            case "exit":
                String[] exit = mode[1].split(" ");
                code = Integer.parseInt(exit[0]);
                if (exit.length > 1) Thread.sleep(Long.parseLong(exit[1]));
                break;
            default: System.exit(8);
        }
        StringBuilder out = new StringBuilder();
        for (String arg : args) put(out, "arg", arg);
        for (String arg : ManagementFactory.getRuntimeMXBean().getInputArguments()) put(out, "jvm", arg);
        put(out, "user.dir", System.getProperty("user.dir"));
        put(out, "java.class.path", System.getProperty("java.class.path"));
        put(out, "java.library.path", System.getProperty("java.library.path"));
        put(out, "agent", System.getProperty("fake.agent.args"));
        put(out, "env", System.getenv("ALMAROQ_FAKE_GAME_MARKER"));
        put(out, "greeting", fakelib.Greeter.greet());
        Path partial = dir.resolve("fake_game_report.tmp");
        Files.write(partial, out.toString().getBytes(StandardCharsets.UTF_8));
        Files.move(partial, dir.resolve("fake_game_report"), StandardCopyOption.ATOMIC_MOVE);
        System.exit(code);
    }

    static void put(StringBuilder out, String key, String value) {
        if (value != null) out.append(key).append('\0').append(value).append('\0');
    }
}
)java";

// Sets fake.agent.args from the agent's option string, or empty when there is none, which Main
// reports under "agent".
constexpr std::string_view agent_source = R"java(
package fake;

public class Agent {
    public static void premain(String args) {
        System.setProperty("fake.agent.args", args == null ? "" : args);
    }
}
)java";

// Main calls this, so the game runs only with library.jar on its class path.
constexpr std::string_view greeter_source = R"java(
package fakelib;

public class Greeter {
    public static String greet() { return "hello from the library"; }
}
)java";

FakeGameJars build_jars() {
    // Keyed on the three sources, so editing any of them gives a different key.
    const std::string key = fmt::format("{}{}{}", main_source, agent_source, greeter_source);
    const fs::path dir = cached_jdk_build("fake_game", key, [](const fs::path& out) {
        write_file(out / "src/fake/Main.java", main_source);
        write_file(out / "src/fake/Agent.java", agent_source);
        write_file(out / "src/fakelib/Greeter.java", greeter_source);
        write_file(out / "agent.mf", "Premain-Class: fake.Agent\n");
        // Paths are relative to `out`, the build directory; the three classes compile together
        // because Main refers to Greeter.
        run_jdk_tool("javac", {"-d", "classes", "src/fake/Main.java", "src/fake/Agent.java", "src/fakelib/Greeter.java"},
                     out);
        // Each jar holds only its own class, so game.jar lacks Greeter, and only agent.jar carries
        // the Premain-Class manifest.
        run_jdk_tool("jar", {"--create", "--file", "game.jar", "-C", "classes", "fake/Main.class"}, out);
        run_jdk_tool("jar", {"--create", "--file", "library.jar", "-C", "classes", "fakelib/Greeter.class"}, out);
        run_jdk_tool("jar", {"--create", "--file", "agent.jar", "--manifest", "agent.mf", "-C", "classes",
                             "fake/Agent.class"},
                     out);
    });
    return FakeGameJars{.game = dir / "game.jar", .library = dir / "library.jar", .agent = dir / "agent.jar"};
}
#endif

}  // namespace

const FakeGameJars& fake_game_jars() {
    // Built on the first call only; initialisation of a static local is thread-safe.
    static const FakeGameJars jars = build_jars();
    return jars;
}

void write_fake_game_mode(const fs::path& instance_dir, std::string_view mode) {
    write_file(instance_dir / "fake_game_mode", fmt::format("{}\n", mode));
}

std::optional<FakeGameReport> read_fake_game_report(const fs::path& instance_dir) {
    const fs::path path = instance_dir / "fake_game_report";
    std::error_code ec;
    // The error_code overload keeps a missing path from throwing: no file means the game has not
    // reported.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::string text = read_file(path);
    FakeGameReport report;
    std::size_t pos = 0;
    // Pairs are key, NUL, value, NUL: "arg\0--username\0" gives key "arg" and value "--username",
    // and pos moves past the second NUL.
    while (pos < text.size()) {
        const std::size_t key_end = text.find('\0', pos);
        const std::size_t value_end = key_end == std::string::npos ? key_end : text.find('\0', key_end + 1);
        // A missing key NUL makes value_end npos as well, so a missing NUL in either place throws.
        if (value_end == std::string::npos) throw std::runtime_error("fake game: a cut report");
        const std::string key = text.substr(pos, key_end - pos);
        std::string value = text.substr(key_end + 1, value_end - key_end - 1);
        pos = value_end + 1;
        // arg and jvm collect every value in order, other known keys keep the last value, and
        // unknown keys are skipped; a key the game left out because its value was null leaves that
        // field at its default.
        if (key == "arg") report.args.push_back(std::move(value));
        else if (key == "jvm") report.jvm_args.push_back(std::move(value));
        else if (key == "user.dir") report.user_dir = std::move(value);
        else if (key == "java.class.path") report.class_path = std::move(value);
        else if (key == "java.library.path") report.library_path = std::move(value);
        else if (key == "agent") report.agent_args = std::move(value);
        else if (key == "env") report.env_marker = std::move(value);
        else if (key == "greeting") report.greeting = std::move(value);
    }
    return report;
}

}  // namespace test_support
