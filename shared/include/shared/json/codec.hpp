#pragma once
// How each C++ type is read from and written to JSON: Codec<T>, with the codecs
// of the built-in types and of the four kinds of description (Record, Enum,
// Untagged, Tagged). See json.hpp for the guide.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "shared/json/error.hpp"
#include "shared/json/source.hpp"
#include "shared/json/value.hpp"
#include "shared/json/writer.hpp"

namespace shared::json {

// The codec of T: `static bool read(Source&, T&)` and `static void write(Writer&, const T&)`.
// Specialise it for a type that none of the descriptions below fits.
template <typename T>
struct Codec;

// Descriptions, specialised per type (see json.hpp).
template <typename T>
struct Record;
template <typename T>
struct Enum;
template <typename T>
struct Untagged;
template <typename T>
struct Tagged;

// One case of an enumeration stored by name.
template <typename E>
struct Case {
    std::string_view name;
    E value;
};

namespace detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

enum class FieldKind : std::uint8_t { required, optional, defaulted };

// No explicit default: the member's value-initialised state.
struct ValueInitialised {};

template <typename T, typename M, FieldKind K, typename D = ValueInitialised>
struct Field {
    using record_type = T;
    using member_type = M;
    static constexpr FieldKind kind = K;

    std::string_view key;
    M T::*member;
    D default_value{};
};

}  // namespace detail

// A field read from and written under `key`. A std::optional member may be absent
// or null (absent is written as null); any other member is required.
template <typename T, typename M>
constexpr auto field(std::string_view key, M T::*member) {
    constexpr auto kind = detail::is_optional<M>::value ? detail::FieldKind::optional : detail::FieldKind::required;
    return detail::Field<T, M, kind>{key, member};
}

// A field that takes the member's value-initialised state (empty list, false, ...)
// when its key is absent, or when the array form ends before it. null is not
// absence: it is read by the member's own codec.
template <typename T, typename M>
constexpr auto defaulted(std::string_view key, M T::*member) {
    return detail::Field<T, M, detail::FieldKind::defaulted>{key, member};
}

// The same with an explicit default.
template <typename T, typename M, typename D>
constexpr auto defaulted(std::string_view key, M T::*member, D default_value) {
    return detail::Field<T, M, detail::FieldKind::defaulted, D>{key, member, default_value};
}

template <typename T>
concept RecordType = requires {
    { Record<T>::name } -> std::convertible_to<std::string_view>;
    Record<T>::fields;
};

template <typename T>
concept EnumType = requires { Enum<T>::cases; };

template <typename T>
concept UntaggedType = requires {
    { Untagged<T>::name } -> std::convertible_to<std::string_view>;
};

template <typename T>
concept TaggedType = requires {
    { Tagged<T>::name } -> std::convertible_to<std::string_view>;
    { Tagged<T>::tag_key } -> std::convertible_to<std::string_view>;
    Tagged<T>::tags;
};

template <typename U>
bool SeqAccess::next_element(U& out, bool& has) {
    if (!next(has)) return false;
    return !has || Codec<U>::read(element(), out);
}

template <typename U>
bool MapAccess::read_value(U& out) {
    return value() && Codec<U>::read(source(), out);
}

namespace detail {

template <typename T>
using fields_of = std::remove_cvref_t<decltype(Record<T>::fields)>;

template <typename T>
inline constexpr std::size_t field_count = std::tuple_size_v<fields_of<T>>;

// "struct <name> with <n> element(s)"
std::string struct_with_elements(std::string_view name, std::size_t count);

template <typename T, std::size_t I>
void apply_absent(T& out) {
    const auto& f = std::get<I>(Record<T>::fields);
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::member_type;
    if constexpr (F::kind == FieldKind::optional) {
        (out.*(f.member)).reset();
    } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.default_value)>, ValueInitialised>) {
        out.*(f.member) = M{};
    } else {
        out.*(f.member) = M(f.default_value);
    }
}

