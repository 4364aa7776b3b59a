/*
 * Linux answers to where Java runtimes live and which package to fetch. There is no registry.
 * Runtimes are looked for as <dir>/bin/<java executable> under a JVM root, and the package
 * platform is built once from the kernel's machine name.
 */
#include <sys/utsname.h>

#include <algorithm>
#include <system_error>

#include "platform/java.hpp"

namespace platform {

// No registry on Linux, so always empty.
std::vector<RegistryJava> registry_java_installations(std::string_view, std::string_view, std::string_view) {
    return {};
}

std::filesystem::path default_jvm_root() { return "/usr/lib/jvm"; }

std::vector<std::filesystem::path> jvm_folder_javas(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec);
    if (ec) return found;
    // An error while stepping ends the scan but keeps what was already found.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const auto java = it->path() / "bin" / std::string(java_executable_name);
        std::error_code file_ec;
        if (std::filesystem::is_regular_file(java, file_ec)) found.push_back(java);
    }
    // Sorted so that the result does not depend on directory order.
    std::sort(found.begin(), found.end());
    return found;
}

const JavaPackagePlatform& java_package_platform() {
    static const JavaPackagePlatform platform = [] {
        std::string arch;
        struct utsname u {};
        if (::uname(&u) == 0) {
            const std::string_view machine(u.machine);
            if (machine == "x86_64" || machine == "amd64") {
                arch = "x64";
            } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
                arch = "x86";
            } else if (machine == "aarch64" || machine == "arm64") {
                arch = "aarch64";
            } else if (machine.starts_with("arm")) {
                arch = "arm";
            } else {
                // Unknown machine names pass through unchanged, for example "riscv64".
                arch = std::string(machine);
            }
        } else {
#if defined(__x86_64__)
            // uname failed: the compile target decides instead.
            arch = "x64";
#elif defined(__aarch64__)
            arch = "aarch64";
#else
            arch = "x86";
#endif
        }
        return JavaPackagePlatform{"linux", arch, {"tar.gz"}};
    }();
    return platform;
}

}  // namespace platform
