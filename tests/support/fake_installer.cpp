/*
 * Builds the jar of a small Java installer from the source held below, and finds the JDK that
 * compiles and runs it. test_jdk resolves javac on PATH to its real directory and asks the java
 * beside it for its major version. fake_installer_jar compiles the source with that JDK's javac
 * and jar in a temporary directory, then caches the jar beside the test executable under a name
 * made from that major version and a hash of the source. Both results are function-local statics
 * built at the first call, and setup problems throw std::runtime_error. write_installer_mode
 * writes the two-line file the Java program reads from its working directory.
 */
#include "support/fake_installer.hpp"

#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "shared/java.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// The installer reads its mode and version id from the mode file in its working directory and
// appends its arguments to the run log. It exits 9 unless launcher_profiles.json holds exactly the
// empty seed, then acts on the mode. The hash of this text names the cached jar, so any edit here
// leads to a fresh build.
constexpr std::string_view installer_source = R"java(
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.*;

public class FakeInstaller {
    public static void main(String[] args) throws Exception {
        Path dir = Paths.get("").toAbsolutePath();
        List<String> lines = Files.readAllLines(dir.resolve("fake_installer_mode"), StandardCharsets.UTF_8);
        String mode = lines.get(0).trim();
        String id = lines.size() > 1 ? lines.get(1).trim() : "1.20.1-forge-47.1.0";
        Files.write(dir.resolve("installer_runs.log"), (String.join(" ", args) + "\n").getBytes(StandardCharsets.UTF_8),
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        boolean client = Arrays.asList(args).contains("--installClient");
        String seed = new String(Files.readAllBytes(dir.resolve("launcher_profiles.json")), StandardCharsets.UTF_8);
        if (!seed.equals("{\"profiles\":{}}")) {
            System.err.print("unexpected launcher profiles: " + seed);
            System.exit(9);
        }
        switch (mode) {
            case "ok": install(dir, id); break;
            case "old": if (client) reject(); install(dir, id); break;
            case "old_fail":
                if (client) reject();
                System.err.print("still broken");
                System.exit(2);
                break;
            case "noprofile": break;
            case "fail":
                System.out.print("'installClient' is not a recognized option");
                System.err.print("it went wrong");
                System.exit(3);
                break;
            case "silent_fail": System.exit(4); break;
            case "hang":
                Files.write(dir.resolve("installer.pid.tmp"),
                        Long.toString(ProcessHandle.current().pid()).getBytes(StandardCharsets.UTF_8));
                Files.move(dir.resolve("installer.pid.tmp"), dir.resolve("installer.pid"), StandardCopyOption.ATOMIC_MOVE);
                Thread.sleep(Long.MAX_VALUE);
                break;
            case "slow": Thread.sleep(300); install(dir, id); break;
            default:
                System.err.print("unknown mode " + mode);
                System.exit(8);
        }
    }

    static void reject() {
        System.err.println("Exception in thread \"main\" joptsimple.UnrecognizedOptionException: 'installClient' is not a recognized option");
        System.exit(1);
    }

    static void write(Path path, String text) throws IOException {
        Files.createDirectories(path.getParent());
        Files.write(path, text.getBytes(StandardCharsets.UTF_8));
    }

    static void install(Path dir, String id) throws IOException {
        write(dir.resolve("versions").resolve(id).resolve(id + ".json"),
                "{\n  \"id\": \"" + id + "\",\n  \"inheritsFrom\": \"1.20.1\",\n"
                + "  \"releaseTime\": \"2023-06-01T00:00:00+00:00\",\n"
                + "  \"mainClass\": \"cpw.mods.bootstraplauncher.BootstrapLauncher\",\n"
                + "  \"libraries\": [{\"name\": \"net.minecraftforge:forge:1.20.1-47.1.0:universal\"}]\n}\n");
        Path libs = dir.resolve("libraries");
        write(libs.resolve("net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-universal.jar"), "universal jar");
        write(libs.resolve("org/example/lib/1.0/lib-1.0.jar"), "lib jar");
        write(libs.resolve("org/example/lib/1.0/lib-1.0.JAR"), "capital jar");
        write(libs.resolve("org/example/lib/1.0/notes.txt"), "notes");
        write(libs.resolve("org/example/.jar"), "only a dot jar");
        write(libs.resolve("org/example/folder.jar/inner.txt"), "inside a folder named like a jar");
        write(dir.resolve("launcher_profiles.json"),
                "{\"profiles\":{\"forge\":{\"name\":\"forge\",\"lastVersionId\":\"" + id + "\",\"icon\":\"x\"}},"
                + "\"settings\":{\"keepLauncherOpen\":true}}");
    }
}
)java";

