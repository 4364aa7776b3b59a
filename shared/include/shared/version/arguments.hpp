#pragma once
// The modern form of a game-version document's command-line arguments: one list
// for the game and one for the Java virtual machine, each entry a plain text or
// texts guarded by rules. Order is kept from reading to writing and to launch.

#include <string>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/version/rules.hpp"

namespace shared::version::version_metadata {

// The text of a guarded argument: `Single` (one text) or `List` (several, in order).
using ArgumentValue = std::variant<std::string, std::vector<std::string>>;
inline constexpr std::size_t ARGUMENT_SINGLE = 0;
inline constexpr std::size_t ARGUMENT_LIST = 1;

struct ComplexArgument {
    ArgumentValue value{};
    std::vector<Rule> rules{};

    bool operator==(const ComplexArgument&) const = default;
};

// One entry of either list: `Plain` (a text, passed always) or `Complex` (passed
// when its rules allow).
using VariableArgument = std::variant<std::string, ComplexArgument>;
inline constexpr std::size_t ARGUMENT_PLAIN = 0;
inline constexpr std::size_t ARGUMENT_COMPLEX = 1;

struct Arguments {
    std::vector<VariableArgument> game{};
    std::vector<VariableArgument> jvm{};

    bool operator==(const Arguments&) const = default;
};

}  // namespace shared::version::version_metadata

template <>
struct shared::json::Untagged<shared::version::version_metadata::ArgumentValue> {
    static constexpr std::string_view name = "ArgumentValue";
};

template <>
struct shared::json::Record<shared::version::version_metadata::ComplexArgument> {
    using T = shared::version::version_metadata::ComplexArgument;
    static constexpr std::string_view name = "ComplexArgument";
    static constexpr auto fields = std::make_tuple(field("value", &T::value), field("rules", &T::rules));
};

template <>
struct shared::json::Untagged<shared::version::version_metadata::VariableArgument> {
    static constexpr std::string_view name = "VariableArgument";
};

template <>
struct shared::json::Record<shared::version::version_metadata::Arguments> {
    using T = shared::version::version_metadata::Arguments;
    static constexpr std::string_view name = "Arguments";
    static constexpr auto fields = std::make_tuple(field("game", &T::game), field("jvm", &T::jvm));
};