template <typename T, std::size_t I>
bool read_field(MapAccess& map, T& out, bool& seen) {
    const auto& f = std::get<I>(Record<T>::fields);
    // A repeated key fails even when its first value was null.
    if (seen) return map.source().fail_duplicate_field(f.key);
    seen = true;
    if (map.read_value(out.*(f.member))) return true;
    if (ReadFailure& failure = map.source().failure(); failure.field.empty()) failure.field = f.key;
    return false;
}

template <typename T, std::size_t I>
bool finish_field(Source& src, T& out, bool seen) {
    if (seen) return true;
    const auto& f = std::get<I>(Record<T>::fields);
    if constexpr (std::remove_cvref_t<decltype(f)>::kind == FieldKind::required) {
        return src.fail_missing_field(f.key);
    } else {
        apply_absent<T, I>(out);
        return true;
    }
}

template <typename T>
bool read_record_map(MapAccess& map, T& out) {
    constexpr std::size_t n = field_count<T>;
    std::array<bool, n> seen{};
    for (;;) {
        std::string_view key;
        bool has = false;
        if (!map.next_key(key, has)) return false;
        if (!has) break;
        bool matched = false;
        bool ok = true;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((key == std::get<I>(Record<T>::fields).key &&
                    (matched = true, ok = read_field<T, I>(map, out, seen[I]), true)) ||
                   ...);
        }(std::make_index_sequence<n>{});
        if (!ok) return false;
        // A key the record does not define is skipped with its value.
        if (!matched && !map.skip_value()) return false;
    }
    // The first missing required key in field order fails.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (finish_field<T, I>(map.source(), out, seen[I]) && ...);
    }(std::make_index_sequence<n>{});
}

template <typename T>
bool read_record_seq(SeqAccess& seq, T& out) {
    constexpr std::size_t n = field_count<T>;
    auto one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const auto& f = std::get<I>(Record<T>::fields);
        bool has = false;
        if (!seq.next(has)) return false;
        if (has) return Codec<typename std::remove_cvref_t<decltype(f)>::member_type>::read(seq.element(),
                                                                                          out.*(f.member));
        if constexpr (std::remove_cvref_t<decltype(f)>::kind == FieldKind::defaulted) {
            apply_absent<T, I>(out);
            return true;
        } else {
            return seq.element().fail_invalid_length(I, struct_with_elements(Record<T>::name, n));
        }
    };
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (one(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<n>{});
}

// Writes the members of a record into the object the writer has open.
template <typename T>
void write_record_fields(Writer& w, const T& value) {
    std::apply(
        [&](const auto&... f) {
            ((w.key(f.key),
              Codec<typename std::remove_cvref_t<decltype(f)>::member_type>::write(w, value.*(f.member))),
             ...);
        },
        Record<T>::fields);
}

}  // namespace detail

// ---- built-in types ----

template <>
struct Codec<std::string> {
    static bool read(Source& src, std::string& out) { return src.read_string(out); }
    static void write(Writer& w, const std::string& value) { w.string(value); }
};

template <>
struct Codec<bool> {
    static bool read(Source& src, bool& out) { return src.read_bool(out); }
    static void write(Writer& w, bool value) { w.boolean(value); }
};

template <>
struct Codec<std::uint64_t> {
    static bool read(Source& src, std::uint64_t& out) { return src.read_u64(out); }
    static void write(Writer& w, std::uint64_t value) { w.number(value); }
};

template <>
struct Codec<std::int64_t> {
    static bool read(Source& src, std::int64_t& out) { return src.read_i64(out); }
    static void write(Writer& w, std::int64_t value) { w.number(value); }
};

template <>
struct Codec<double> {
    static bool read(Source& src, double& out) { return src.read_f64(out); }
    static void write(Writer& w, double value) { w.number(value); }
};

// Any JSON value, kept whole.
void write_value(Writer& w, const Value& value);

template <>
struct Codec<Value> {
    static bool read(Source& src, Value& out) { return src.read_value(out); }
    static void write(Writer& w, const Value& value) { write_value(w, value); }
};

