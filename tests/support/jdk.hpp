#pragma once
// The JDK the Java-based tests compile and run their stand-in programs with
// (openjdk-17-jdk-headless), and a cache of what they build with it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct TestJdk {
    std::filesystem::path java;  // the JDK's java executable
    std::string major;           // its major version ("17")
};

// The JDK whose javac is found on PATH.
const TestJdk& test_jdk();

// Runs a tool of the test JDK ("javac", "jar") with `args` in `dir`; a failure
// throws with the tool's output.
void run_jdk_tool(std::string_view tool, std::vector<std::string> args, const std::filesystem::path& dir);

// A folder of build products, made once per build tree and kept beside the test
// executable, named by `name` and keyed by `key` (the sources that go into it) and
// the JDK that compiles them (class files of a newer JDK do not run on an older
// one). `build` fills a fresh folder, which is then renamed into place: test
// processes that build it at the same time each rename their own, and the first
// one stays.
std::filesystem::path cached_jdk_build(std::string_view name, std::string_view key,
                                       const std::function<void(const std::filesystem::path& out)>& build);

}  // namespace test_support
