#pragma once
// Sets or removes an environment variable for the life of a scope and puts the
// previous value back afterwards. Not for use while other threads read the
// environment.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace test_support {

// The variable that names the user's data folder, which tests point at a folder of
// their own so that no test touches the real one.
#ifdef _WIN32
inline constexpr const char* data_home_variable = "APPDATA";
#else
inline constexpr const char* data_home_variable = "XDG_DATA_HOME";
#endif

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is empty.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
#ifdef _WIN32
        // An empty value removes the variable; the process environment the system reads
        // follows the C runtime's.
        ::_putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
#endif
    }

    std::string name_;
    std::optional<std::string> previous_;
};

// Points the user's data folder at `folder` for the life of a scope. On Linux the
// user's temporary folder lies inside it; on Windows, where the system names the
// temporary folder through %TMP%, that variable follows to "Temp" inside it, so the
// temporary folder is as private to the test as on Linux and fails the same way
// when the data folder is unusable.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::filesystem::path& folder)
        // Narrow text in the code page, which the C runtime's environment takes.
        : data_(data_home_variable, folder.string())
#ifdef _WIN32
        , temp_("TMP", (folder / "Temp").string())
#endif
    {
#ifdef _WIN32
        // Test machinery (death tests among it) writes to the temporary folder too; an
        // unusable data folder is left to fail in the launcher's own calls.
        std::error_code ec;
        std::filesystem::create_directories(folder / "Temp", ec);
#endif
    }

private:
    ScopedEnv data_;
#ifdef _WIN32
    ScopedEnv temp_;
#endif
};

}  // namespace test_support
