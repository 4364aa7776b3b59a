/*
 * Finds the test JDK once per process from the javac on PATH and the java beside it. It runs that
 * JDK's tools as child processes. It caches build products in folders named by name, JDK major
 * version and a hash of a key. Every setup problem throws a runtime_error whose message starts
 * with "test JDK: ". On Windows a fake java answers with major "17", and run_jdk_tool always
 * throws.
 */
#include "support/jdk.hpp"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "shared/java.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void setup_failure(const std::string& what) { throw std::runtime_error("test JDK: " + what); }

TestJdk find_jdk() {
#ifdef _WIN32
    // Debian ships no Windows JDK: the tests' own stand-in answers for java.
    return TestJdk{.java = fs::u8path(ALMAROQ_FAKE_JAVA), .major = "17"};
#else
    const auto javac = platform::find_executable("javac");
    if (!javac) setup_failure("javac is not on PATH (openjdk-17-jdk-headless)");
    std::error_code ec;
    // Resolving links leads from a javac on PATH to the JDK's own bin folder, where java sits.
    const fs::path bin = fs::canonical(*javac, ec).parent_path();
    if (ec) setup_failure("javac cannot be resolved");
    TestJdk jdk;
    jdk.java = bin / "java";
    const auto probed = shared::java::read_java_version(jdk.java);
    if (!probed) setup_failure("the JDK's java reports no version");
    std::string_view version = probed->version;
    // "1.8.0_392" becomes "8", and "17.0.9" becomes "17": the leading digits after any "1."
    // prefix.
    if (version.starts_with("1.")) version.remove_prefix(2);
    jdk.major = std::string(version.substr(0, version.find_first_not_of("0123456789")));
    return jdk;
#endif
}

}  // namespace

const TestJdk& test_jdk() {
    // Initialised on first use by one thread; if find_jdk throws, the next call tries again.
    static const TestJdk jdk = find_jdk();
    return jdk;
}

void run_jdk_tool(std::string_view tool, std::vector<std::string> args, const fs::path& dir) {
#ifdef _WIN32
    setup_failure(fmt::format("{} is a JDK tool, and there is no JDK on Windows", tool));
#endif
    platform::ProcessOptions options;
    // The tool is taken from the same bin folder as java.
    options.program = test_jdk().java.parent_path() / std::string(tool);
    options.args = std::move(args);
    options.working_dir = dir;
    auto output = platform::run_process(options, platform::RunLimits{.timeout = std::chrono::minutes(5), .stop = {}});
    if (!output) setup_failure(fmt::format("{} did not start: {}", tool, output.error().message()));
    if (!output->status.success()) setup_failure(fmt::format("{} failed: {}{}", tool, output->out, output->err));
}

fs::path cached_jdk_build(std::string_view name, std::string_view key,
                          const std::function<void(const fs::path& out)>& build) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Beside the test executable when /proc/self/exe can be read, else in the system's temp
    // folder.
    const fs::path cache = (ec ? fs::temp_directory_path() : exe.parent_path()) / "jdk_builds";
    const fs::path target =
        cache / fmt::format("{}-{}-{:016x}", name, test_jdk().major, std::hash<std::string_view>{}(key));
    // An existing folder is reused as it stands; its contents are not checked.
    if (fs::is_directory(target, ec)) return target;

    // The process id keeps two processes building at once from sharing a half-filled folder.
    const fs::path partial = cache / fmt::format("{}.{}.tmp", name, ::getpid());
    fs::remove_all(partial, ec);
    fs::create_directories(partial, ec);
    if (ec) setup_failure("the build folder cannot be made: " + ec.message());
    build(partial);
    fs::rename(partial, target, ec);
    if (ec) {
        // Another process was first; its copy is as good as this one.
        fs::remove_all(partial, ec);
        // Fails only when the rename failed and no other process left a finished folder either.
        if (!fs::is_directory(target, ec)) setup_failure("the build cannot be cached");
    }
    return target;
}

}  // namespace test_support