// Every setup problem ends here with a common prefix, so a test stops with a message naming the
// fake installer instead of running against a half-built tool.
[[noreturn]] void setup_failure(const std::string& what) { throw std::runtime_error("fake installer: " + what); }

// Runs a JDK tool in `dir` with a five-minute limit. It throws when the tool cannot start or exits
// unsuccessfully, and puts the tool's standard output and error into the message so that a compile
// error shows in the test failure.
void run_tool(const fs::path& program, std::vector<std::string> args, const fs::path& dir) {
    platform::ProcessOptions options;
    options.program = program;
    options.args = std::move(args);
    options.working_dir = dir;
    auto output = platform::run_process(options, platform::RunLimits{.timeout = std::chrono::minutes(5), .stop = {}});
    if (!output) setup_failure(fmt::format("{} did not start: {}", program.string(), output.error().message()));
    if (!output->status.success()) setup_failure(fmt::format("{} failed: {}{}", program.string(), output->out, output->err));
}

// javac is resolved through symlinks with canonical, so `bin` is the JDK's real bin directory,
// where java and jar sit beside javac.
TestJdk find_jdk() {
    const auto javac = platform::find_executable("javac");
    if (!javac) setup_failure("javac is not on PATH (openjdk-17-jdk-headless)");
    std::error_code ec;
    const fs::path bin = fs::canonical(*javac, ec).parent_path();
    if (ec) setup_failure("javac cannot be resolved");
    TestJdk jdk;
    jdk.java = bin / "java";
    const auto probed = shared::java::read_java_version(jdk.java);
    if (!probed) setup_failure("the JDK's java reports no version");
    std::string_view version = probed->version;
    // Old-style versions lose their "1." prefix, and only the leading digits are kept: "1.8.0_392"
    // gives "8", and "17.0.9" gives "17".
    if (version.starts_with("1.")) version.remove_prefix(2);
    jdk.major = std::string(version.substr(0, version.find_first_not_of("0123456789")));
    return jdk;
}

// The cache directory sits beside the running executable, found through /proc/self/exe. Where that
// link cannot be read, it falls back to the system temporary directory.
fs::path build_jar() {
    const fs::path bin = test_jdk().java.parent_path();
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path cache = (ec ? fs::temp_directory_path() : exe.parent_path()) / "fake_installer";
    // Keyed by the source and the JDK that compiles it (class files of a newer JDK
    // do not run on an older one).
    const fs::path jar = cache / fmt::format("installer-{}-{:016x}.jar", test_jdk().major,
                                             std::hash<std::string_view>{}(installer_source));
    // A jar already present under the keyed name is reused without a rebuild; the check only asks
    // that it be a regular file.
    if (fs::is_regular_file(jar, ec)) return jar;

    TempDir work;
    write_file(work / "FakeInstaller.java", installer_source);
    // The class is compiled into the working directory and packed with a Main-Class entry, so that
    // java -jar runs it.
    run_tool(bin / "javac", {"-d", ".", "FakeInstaller.java"}, work.path());
    run_tool(bin / "jar", {"--create", "--file", "installer.jar", "--main-class", "FakeInstaller", "FakeInstaller.class"},
             work.path());
    fs::create_directories(cache, ec);
    // Test processes may build it at the same time: each renames its own copy.
    const fs::path partial = cache / fmt::format("installer.{:08x}.tmp", std::random_device{}());
    fs::copy_file(work / "installer.jar", partial, fs::copy_options::overwrite_existing, ec);
    if (ec) setup_failure("the jar cannot be cached: " + ec.message());
    fs::rename(partial, jar, ec);
    if (ec) setup_failure("the jar cannot be cached: " + ec.message());
    return jar;
}

}  // namespace

// The JDK is looked up at the first call, and that call receives any setup failure as an
// exception.
const TestJdk& test_jdk() {
    static const TestJdk jdk = find_jdk();
    return jdk;
}

// Builds or finds the cached jar at the first call. This goes through test_jdk, so the JDK lookup
// runs first.
const fs::path& fake_installer_jar() {
    static const fs::path jar = build_jar();
    return jar;
}

// The mode goes on the first line and the version id on the second, each ended by a newline. The
// Java side trims both lines and uses its own default id only when the second line is missing.
void write_installer_mode(const fs::path& install_dir, std::string_view mode, std::string_view version_id) {
    write_file(install_dir / "fake_installer_mode", fmt::format("{}\n{}\n", mode, version_id));
}

}  // namespace test_support
