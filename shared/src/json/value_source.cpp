// The reader that works on a value buffered in memory: used for the alternatives
// of an untagged variant and for the payload of a tagged one. Its failures have
// no place of their own; the document gives them the place of the whole value.

#include <limits>
#include <string>

#include <fmt/format.h>

#include "json_internal.hpp"
#include "shared/error.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/source.hpp"
#include "shared/json/value.hpp"

namespace shared::json {

namespace {

// Serves reads from an already parsed Value. value_ is the node being read, and every failure goes
// to the ReadFailure shared with the caller through Source::fail, which leaves it without a
// position.
class ValueSource final : public Source {
public:
    ValueSource(const Value* value, ReadFailure& failure) : Source(failure), value_(value) {}

    // Lets a single child source be retargeted for each element or member instead of building a
    // new one. The pointer must be set before any read, because ValueSeq and ValueMap construct
    // their child with nullptr.
    void point_at(const Value* value) { value_ = value; }

    bool read_string(std::string& out) override {
        if (value_->kind() != Value::Kind::string) return invalid_type("a string");
        out = value_->as_string();
        return true;
    }

    bool read_bool(bool& out) override {
        if (value_->kind() != Value::Kind::boolean) return invalid_type("a boolean");
        out = value_->as_bool();
        return true;
    }

    bool read_u64(std::uint64_t& out) override {
        switch (value_->kind()) {
            case Value::Kind::u64: out = value_->as_u64(); return true;
            case Value::Kind::i64:
                // Non-negative i64 values are accepted. A negative one fails as e.g. "invalid
                // value: integer `-3`, expected u64"; an f64 fails as an invalid type even if it
                // is whole.
                if (value_->as_i64() >= 0) {
                    out = static_cast<std::uint64_t>(value_->as_i64());
                    return true;
                }
                return fail_invalid_value(describe_unexpected(*value_), "u64");
            default: return invalid_type("u64");
        }
    }

    // Never fails. When the value is not a u64, out is left unchanged, and there is nothing to
    // step past in memory.
    bool read_u64_or_skip(std::uint64_t& out, bool& was_u64) override {
        was_u64 = value_->kind() == Value::Kind::u64;
        if (was_u64) out = value_->as_u64();
        return true;
    }

    bool read_i64(std::int64_t& out) override {
        switch (value_->kind()) {
            case Value::Kind::u64:
                // Values above the i64 maximum, e.g. 9223372036854775808, fail as an invalid value
                // rather than wrapping.
                if (value_->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    out = static_cast<std::int64_t>(value_->as_u64());
                    return true;
                }
                return fail_invalid_value(describe_unexpected(*value_), "i64");
            case Value::Kind::i64: out = value_->as_i64(); return true;
            default: return invalid_type("i64");
        }
    }

    bool read_f64(double& out) override {
        switch (value_->kind()) {
            // Both integer kinds widen to double, so a u64 or i64 beyond 2^53 may be rounded.
            case Value::Kind::u64: out = static_cast<double>(value_->as_u64()); return true;
            case Value::Kind::i64: out = static_cast<double>(value_->as_i64()); return true;
            case Value::Kind::f64: out = value_->as_f64(); return true;
            default: return invalid_type("f64");
        }
    }

    bool read_unit() override {
        if (value_->is_null()) return true;
        return invalid_type("unit");
    }

    bool read_null(bool& was_null) override {
        was_null = value_->is_null();
        return true;
    }

    // There is no cursor to advance: the next element or member is chosen by pointer in next() or
    // next_key().
    bool skip() override { return true; }

    bool read_value(Value& out) override {
        // Copies the whole subtree, however deep.
        out = *value_;
        return true;
    }

    bool read_seq(std::string_view expected, FunctionRef<bool(SeqAccess&)> body) override {
        if (value_->kind() != Value::Kind::array) return invalid_type(expected);
        return read_elements(body);
    }

    bool read_map(std::string_view expected, FunctionRef<bool(MapAccess&)> body) override {
        if (value_->kind() != Value::Kind::object) return invalid_type(expected);
        return read_members(body);
    }