// null is absent; anything else is read as T.
template <typename T>
struct Codec<std::optional<T>> {
    static bool read(Source& src, std::optional<T>& out) {
        bool was_null = false;
        if (!src.read_null(was_null)) return false;
        if (was_null) {
            out.reset();
            return true;
        }
        if (!out) out.emplace();
        return Codec<T>::read(src, *out);
    }
    static void write(Writer& w, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(w, *value);
        } else {
            w.null();
        }
    }
};

// An array, in order ("a sequence").
template <typename T>
struct Codec<std::vector<T>> {
    static bool read(Source& src, std::vector<T>& out) {
        out.clear();
        return src.read_seq("a sequence", [&](SeqAccess& seq) {
            for (;;) {
                bool has = false;
                if (!seq.next(has)) return false;
                if (!has) return true;
                if (!Codec<T>::read(seq.element(), out.emplace_back())) return false;
            }
        });
    }
    static void write(Writer& w, const std::vector<T>& value) {
        w.begin_array();
        for (const auto& element : value) Codec<T>::write(w, element);
        w.end_array();
    }
};

namespace detail {

// An object of texts to values ("a map"); a key given twice keeps its last value.
// Written in the map's own order.
template <typename MapType>
struct MapCodec {
    using mapped = typename MapType::mapped_type;

    static bool read(Source& src, MapType& out) {
        out.clear();
        return src.read_map("a map", [&](MapAccess& map) {
            for (;;) {
                std::string_view key_view;
                bool has = false;
                if (!map.next_key(key_view, has)) return false;
                if (!has) return true;
                std::string key(key_view);
                mapped value{};
                if (!map.read_value(value)) return false;
                out.insert_or_assign(std::move(key), std::move(value));
            }
        });
    }
    static void write(Writer& w, const MapType& value) {
        w.begin_object();
        for (const auto& [key, mapped_value] : value) {
            w.key(key);
            Codec<mapped>::write(w, mapped_value);
        }
        w.end_object();
    }
};

}  // namespace detail

template <typename V, typename H, typename E, typename A>
struct Codec<std::unordered_map<std::string, V, H, E, A>>
    : detail::MapCodec<std::unordered_map<std::string, V, H, E, A>> {};

template <typename V, typename C, typename A>
struct Codec<std::map<std::string, V, C, A>> : detail::MapCodec<std::map<std::string, V, C, A>> {};

// ---- described types ----

template <RecordType T>
struct Codec<T> {
    static bool read(Source& src, T& out) {
        return src.read_struct(
            StructInfo{Record<T>::name, detail::field_count<T>},
            [&](MapAccess& map) { return detail::read_record_map(map, out); },
            [&](SeqAccess& seq) { return detail::read_record_seq(seq, out); });
    }
    static void write(Writer& w, const T& value) {
        w.begin_object();
        detail::write_record_fields(w, value);
        w.end_object();
    }
};

template <EnumType T>
struct Codec<T> {
    static constexpr auto& cases = Enum<T>::cases;
    static constexpr auto names = [] {
        std::array<std::string_view, std::size(Enum<T>::cases)> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = Enum<T>::cases[i].name;
        return out;
    }();

    static bool read(Source& src, T& out) {
        std::size_t index = 0;
        if (!src.read_enum(names, index)) return false;
        out = cases[index].value;
        return true;
    }
    static void write(Writer& w, const T& value) {
        for (const auto& c : cases) {
            if (c.value == value) {
                w.string(c.name);
                return;
            }
        }
        w.null();  // not one of the cases: cannot happen for a value of the enumeration
    }
};

namespace detail {

template <typename Variant, std::size_t I>
bool try_alternative(const Value& buffered, Variant& out) {
    using Alternative = std::variant_alternative_t<I, Variant>;
    ReadFailure ignored;
    Alternative candidate{};
    if (!read_buffered(buffered, ignored, [&](Source& s) { return Codec<Alternative>::read(s, candidate); })) {
        return false;
    }
    out.template emplace<I>(std::move(candidate));
    return true;
}

}  // namespace detail

