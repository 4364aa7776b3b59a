#pragma once
// A JSON value held in memory whole: what the reader buffers when a value has to
// be looked at before it is known which form it takes (untagged and tagged
// variants). Objects keep their members in document order, repeated keys
// included, so that reading a record from a buffered object fails on a repeated
// key exactly as reading it from the document does.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace shared::json {

class Value;

struct Member;

class Value {
public:
    enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    Value() = default;  // null
    explicit Value(bool b) : data_(b) {}
    explicit Value(std::uint64_t n) : data_(n) {}
    explicit Value(std::int64_t n) : data_(n) {}
    explicit Value(double d) : data_(d) {}
    explicit Value(std::string s) : data_(std::move(s)) {}
    explicit Value(Array a) : data_(std::move(a)) {}
    explicit Value(Object o) : data_(std::move(o)) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::null; }

    // Each accessor requires the matching kind.
    bool as_bool() const { return std::get<bool>(data_); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
    double as_f64() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;

    bool operator==(const Member&) const = default;
};

inline bool Value::operator==(const Value& other) const { return data_ == other.data_; }

// How the reader names a value that has the wrong kind, in "invalid type: {}":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_unexpected(const Value& value);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF): the rule the reader applies to every text it reads.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace shared::json