    // A struct may be read in object form (by name) or array form (by position); every other kind
    // names the struct in an invalid-type error.
    bool read_struct(StructInfo info, FunctionRef<bool(MapAccess&)> on_map,
                     FunctionRef<bool(SeqAccess&)> on_seq) override {
        if (value_->kind() == Value::Kind::object) return read_members(on_map);
        if (value_->kind() == Value::Kind::array) return read_elements(on_seq);
        return invalid_type(fmt::format("struct {}", info.name));
    }

    // Accepts either a bare string name or an object with exactly one key whose value is null.
    // Example: {"A":1} fails with "invalid type: integer `1`, expected unit", and an object with
    // two keys fails with "invalid value: map, expected map with a single key".
    bool read_enum(std::span<const std::string_view> names, std::size_t& index) override {
        if (value_->kind() == Value::Kind::string) return find_name(value_->as_string(), names, index);
        if (value_->kind() == Value::Kind::object) {
            const auto& members = value_->as_object();
            if (members.size() != 1) return fail_invalid_value("map", "map with a single key");
            if (!find_name(members.front().key, names, index)) return false;
            if (!members.front().value.is_null()) {
                return fail(fmt::format("invalid type: {}, expected unit", describe_unexpected(members.front().value)));
            }
            return true;
        }
        return invalid_type("string or map");
    }

    // Every member except the tag is copied into rest, in its original order. The tag must occur
    // exactly once and must be a string naming one of tags.
    bool read_tagged(std::string_view enum_name, std::string_view tag_key, std::span<const std::string_view> tags,
                     std::size_t& index, Value& rest) override {
        if (value_->kind() != Value::Kind::object) return invalid_type(fmt::format("internally tagged enum {}", enum_name));
        Value::Object members;
        bool tag_seen = false;
        for (const Member& member : value_->as_object()) {
            if (member.key != tag_key) {
                members.push_back(member);
                continue;
            }
            if (tag_seen) return fail_duplicate_field(tag_key);
            tag_seen = true;
            if (member.value.kind() != Value::Kind::string) {
                return fail(fmt::format("invalid type: {}, expected variant identifier", describe_unexpected(member.value)));
            }
            // An unknown tag fails here at once, before later members are checked for a duplicate
            // tag.
            if (!find_name(member.value.as_string(), tags, index)) return false;
        }
        if (!tag_seen) return fail_missing_field(tag_key);
        rest = Value(std::move(members));
        return true;
    }

private:
    bool invalid_type(std::string_view expected) {
        return fail(fmt::format("invalid type: {}, expected {}", describe_unexpected(*value_), expected));
    }

    // Linear search; if names holds a duplicate, the lowest index wins.
    bool find_name(std::string_view text, std::span<const std::string_view> names, std::size_t& index) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] == text) {
                index = k;
                return true;
            }
        }
        return fail(detail::unknown_variant_message(text, names));
    }

    bool read_elements(FunctionRef<bool(SeqAccess&)> body);
    bool read_members(FunctionRef<bool(MapAccess&)> body);

    const Value* value_;
};

class ValueSeq final : public SeqAccess {
public:
    // elements_ is a reference, so the array must outlive this object. child_ starts unset until
    // next() reports an element.
    ValueSeq(const Value::Array& elements, ReadFailure& failure) : elements_(elements), child_(nullptr, failure) {}

    bool next(bool& has) override {
        has = taken_ < elements_.size();
        // taken_ counts the elements handed out; read_elements compares it with the array size
        // afterwards.
        if (has) child_.point_at(&elements_[taken_++]);
        return true;
    }
    Source& element() override { return child_; }
    std::size_t taken() const noexcept { return taken_; }

private:
    const Value::Array& elements_;
    std::size_t taken_ = 0;
    ValueSource child_;
};

class ValueMap final : public MapAccess {
public:
    ValueMap(const Value::Object& members, ReadFailure& failure) : members_(members), child_(nullptr, failure) {}

    bool next_key(std::string_view& key, bool& has) override {
        has = taken_ < members_.size();
        if (has) {
            // The key view refers into members_, so it stays valid only as long as the object
            // does.
            key = members_[taken_].key;
            child_.point_at(&members_[taken_].value);
            ++taken_;
        }
        return true;
    }
    // Nothing to do, because next_key already pointed the child at this member's value.
    bool value() override { return true; }
    Source& source() override { return child_; }
    std::size_t taken() const noexcept { return taken_; }

private:
    const Value::Object& members_;
    std::size_t taken_ = 0;
    ValueSource child_;
};