// A std::variant whose alternatives are tried in order against the whole value;
// the reasons of the single alternatives are dropped.
template <UntaggedType V>
struct Codec<V> {
    static bool read(Source& src, V& out) {
        Value buffered;
        if (!src.read_value(buffered)) return false;
        const bool matched = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (detail::try_alternative<V, I>(buffered, out) || ...);
        }(std::make_index_sequence<std::variant_size_v<V>>{});
        if (matched) return true;
        return src.fail(fmt::format("data did not match any variant of untagged enum {}", Untagged<V>::name));
    }
    static void write(Writer& w, const V& value) {
        std::visit([&](const auto& alternative) { Codec<std::remove_cvref_t<decltype(alternative)>>::write(w, alternative); },
                   value);
    }
};

// A std::variant of records, stored as one object whose `tag_key` member names
// the alternative (Tagged<V>::tags, in the order of the alternatives) and whose
// other members are the alternative's fields. An alternative without fields is a
// record with an empty field list.
template <TaggedType V>
struct Codec<V> {
    static_assert(std::size(Tagged<V>::tags) == std::variant_size_v<V>, "one tag per alternative");

    static bool read(Source& src, V& out) {
        static constexpr auto tags = Tagged<V>::tags;
        std::size_t index = 0;
        Value rest;
        if (!src.read_tagged(Tagged<V>::name, Tagged<V>::tag_key, tags, index, rest)) return false;
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            bool ok = false;
            (void)((index == I && (ok = read_alternative<I>(src, rest, out), true)) || ...);
            return ok;
        }(std::make_index_sequence<std::variant_size_v<V>>{});
    }

    static void write(Writer& w, const V& value) {
        w.begin_object();
        w.key(Tagged<V>::tag_key);
        w.string(Tagged<V>::tags[value.index()]);
        std::visit([&](const auto& alternative) { detail::write_record_fields(w, alternative); }, value);
        w.end_object();
    }

private:
    template <std::size_t I>
    static bool read_alternative(Source& src, const Value& rest, V& out) {
        using Alternative = std::variant_alternative_t<I, V>;
        static_assert(RecordType<Alternative>, "the alternatives of a tagged variant are records");
        ReadFailure failure;
        Alternative payload{};
        if (!detail::read_buffered(rest, failure, [&](Source& s) { return Codec<Alternative>::read(s, payload); })) {
            return src.fail_with(std::move(failure));
        }
        out.template emplace<I>(std::move(payload));
        return true;
    }
};

// ---- documents ----

// Reads a whole document as a T: one JSON value, then nothing but whitespace.
template <typename T>
std::expected<T, JsonError> parse(std::string_view text) {
    T value{};
    JsonError error{std::string()};
    if (!detail::read_document(text, [&](Source& src) { return Codec<T>::read(src, value); }, error)) {
        return std::unexpected(std::move(error));
    }
    return value;
}

// Reads a document into any JSON value.
std::expected<Value, JsonError> parse_value(std::string_view text);

// Reads a buffered value as a T; the error has no place.
template <typename T>
std::expected<T, JsonError> from_value(const Value& buffered) {
    T value{};
    ReadFailure failure;
    if (!detail::read_buffered(buffered, failure, [&](Source& src) { return Codec<T>::read(src, value); })) {
        return std::unexpected(JsonError(std::move(failure.reason)));
    }
    return value;
}

// The compact text of a value: no whitespace, members in field order, absent
// optional values as null, no line break at the end.
template <typename T>
std::string to_json(const T& value) {
    Writer w(Writer::Style::compact);
    Codec<T>::write(w, value);
    return w.take();
}

// The pretty text: two spaces per level, no line break at the end.
template <typename T>
std::string to_json_pretty(const T& value) {
    Writer w(Writer::Style::pretty);
    Codec<T>::write(w, value);
    return w.take();
}

}  // namespace shared::json
