#pragma once
// Sets or removes an environment variable for the life of a scope and puts the
// previous value back afterwards. Not for use while other threads read the
// environment.

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace test_support
