#pragma once
// Where a codec reads from: the document itself (parsed as it is read) or a value
// buffered in memory. Codecs are written once against this interface and work on
// both.
//
// Every read returns false on failure; the failure is kept in the source's
// ReadFailure and the caller returns false at once. Failures that a codec raises
// itself (fail_...) have no place yet: the document gives them the position at
// which the enclosing value ends, exactly where a missing field or a value of the
// wrong form is noticed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace shared::json {

class Value;
class SeqAccess;
class MapAccess;

// A non-owning reference to a callable; it must not outlive the callable.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

// A reading failure on its way up to the document.
struct ReadFailure {
    std::string reason;
    // The innermost record field whose value failed to read.
    std::string field;
    std::size_t line = 0;
    std::size_t column = 0;
    bool positioned = false;
};

// What a record is called in messages: "struct <name>", and in the array form
// "struct <name> with <field_count> elements".
struct StructInfo {
    std::string_view name;
    std::size_t field_count;
};

class Source {
public:
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // A JSON string ("a string" when it is something else).
    [[nodiscard]] virtual bool read_string(std::string& out) = 0;
    // true or false ("a boolean").
    [[nodiscard]] virtual bool read_bool(bool& out) = 0;
    // An integer from 0 to 2^64-1 ("u64"); a negative integer is an invalid value,
    // a number with a fraction or an exponent an invalid type.
    [[nodiscard]] virtual bool read_u64(std::uint64_t& out) = 0;
    // An integer from 0 to 2^64-1 into `out`, setting `was_u64`, when the value is one;
    // any other value (a number too large for a double among them) is passed over as
    // skip() does, and `was_u64` is false. For values that are only a hint.
    [[nodiscard]] virtual bool read_u64_or_skip(std::uint64_t& out, bool& was_u64) = 0;
    // An integer from -2^63 to 2^63-1 ("i64").
    [[nodiscard]] virtual bool read_i64(std::int64_t& out) = 0;
    // Any number ("f64").
    [[nodiscard]] virtual bool read_f64(double& out) = 0;
    // null ("unit").
    [[nodiscard]] virtual bool read_unit() = 0;
    // Consumes a null and sets `was_null`; any other value is left for the next read.
    [[nodiscard]] virtual bool read_null(bool& was_null) = 0;
    // Passes over one whole value of any kind. In a document the value must still be
    // well-formed JSON; texts skipped this way are not checked for valid UTF-8.
    [[nodiscard]] virtual bool skip() = 0;
    // Reads one whole value into memory.
    [[nodiscard]] virtual bool read_value(Value& out) = 0;

    // An array, whose elements `body` reads through the SeqAccess. `expected` names
    // what was expected when the value is no array ("a sequence").
    [[nodiscard]] virtual bool read_seq(std::string_view expected, FunctionRef<bool(SeqAccess&)> body) = 0;
    // An object, whose members `body` reads through the MapAccess ("a map").
    [[nodiscard]] virtual bool read_map(std::string_view expected, FunctionRef<bool(MapAccess&)> body) = 0;
    // A record: an object (read by `on_map`) or an array of its values (read by
    // `on_seq`); anything else is an invalid type "struct <name>". After `on_seq`
    // only the closing bracket may follow.
    [[nodiscard]] virtual bool read_struct(StructInfo info, FunctionRef<bool(MapAccess&)> on_map,
                                           FunctionRef<bool(SeqAccess&)> on_seq) = 0;
    // An enumeration stored by name: a string that is exactly one of `names`, or an
    // object with one such key whose value is null. Sets `index` into `names`.
    [[nodiscard]] virtual bool read_enum(std::span<const std::string_view> names, std::size_t& index) = 0;
    // An object that carries its variant under `tag_key` (anywhere among its
    // members) as one of `tags`; sets `index` into `tags` and leaves the other
    // members, in order, in `rest` (an object value). Fails with "missing field" or
    // "duplicate field" for the tag key, "unknown variant" for another tag, and an
    // invalid type "internally tagged enum <enum_name>" for a value that is no object.
    [[nodiscard]] virtual bool read_tagged(std::string_view enum_name, std::string_view tag_key,
                                           std::span<const std::string_view> tags, std::size_t& index,
                                           Value& rest) = 0;

    // Failures raised by a codec. Each returns false.
    bool fail(std::string reason);
    bool fail_missing_field(std::string_view key);
    bool fail_duplicate_field(std::string_view key);
    // "invalid length <length>, expected <expected>"
    bool fail_invalid_length(std::size_t length, std::string_view expected);
    // "invalid value: <description of found>, expected <expected>"
    bool fail_invalid_value(std::string_view found, std::string_view expected);

    // Takes over a failure of a nested reading (a buffered value), without its place.
    bool fail_with(ReadFailure failure);

    ReadFailure& failure() noexcept { return *failure_; }

    virtual ~Source() = default;

protected:
    explicit Source(ReadFailure& failure) : failure_(&failure) {}

private:
    ReadFailure* failure_;
};

class SeqAccess {
public:
    // Moves to the next element; `has` is false at the end of the array.
    [[nodiscard]] virtual bool next(bool& has) = 0;
    // Reads the element that next() found.
    virtual Source& element() = 0;

    // next(), then the element into `out` when there is one.
    template <typename T>
    [[nodiscard]] bool next_element(T& out, bool& has);

    virtual ~SeqAccess() = default;
};

class MapAccess {
public:
    // Moves to the next member and gives its key (escapes resolved); `has` is false
    // at the end of the object. The key stays valid until its value is read.
    [[nodiscard]] virtual bool next_key(std::string_view& key, bool& has) = 0;
    // Moves to the value of the key that next_key() gave; read it from source().
    [[nodiscard]] virtual bool value() = 0;
    virtual Source& source() = 0;

    // value(), then reads it into `out`.
    template <typename T>
    [[nodiscard]] bool read_value(T& out);
    // value(), then skips it.
    [[nodiscard]] bool skip_value() { return value() && source().skip(); }

    virtual ~MapAccess() = default;
};

class JsonError;

namespace detail {

// Reads one whole document with `body`, after which only whitespace may follow.
bool read_document(std::string_view text, FunctionRef<bool(Source&)> body, JsonError& error);

// Reads a buffered value with `body`; a failure is left in `failure`, without place.
bool read_buffered(const Value& value, ReadFailure& failure, FunctionRef<bool(Source&)> body);

}  // namespace detail

}  // namespace shared::json