// The body may stop early, but any element it leaves untaken is an error. Example: for an array of
// 3 where the body takes 2, the result is "invalid length 3, expected 2 elements in sequence". The
// body cannot take more than exist, because next() then reports has = false.
bool ValueSource::read_elements(FunctionRef<bool(SeqAccess&)> body) {
    const auto& elements = value_->as_array();
    ValueSeq seq(elements, failure());
    if (!body(seq)) return false;
    if (seq.taken() < elements.size()) {
        return fail_invalid_length(elements.size(), seq.taken() == 1 ? std::string("1 element in sequence")
                                                                      : fmt::format("{} elements in sequence", seq.taken()));
    }
    return true;
}

bool ValueSource::read_members(FunctionRef<bool(MapAccess&)> body) {
    const auto& members = value_->as_object();
    ValueMap map(members, failure());
    if (!body(map)) return false;
    if (map.taken() < members.size()) {
        // Same rule as for sequences, counted over members: a 3-member object read for 1 gives
        // "invalid length 3, expected 1 element in map".
        return fail_invalid_length(members.size(), map.taken() == 1 ? std::string("1 element in map")
                                                                    : fmt::format("{} elements in map", map.taken()));
    }
    return true;
}

}  // namespace

// ---- the failures a codec raises ----

bool Source::fail(std::string reason) {
    // Overwrites any earlier reason. It also clears the position, since a buffered value carries
    // no line or column of its own.
    failure_->reason = std::move(reason);
    failure_->positioned = false;
    failure_->line = 0;
    failure_->column = 0;
    return false;
}

bool Source::fail_missing_field(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }

bool Source::fail_duplicate_field(std::string_view key) { return fail(fmt::format("duplicate field `{}`", key)); }

bool Source::fail_invalid_length(std::size_t length, std::string_view expected) {
    return fail(fmt::format("invalid length {}, expected {}", length, expected));
}

bool Source::fail_invalid_value(std::string_view found, std::string_view expected) {
    return fail(fmt::format("invalid value: {}, expected {}", found, expected));
}

// Only the reason is carried over; any line and column in the given failure are reset by fail().
bool Source::fail_with(ReadFailure failure) { return fail(std::move(failure.reason)); }

// ---- values ----

std::string describe_unexpected(const Value& value) {
    // Builds the "found" part of invalid-type and invalid-value messages. Strings appear quoted
    // with their content, while arrays and objects appear only as "sequence" and "map".
    switch (value.kind()) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::u64: return fmt::format("integer `{}`", value.as_u64());
        case Value::Kind::i64: return fmt::format("integer `{}`", value.as_i64());
        case Value::Kind::f64: return fmt::format("floating point `{}`", format_float(value.as_f64()));
        case Value::Kind::string: return "string " + debug_quote(value.as_string());
        case Value::Kind::array: return "sequence";
        case Value::Kind::object: return "map";
    }
    // Reached only for a kind outside the cases listed above.
    return "value";
}

void write_value(Writer& w, const Value& value) {
    // Recurses once per nesting level and writes members in their stored order, so duplicate keys
    // are written as they stand.
    switch (value.kind()) {
        case Value::Kind::null: w.null(); return;
        case Value::Kind::boolean: w.boolean(value.as_bool()); return;
        case Value::Kind::u64: w.number(value.as_u64()); return;
        case Value::Kind::i64: w.number(value.as_i64()); return;
        case Value::Kind::f64: w.number(value.as_f64()); return;
        case Value::Kind::string: w.string(value.as_string()); return;
        case Value::Kind::array:
            w.begin_array();
            for (const Value& element : value.as_array()) write_value(w, element);
            w.end_array();
            return;
        case Value::Kind::object:
            w.begin_object();
            for (const Member& member : value.as_object()) {
                w.key(member.key);
                write_value(w, member.value);
            }
            w.end_object();
            return;
    }
}

// Delegates to the generic parse with Value as the target type.
std::expected<Value, JsonError> parse_value(std::string_view text) { return parse<Value>(text); }

namespace detail {

// The source holds a pointer to value, so value must stay alive until body returns. Failures land
// in the caller's failure record.
bool read_buffered(const Value& value, ReadFailure& failure, FunctionRef<bool(Source&)> body) {
    ValueSource source(&value, failure);
    return body(source);
}

}  // namespace detail

}  // namespace shared::json
