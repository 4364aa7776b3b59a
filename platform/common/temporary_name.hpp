#pragma once
// How temporary names are formed and recognised, the same on every platform.

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "platform/random.hpp"

namespace platform::detail {

inline constexpr std::size_t temporary_digits = 16;

// A generator for temporary names, one per thread, seeded once from the system's
// random source: one seeding per name cost more than the rest of creating the
// file. The names need not be secret (the files are created exclusively, so a
// clash only makes the creation try the next name), only spread.
inline std::mt19937_64& temporary_name_generator() {
    thread_local std::mt19937_64 generator = [] {
        std::array<std::uint32_t, 8> seed{};
        if (fill_random(std::as_writable_bytes(std::span(seed)))) {
            std::random_device device;
            for (auto& word : seed) word = device();
        }
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    return generator;
}

// "<target name>.<16 hex digits>.tmp".
inline std::string random_temporary_name(std::string_view target_name) {
    const std::uint64_t value = temporary_name_generator()();
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(target_name);
    name.reserve(target_name.size() + 1 + temporary_digits + 4);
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

// Whether `name` is a temporary name of the first form above, of any target.
inline bool is_random_temporary_name(std::string_view name) {
    constexpr std::size_t tail = 1 + temporary_digits + 4;  // ".<digits>.tmp"
    if (name.size() <= tail || !name.ends_with(".tmp")) return false;
    return is_temporary_name_of(name, name.substr(0, name.size() - tail));
}

// The names of the targets that `name` would be a temporary of, by the rule
// above: at most two ("a.jar.3.tmp" belongs to "a.jar.3" or "a.jar"), empty
// views for none.
inline std::array<std::string_view, 2> temporary_targets(std::string_view name) {
    std::array<std::string_view, 2> out{};
    if (!name.ends_with(".tmp") || name.size() == 4) return out;
    const std::string_view stem = name.substr(0, name.size() - 4);
    out[0] = stem;
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && is_temporary_name_of(name, stem.substr(0, dot))) {
        out[1] = stem.substr(0, dot);
    }
    return out;
}

}  // namespace platform::detail
