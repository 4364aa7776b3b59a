#pragma once
// How temporary names are formed and recognised, the same on every platform.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace platform::detail {

inline constexpr std::size_t temporary_digits = 16;

// "<target name>.<16 hex digits>.tmp", the digits from the system's random source.
inline std::string random_temporary_name(std::string_view target_name) {
    std::random_device device;
    const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(target_name);
    name += '.';
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(value >> shift) & 0xf];
    name += ".tmp";
    return name;
}

// Whether `name` is a temporary name of the target named `target_name`: the form
// above, or "<target name>.tmp" and "<target name>.<decimal>.tmp" of earlier versions.
inline bool is_temporary_name_of(std::string_view name, std::string_view target_name) {
    if (!name.starts_with(target_name)) return false;
    name.remove_prefix(target_name.size());
    if (name == ".tmp") return true;
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return false;
    const std::string_view middle = name.substr(1, name.size() - 5);
    if (middle.empty()) return false;
    const auto all = [&](auto predicate) {
        for (const char c : middle) {
            if (!predicate(c)) return false;
        }
        return true;
    };
    if (all([](char c) { return c >= '0' && c <= '9'; })) return true;
    return middle.size() == temporary_digits &&
           all([](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace platform::detail
