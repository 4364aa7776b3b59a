#include "support/fake_installer.hpp"

#include <fmt/format.h>

#include "support/jdk.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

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

fs::path build_jar() {
    return cached_jdk_build("fake_installer", installer_source, [](const fs::path& out) {
        write_file(out / "FakeInstaller.java", installer_source);
        run_jdk_tool("javac", {"-d", ".", "FakeInstaller.java"}, out);
        run_jdk_tool("jar", {"--create", "--file", "installer.jar", "--main-class", "FakeInstaller",
                             "FakeInstaller.class"},
                     out);
    }) / "installer.jar";
}

}  // namespace

const fs::path& fake_installer_jar() {
    static const fs::path jar = build_jar();
    return jar;
}

void write_installer_mode(const fs::path& install_dir, std::string_view mode, std::string_view version_id) {
    write_file(install_dir / "fake_installer_mode", fmt::format("{}\n{}\n", mode, version_id));
}

}  // namespace test_support
