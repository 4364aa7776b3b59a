// The reader that works on the document itself: a strict JSON parser that reads
// exactly as far as each codec asks, so that the first fault met in reading order
// is the one reported, at the byte where it was found.
//
// Positions: an error found at the byte just consumed takes the position after
// that byte ("here"), one found while looking at the next byte takes that byte's
// position ("peek"). Both are a 1-based line and the column counted as the number
// of bytes from the start of the line up to the position.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "json_internal.hpp"
#include "shared/error.hpp"
#include "shared/json/error.hpp"
#include "shared/json/source.hpp"
#include "shared/json/value.hpp"
#include "shared/json/writer.hpp"

namespace shared::json::detail {

namespace {

// How deep arrays and objects may nest; the 128th level fails.
constexpr int recursion_limit = 128;

// Each value names one syntax fault the parser can meet; code_text turns it into the message
// stored as the failure reason, and the position is added separately by error_at.
enum class Code : std::uint8_t {
    eof_while_parsing_list,
    eof_while_parsing_object,
    eof_while_parsing_string,
    eof_while_parsing_value,
    expected_colon,
    expected_list_comma_or_end,
    expected_object_comma_or_end,
    expected_some_ident,
    expected_some_value,
    invalid_escape,
    invalid_number,
    number_out_of_range,
    invalid_unicode_code_point,
    control_character_while_parsing_string,
    key_must_be_a_string,
    lone_leading_surrogate_in_hex_escape,
    trailing_comma,
    trailing_characters,
    unexpected_end_of_hex_escape,
    recursion_limit_exceeded,
};

// Every enumerator has its own case, so the final return is reached only for a value outside the
// enumeration.
std::string_view code_text(Code code) {
    switch (code) {
        case Code::eof_while_parsing_list: return "EOF while parsing a list";
        case Code::eof_while_parsing_object: return "EOF while parsing an object";
        case Code::eof_while_parsing_string: return "EOF while parsing a string";
        case Code::eof_while_parsing_value: return "EOF while parsing a value";
        case Code::expected_colon: return "expected `:`";
        case Code::expected_list_comma_or_end: return "expected `,` or `]`";
        case Code::expected_object_comma_or_end: return "expected `,` or `}`";
        case Code::expected_some_ident: return "expected ident";
        case Code::expected_some_value: return "expected value";
        case Code::invalid_escape: return "invalid escape";
        case Code::invalid_number: return "invalid number";
        case Code::number_out_of_range: return "number out of range";
        case Code::invalid_unicode_code_point: return "invalid unicode code point";
        case Code::control_character_while_parsing_string:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Code::key_must_be_a_string: return "key must be a string";
        case Code::lone_leading_surrogate_in_hex_escape: return "lone leading surrogate in hex escape";
        case Code::trailing_comma: return "trailing comma";
        case Code::trailing_characters: return "trailing characters";
        case Code::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
        case Code::recursion_limit_exceeded: return "recursion limit exceeded";
    }
    return "invalid JSON";
}

// A number as the parser met it.
struct Number {
    // Tells which one of `u`, `i` or `f` holds the number; parse_number sets the kind together
    // with that one field, and the other two keep their zero defaults.
    enum class Kind : std::uint8_t { u64, i64, f64 } kind = Kind::u64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// Builds the "found" part of invalid-type and invalid-value messages: for example -5 becomes
// "integer `-5`" and 1.5 becomes "floating point `...`" as format_float writes it.
std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::u64: return fmt::format("integer `{}`", n.u);
        case Number::Kind::i64: return fmt::format("integer `{}`", n.i);
        case Number::Kind::f64: break;
    }
    return fmt::format("floating point `{}`", format_float(n.f));
}

// Returns the digit's value, 0 to 15, in either letter case, or -1 for any other byte;
// decode_hex_escape treats a negative result as an invalid escape.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 falls in the two-byte branch:
// 0xC0|(0xE9>>6) gives 0xC3, and 0x80|(0xE9&0x3F) gives 0xA9. Callers pass either a non-surrogate
// BMP unit or a code point assembled from a surrogate pair, so the input never exceeds 0x10FFFF.
void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Only these four bytes count as whitespace between tokens; any other byte, such as a form feed,
// is a token and stops skip_ws.
bool is_ws(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

class StreamSource;

// Hands out the elements of an array that has already been opened. The caller loops on next() and
// reads each element from element() until `has` comes back false; the closing bracket itself is
// left for end_seq.
class StreamSeq final : public SeqAccess {
public:
    explicit StreamSeq(StreamSource& owner) : source_(owner) {}
    bool next(bool& has) override;
    Source& element() override;

private:
    // A reference to the parser that owns the cursor; the object is created on the stack inside a
    // visit or parse call and lives no longer than that call.
    StreamSource& source_;
    // Stays true until the first element is found; after that, every further element must be
    // preceded by a comma.
    bool first_ = true;
};

// The object counterpart of StreamSeq: next_key reads a key, value() reads the colon, and the
// member's value is then read from source(); the closing brace is left for end_map.
class StreamMap final : public MapAccess {
public:
    explicit StreamMap(StreamSource& owner) : source_(owner) {}
    bool next_key(std::string_view& key, bool& has) override;
    bool value() override;
    Source& source() override;

private:
    StreamSource& source_;
    bool first_ = true;
};

// A cursor over the raw bytes of the text. Every read method first skips whitespace, then checks
// the byte it sees, and on a fault records a reason and a line/column in the shared ReadFailure
// before returning false.
class StreamSource final : public Source {
public:
    // Only a pointer and a length are kept, so the text must outlive the source and every string
    // view that parse_str hands out from it.
    StreamSource(std::string_view text, ReadFailure& failure)
        : Source(failure), p_(reinterpret_cast<const unsigned char*>(text.data())), len_(text.size()) {}

    bool read_string(std::string& out) override;
    bool read_bool(bool& out) override;
    bool read_u64(std::uint64_t& out) override;
    bool read_u64_or_skip(std::uint64_t& out, bool& was_u64) override;
    bool read_i64(std::int64_t& out) override;
    bool read_f64(double& out) override;
    bool read_unit() override;
    bool read_null(bool& was_null) override;
    bool skip() override;
    bool read_value(Value& out) override;
    bool read_seq(std::string_view expected, FunctionRef<bool(SeqAccess&)> body) override;
    bool read_map(std::string_view expected, FunctionRef<bool(MapAccess&)> body) override;
    bool read_struct(StructInfo info, FunctionRef<bool(MapAccess&)> on_map,
                     FunctionRef<bool(SeqAccess&)> on_seq) override;
    bool read_enum(std::span<const std::string_view> names, std::size_t& index) override;
    bool read_tagged(std::string_view enum_name, std::string_view tag_key, std::span<const std::string_view> tags,
                     std::size_t& index, Value& rest) override;

    // Only whitespace may follow the document.
    bool end() {
        // skip_ws returns a non-negative value only when some non-whitespace byte remains; that
        // byte is reported as the start of trailing characters.
        if (skip_ws() >= 0) return peek_error(Code::trailing_characters);
        return true;
    }

    // Gives a failure raised by a codec the current position.
    bool place_here() {
        // A position that is already set, for example by error_at, is kept, so a syntax error's
        // own position is never overwritten by the place where reading later stopped.
        ReadFailure& f = failure();
        if (!f.positioned) set_position(f, i_);
        // Always returns false, so callers can use it directly as their own failing result.
        return false;
    }

private:
    friend class StreamSeq;
    friend class StreamMap;

    // Bytes are read as unsigned char, which keeps 0xFF distinct from the -1 that marks the end of
    // the text.
    int peek() const { return i_ < len_ ? p_[i_] : -1; }
    void eat() { ++i_; }
    int next_char() { return i_ < len_ ? p_[i_++] : -1; }
    // Returns the first non-whitespace byte without consuming it, or -1 at the end; most readers
    // branch on this value and then eat() the byte themselves.
    int skip_ws() {
        while (i_ < len_) {
            const unsigned char c = p_[i_];
            if (!is_ws(c)) return c;
            ++i_;
        }
        return -1;
    }

    void set_position(ReadFailure& f, std::size_t index) const {
        const std::string_view before(reinterpret_cast<const char*>(p_), index);
        const std::size_t last_newline = before.rfind('\n');
        const std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
        f.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
        f.column = index - start_of_line;
        f.positioned = true;
    }

    // Replaces any reason set earlier and always sets the position; it returns false so callers
    // can write `return error(...)`.
    bool error_at(Code code, std::size_t index) {
        ReadFailure& f = failure();
        f.reason = std::string(code_text(code));
        set_position(f, index);
        return false;
    }
    // At the byte just consumed.
    bool error(Code code) { return error_at(code, i_); }
    // At the byte looked at but not consumed.
    bool peek_error(Code code) { return error_at(code, std::min(len_, i_ + 1)); }

    // A failure of a codec-level kind found here.
    bool fail_here(std::string reason) {
        (void)fail(std::move(reason));
        // fail() stores the codec-level reason and place_here adds the current byte position,
        // unless a position was already recorded.
        return place_here();
    }
    // For example, a null where a string was expected gives "invalid type: null, expected a
    // string".
    bool invalid_type_here(std::string_view found, std::string_view expected) {
        return fail_here(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // depth_ starts at recursion_limit and is lowered once per opened container; every enter that
    // succeeds must be paired with a leave once its contents have been read.
    bool enter() {
        if (--depth_ == 0) return peek_error(Code::recursion_limit_exceeded);
        return true;
    }
    void leave() { ++depth_; }

    // Reads the remaining letters of a literal after its first letter has been consumed, for
    // example "ull" after 'n'.
    bool parse_ident(std::string_view rest);
    bool parse_str(std::string_view& out);
    bool parse_escape();
    bool parse_unicode_escape();
    bool decode_hex_escape(std::uint16_t& out);
    bool ignore_str();
    bool ignore_escape();
    // Must be called with the cursor on the first digit; for a negative number the '-' has already
    // been eaten, and start is moved back one byte to include it.
    bool parse_number(bool positive, Number& out);
    bool finish_float(std::size_t start, bool positive, Number& out);
    bool ignore_number();
    bool peek_invalid_type(std::string_view expected);
    bool parse_value(Value& out);
    bool read_number_value(Number& n, std::string_view expected);
    bool read_variant_name(std::span<const std::string_view> names, std::size_t& index);
    bool parse_object_colon();
    // The closing bracket of an array: strict after a successful body; after a
    // failed one it only moves on as far as the parser would, without a new error.
    bool end_seq(bool strict);
    bool end_map(bool strict);
    // With the opening bracket peeked: one level deeper, the elements (members) to
    // `body`, then the closing bracket; a failure gets the position where it stopped.
    bool visit_seq(FunctionRef<bool(SeqAccess&)> body);
    bool visit_map(FunctionRef<bool(MapAccess&)> body);

    // Stored as unsigned so that byte comparisons run from 0 to 255, and bytes of 0x80 and above
    // pass the `< 0x20` control check in the string scanners.
    const unsigned char* p_;
    std::size_t len_;
    // The index of the next unread byte; it never goes beyond len_, because every advance happens
    // after a bounds check or a successful peek.
    std::size_t i_ = 0;
    int depth_ = recursion_limit;
    // Receives the decoded text of any string that contains escapes; it is cleared at the start of
    // each parse_str, which is why views into it last only until the next string is parsed.
    std::string scratch_;
};

// ---- literals and strings ----

bool StreamSource::parse_ident(std::string_view rest) {
    // A byte missing at the end of the text gives eof_while_parsing_value, while a wrong byte
    // gives expected_some_ident; both are positioned after the byte just read. For example, "nul"
    // at the end of the text fails as EOF.
    for (char expected : rest) {
        const int c = next_char();
        if (c < 0) return error(Code::eof_while_parsing_value);
        if (c != static_cast<unsigned char>(expected)) return error(Code::expected_some_ident);
    }
    return true;
}

bool StreamSource::decode_hex_escape(std::uint16_t& out) {
    // With fewer than four bytes left, the cursor jumps to the end, so the EOF error is positioned
    // at the end of the text.
    if (len_ - i_ < 4) {
        i_ = len_;
        return error(Code::eof_while_parsing_string);
    }
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
        // Each byte is consumed before it is checked, so an invalid_escape error points just past
        // the offending byte.
        const int digit = hex_value(p_[i_]);
        ++i_;
        if (digit < 0) return error(Code::invalid_escape);
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Four hex digits are at most 0xFFFF, so the value always fits in the 16-bit result.
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool StreamSource::parse_unicode_escape() {
    std::uint16_t n = 0;
    if (!decode_hex_escape(n)) return false;
    // A unit in the trailing-surrogate range is refused when no leading surrogate comes before it.
    if (n >= 0xDC00 && n <= 0xDFFF) return error(Code::lone_leading_surrogate_in_hex_escape);
    // Anything outside both surrogate ranges is a complete code point by itself.
    if (n < 0xD800 || n > 0xDBFF) {
        push_utf8(scratch_, n);
        return true;
    }
    // A leading surrogate: the trailing one must follow as a second escape.
    int c = peek();
    // After a leading surrogate, the next two bytes must be '\\' and 'u'; the end of the text
    // reports a string EOF, and any other byte reports an unexpected end of the hex escape.
    if (c < 0) return error(Code::eof_while_parsing_string);
    eat();
    if (c != '\\') return error(Code::unexpected_end_of_hex_escape);
    c = peek();
    if (c < 0) return error(Code::eof_while_parsing_string);
    eat();
    if (c != 'u') return error(Code::unexpected_end_of_hex_escape);
    std::uint16_t n2 = 0;
    if (!decode_hex_escape(n2)) return false;
    // The second unit must be a trailing surrogate; anything else leaves the first one unpaired.
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::lone_leading_surrogate_in_hex_escape);
    const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
    push_utf8(scratch_, cp);
    return true;
}

// Called just after a backslash; it appends the decoded character to scratch_. Only the escapes
// JSON defines are accepted, so for example "\x" fails as an invalid escape.
bool StreamSource::parse_escape() {
    const int c = next_char();
    switch (c) {
        case -1: return error(Code::eof_while_parsing_string);
        case '"': scratch_.push_back('"'); return true;
        case '\\': scratch_.push_back('\\'); return true;
        case '/': scratch_.push_back('/'); return true;
        case 'b': scratch_.push_back('\b'); return true;
        case 'f': scratch_.push_back('\f'); return true;
        case 'n': scratch_.push_back('\n'); return true;
        case 'r': scratch_.push_back('\r'); return true;
        case 't': scratch_.push_back('\t'); return true;
        case 'u': return parse_unicode_escape();
        default: return error(Code::invalid_escape);
    }
}

// After the opening quote. `out` points into the document or into the scratch
// buffer, valid until the next string is parsed.
bool StreamSource::parse_str(std::string_view& out) {
    // The fast path: when a string has no escapes, `out` views the document directly and nothing
    // is copied. The first backslash switches to building the decoded text in scratch_.
    scratch_.clear();
    bool copied = false;
    std::size_t start = i_;
    for (;;) {
        while (i_ < len_) {
            const unsigned char c = p_[i_];
            // Bytes of 0x80 and above pass through this scan unchanged; they are checked as UTF-8
            // once the string is complete.
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++i_;
        }
        // The text ended before the closing quote.
        if (i_ == len_) return error(Code::eof_while_parsing_string);
        const unsigned char c = p_[i_];
        if (c == '"') {
            if (copied) {
                // The last unescaped segment is appended to the pieces already decoded.
                scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
                out = scratch_;
            } else {
                out = std::string_view(reinterpret_cast<const char*>(p_ + start), i_ - start);
            }
            // The closing quote is consumed before the UTF-8 check, so an
            // invalid_unicode_code_point error is positioned after the quote.
            ++i_;
            // Escapes always produce valid UTF-8, so only raw bytes of the document can fail this
            // check.
            if (!shared::json::is_valid_utf8(out)) return error(Code::invalid_unicode_code_point);
            return true;
        }
        if (c == '\\') {
            // The raw segment before the backslash is copied first, keeping the decoded text in
            // document order.
            scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
            copied = true;
            ++i_;
            if (!parse_escape()) return false;
            // The next raw segment starts right after the escape.
            start = i_;
            continue;
        }
        // The control byte is consumed, so the error is positioned after it; for example, a raw
        // tab inside a string fails here.
        ++i_;
        return error(Code::control_character_while_parsing_string);
    }
}

// Accepts the same escapes as parse_escape but appends nothing.
bool StreamSource::ignore_escape() {
    const int c = next_char();
    switch (c) {
        case -1: return error(Code::eof_while_parsing_string);
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return true;
        case 'u': {
            // Any four hex digits: a skipped text is not decoded.
            std::uint16_t ignored = 0;
            return decode_hex_escape(ignored);
        }
        default: return error(Code::invalid_escape);
    }
}

// Walks a string without keeping it: the same scan as parse_str, but with no copy, no UTF-8 check
// and no surrogate pairing.
bool StreamSource::ignore_str() {
    for (;;) {
        while (i_ < len_) {
            const unsigned char c = p_[i_];
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++i_;
        }
        if (i_ == len_) return error(Code::eof_while_parsing_string);
        const unsigned char c = p_[i_];
        if (c == '"') {
            ++i_;
            return true;
        }
        if (c == '\\') {
            ++i_;
            if (!ignore_escape()) return false;
            continue;
        }
        return error(Code::control_character_while_parsing_string);
    }
}

// ---- numbers ----

// After a '-' for a negative number. Integers stay exact while they fit in 64
// bits; everything else becomes the nearest double.
bool StreamSource::parse_number(bool positive, Number& out) {
    // For a negative number the '-' sits one byte before the cursor; including it lets
    // finish_float convert the signed text in one step.
    const std::size_t start = positive ? i_ : i_ - 1;
    const int first = next_char();
    // The text ended right after a '-'.
    if (first < 0) return error(Code::eof_while_parsing_value);
    std::uint64_t significand = 0;
    // A leading zero may not be followed by another digit: "01" fails with invalid_number at the
    // '1'.
    if (first == '0') {
        const int c = peek();
        if (c >= '0' && c <= '9') return peek_error(Code::invalid_number);
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        for (;;) {
            const int c = peek();
            if (c < '0' || c > '9') break;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // This checks that significand*10+digit still fits in 64 bits. For example,
            // 18446744073709551615 (2^64-1) stays an integer, but for 18446744073709551616 the
            // check at the last digit sees 1844674407370955161 > 1844674407370955160 and switches
            // to a double.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                // Too long for 64 bits: the rest is read as a floating-point number.
                return finish_float(start, positive, out);
            }
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        // The first byte is not a digit, as in "-x" or "-."; it has already been consumed, so the
        // error points after it.
        return error(Code::invalid_number);
    }
    const int c = peek();
    // A fraction or an exponent makes the number a double, converted from `start` so that no
    // digits are lost.
    if (c == '.' || c == 'e' || c == 'E') return finish_float(start, positive, out);
    // A positive integer stays unsigned even when it would fit in an i64; read_i64 narrows it
    // later.
    if (positive) {
        out.kind = Number::Kind::u64;
        out.u = significand;
    } else if (significand == 0) {
        // -0 has no integer form.
        out.kind = Number::Kind::f64;
        out.f = -0.0;
    } else if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        out.kind = Number::Kind::i64;
        out.i = static_cast<std::int64_t>(0 - significand);
    } else {
        // More negative than the i64 minimum, for example -9223372036854775809, becomes the
        // nearest double.
        out.kind = Number::Kind::f64;
        out.f = -static_cast<double>(significand);
    }
    return true;
}

// The rest of a number that is read as a double: more integer digits, a fraction,
// an exponent; then the whole text is converted with correct rounding.
bool StreamSource::finish_float(std::size_t start, bool positive, Number& out) {
    while (peek() >= '0' && peek() <= '9') eat();
    // A '.' must be followed by at least one digit, so "1." fails.
    if (peek() == '.') {
        eat();
        bool digits = false;
        while (peek() >= '0' && peek() <= '9') {
            eat();
            digits = true;
        }
        if (!digits) {
            // At the end of the text, "1." reports an EOF instead of an invalid number.
            if (peek() < 0) return peek_error(Code::eof_while_parsing_value);
            return peek_error(Code::invalid_number);
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        // Marks where the mantissa ends; the overflow branch below looks only at this part to
        // decide whether the number is zero.
        const std::size_t mantissa_end = i_;
        eat();
        bool positive_exponent = true;
        if (peek() == '+' || peek() == '-') {
            positive_exponent = peek() == '+';
            eat();
        }
        // At least one exponent digit is required after 'e' and its optional sign, so "1e" and
        // "1e+" both fail.
        const int c = next_char();
        if (c < 0) return error(Code::eof_while_parsing_value);
        if (c < '0' || c > '9') return error(Code::invalid_number);
        // An exponent beyond 32 bits is refused at the digit that exceeds them
        // (or, when negative, makes the number zero).
        std::int64_t exponent = c - '0';
        while (peek() >= '0' && peek() <= '9') {
            const int digit = peek() - '0';
            eat();
            // The exponent is capped at INT32_MAX. For example, in "1e9999999999" the check fails
            // at the tenth digit: a nonzero mantissa with a positive exponent is out of range,
            // while any other case becomes a signed zero once the remaining digits have been
            // skipped.
            if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
                const std::string_view mantissa(reinterpret_cast<const char*>(p_ + start), mantissa_end - start);
                // The '-' and '.' in the mantissa are ignored; for example "0.000" counts as zero,
                // so "0e99999999999" gives 0.0 and not an error.
                const bool zero = mantissa.find_first_of("123456789") == std::string_view::npos;
                if (!zero && positive_exponent) return error(Code::number_out_of_range);
                while (peek() >= '0' && peek() <= '9') eat();
                out.kind = Number::Kind::f64;
                out.f = positive ? 0.0 : -0.0;
                return true;
            }
            exponent = exponent * 10 + digit;
        }
    }
    const char* first = reinterpret_cast<const char*>(p_ + start);
    const char* last = reinterpret_cast<const char*>(p_ + i_);
    double value = 0.0;
    // The whole text from `start` to the cursor, sign included, has already been checked for form,
    // so from_chars gets exactly one number to convert.
    const auto [ptr, ec] = std::from_chars(first, last, value);
    (void)ptr;
    // Too large or too small are told apart by the decimal text: decimal_magnitude_positive says
    // whether the magnitude is at least 1. The isinf test covers a conversion that reports success
    // but yields infinity.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && std::isinf(value))) {
        if (decimal_magnitude_positive(std::string_view(first, static_cast<std::size_t>(last - first)))) {
            return error(Code::number_out_of_range);
        }
        // A magnitude below the smallest double becomes zero, keeping the sign.
        value = positive ? 0.0 : -0.0;
    } else if (ec != std::errc()) {
        return error(Code::invalid_number);
    }
    out.kind = Number::Kind::f64;
    out.f = value;
    return true;
}

// A skipped number is checked for its form only.
bool StreamSource::ignore_number() {
    // Must be called with the cursor on the first digit, or after an eaten '-'. It applies the
    // same form rules as parse_number but builds no value.
    const int first = next_char();
    if (first == '0') {
        const int c = peek();
        if (c >= '0' && c <= '9') return peek_error(Code::invalid_number);
    } else if (first >= '1' && first <= '9') {
        while (peek() >= '0' && peek() <= '9') eat();
    } else {
        return error(Code::invalid_number);
    }
    if (peek() == '.') {
        eat();
        bool digits = false;
        while (peek() >= '0' && peek() <= '9') {
            eat();
            digits = true;
        }
        // A '.' with no digit after it is refused here as well, positioned at the byte that
        // follows.
        if (!digits) return peek_error(Code::invalid_number);
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        const int c = next_char();
        // The exponent needs at least one digit after 'e' and its optional sign.
        if (c < '0' || c > '9') return error(Code::invalid_number);
        while (peek() >= '0' && peek() <= '9') eat();
    }
    return true;
}

// ---- values of the wrong kind ----

// The value at the current byte is not what `expected` names: reads it far enough
// to describe it (syntax errors in it win).
bool StreamSource::peek_invalid_type(std::string_view expected) {
    // Scalars are consumed first, so a malformed literal, number or string reports its syntax
    // error instead of the type mismatch. Containers are named without being read, and place_here
    // positions the error at the bracket itself.
    const int c = peek();
    switch (c) {
        case 'n':
            eat();
            if (!parse_ident("ull")) return false;
            return invalid_type_here("null", expected);
        case 't':
            eat();
            if (!parse_ident("rue")) return false;
            return invalid_type_here("boolean `true`", expected);
        case 'f':
            eat();
            if (!parse_ident("alse")) return false;
            return invalid_type_here("boolean `false`", expected);
        case '-': {
            eat();
            Number n;
            if (!parse_number(false, n)) return false;
            return invalid_type_here(describe_number(n), expected);
        }
        case '"': {
            eat();
            std::string_view text;
            if (!parse_str(text)) return false;
            return invalid_type_here("string " + debug_quote(text), expected);
        }
        // The bracket is left unconsumed.
        case '[': return invalid_type_here("sequence", expected);
        case '{': return invalid_type_here("map", expected);
        default:
            if (c >= '0' && c <= '9') {
                Number n;
                if (!parse_number(true, n)) return false;
                return invalid_type_here(describe_number(n), expected);
            }
            // The byte cannot begin any JSON value.
            return peek_error(Code::expected_some_value);
    }
}

// ---- scalars ----

bool StreamSource::read_string(std::string& out) {
    // The end of the text is reported as an EOF; any other non-quote byte is described as a value
    // of the wrong type.
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c != '"') return peek_invalid_type("a string");
    eat();
    std::string_view text;
    if (!parse_str(text)) return false;
    // Copied because `text` may point into scratch_, which the next parsed string clears.
    out.assign(text);
    return true;
}

bool StreamSource::read_bool(bool& out) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c == 't') {
        eat();
        if (!parse_ident("rue")) return false;
        out = true;
        return true;
    }
    if (c == 'f') {
        eat();
        if (!parse_ident("alse")) return false;
        out = false;
        return true;
    }
    return peek_invalid_type("a boolean");
}

// Shared by read_u64, read_i64 and read_f64, so all three report syntax errors the same way;
// anything that is not a number becomes an invalid-type error that names `expected`.
bool StreamSource::read_number_value(Number& n, std::string_view expected) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c == '-') {
        eat();
        return parse_number(false, n);
    }
    if (c >= '0' && c <= '9') return parse_number(true, n);
    return peek_invalid_type(expected);
}

bool StreamSource::read_u64(std::uint64_t& out) {
    Number n;
    if (!read_number_value(n, "u64")) return false;
    switch (n.kind) {
        case Number::Kind::u64: out = n.u; return true;
        // A negative integer counts as a wrong value, not a wrong type. For example, -1 gives
        // "invalid value: integer `-1`, expected u64".
        case Number::Kind::i64: return fail_here(fmt::format("invalid value: {}, expected u64", describe_number(n)));
        case Number::Kind::f64: break;
    }
    // A double, even one with no fraction such as 1.0, is a wrong type for u64.
    return invalid_type_here(describe_number(n), "u64");
}

// The number is checked for its form only, as a skipped one, and taken when its
// text is a whole number of at most 64 bits.
bool StreamSource::read_u64_or_skip(std::uint64_t& out, bool& was_u64) {
    was_u64 = false;
    const int c = skip_ws();
    // Anything that does not start with a digit, including '-', a string or the end of the text,
    // is skipped whole; skip reports any syntax error in it.
    if (c < '0' || c > '9') return skip();
    const std::size_t start = i_;
    if (!ignore_number()) return false;
    const char* first = reinterpret_cast<const char*>(p_ + start);
    const char* last = reinterpret_cast<const char*>(p_ + i_);
    std::uint64_t value = 0;
    // The value is taken only when from_chars consumes every byte. "1.0" stops at '.', "1e3" at
    // 'e', and a 21-digit integer reports result_out_of_range, so all three are skipped without
    // being taken.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && end == last) {
        out = value;
        was_u64 = true;
    }
    return true;
}

bool StreamSource::read_i64(std::int64_t& out) {
    Number n;
    if (!read_number_value(n, "i64")) return false;
    switch (n.kind) {
        case Number::Kind::u64:
            // An unsigned value above INT64_MAX, for example 9223372036854775808, is an invalid
            // value for i64.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail_here(fmt::format("invalid value: {}, expected i64", describe_number(n)));
            }
            out = static_cast<std::int64_t>(n.u);
            return true;
        case Number::Kind::i64: out = n.i; return true;
        case Number::Kind::f64: break;
    }
    return invalid_type_here(describe_number(n), "i64");
}

// Any number is accepted; integers are converted to the nearest double, so a u64 above 2^53 may be
// rounded.
bool StreamSource::read_f64(double& out) {
    Number n;
    if (!read_number_value(n, "f64")) return false;
    switch (n.kind) {
        case Number::Kind::u64: out = static_cast<double>(n.u); break;
        case Number::Kind::i64: out = static_cast<double>(n.i); break;
        case Number::Kind::f64: out = n.f; break;
    }
    return true;
}

// Only the literal null is a unit; anything else is described as a value of the wrong type.
bool StreamSource::read_unit() {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c == 'n') {
        eat();
        return parse_ident("ull");
    }
    return peek_invalid_type("unit");
}

// Nothing is consumed unless the next byte is 'n'; when was_null comes back false, the value is
// left in place for the next read.
bool StreamSource::read_null(bool& was_null) {
    was_null = false;
    if (skip_ws() != 'n') return true;
    eat();
    if (!parse_ident("ull")) return false;
    was_null = true;
    return true;
}

// ---- skipping ----

// Without recursion, so that no nesting depth can exhaust the stack.
bool StreamSource::skip() {
    // Nesting is tracked in this string instead of on the call stack, and skip never calls enter,
    // so recursion_limit does not apply to skipped values.
    std::string frames;  // '[' or '{' per open container
    for (;;) {
        // One value.
        int c = skip_ws();
        // Set when this pass opened a container, whose first entry may be a closing bracket or an
        // element, but never a comma.
        bool opened = false;
        switch (c) {
            case -1: return peek_error(Code::eof_while_parsing_value);
            case 'n':
                eat();
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                eat();
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                eat();
                if (!parse_ident("alse")) return false;
                break;
            case '-':
                eat();
                if (!ignore_number()) return false;
                break;
            case '"':
                eat();
                if (!ignore_str()) return false;
                break;
            case '[':
            case '{':
                eat();
                frames.push_back(static_cast<char>(c));
                opened = true;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    if (!ignore_number()) return false;
                    break;
                }
                return peek_error(Code::expected_some_value);
        }
        // A scalar with no container around it is the whole value.
        if (frames.empty()) return true;
        // After the value: close containers, or move to the next member.
        bool accept_comma = !opened;
        for (;;) {
            const char frame = frames.back();
            c = skip_ws();
            if (c == ',' && accept_comma) {
                eat();
                break;
            }
            // Only a bracket of the matching kind closes the innermost container; a mismatched one
            // falls through to the errors below.
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                eat();
                frames.pop_back();
                if (frames.empty()) return true;
                // Closing an inner container completes a value of the outer one, which then
                // expects a comma or its own closing bracket.
                accept_comma = true;
                continue;
            }
            if (c < 0) {
                return peek_error(frame == '[' ? Code::eof_while_parsing_list : Code::eof_while_parsing_object);
            }
            // For example, "[1 2]" fails at the '2' with expected `,` or `]`.
            if (accept_comma) {
                return peek_error(frame == '[' ? Code::expected_list_comma_or_end : Code::expected_object_comma_or_end);
            }
            break;  // the first element or member of a container just opened
        }
        // In an object, every entry, whether the first one or one after a comma, starts with a
        // string key and a colon before its value is read on the next pass.
        if (frames.back() == '{') {
            c = skip_ws();
            if (c < 0) return peek_error(Code::eof_while_parsing_object);
            if (c != '"') return peek_error(Code::key_must_be_a_string);
            eat();
            if (!ignore_str()) return false;
            c = skip_ws();
            if (c < 0) return peek_error(Code::eof_while_parsing_object);
            if (c != ':') return peek_error(Code::expected_colon);
            eat();
        }
    }
}

// ---- whole values ----

bool StreamSource::parse_value(Value& out) {
    // Builds a Value tree. Recursion is bounded because each container calls enter before reading
    // its contents.
    const int c = skip_ws();
    switch (c) {
        case -1: return peek_error(Code::eof_while_parsing_value);
        case 'n':
            eat();
            if (!parse_ident("ull")) return false;
            out = Value();
            return true;
        case 't':
            eat();
            if (!parse_ident("rue")) return false;
            out = Value(true);
            return true;
        case 'f':
            eat();
            if (!parse_ident("alse")) return false;
            out = Value(false);
            return true;
        case '"': {
            eat();
            std::string_view text;
            if (!parse_str(text)) return false;
            out = Value(std::string(text));
            return true;
        }
        case '[': {
            // Depth is checked before the bracket is consumed, so no contents are read once the
            // limit is reached.
            if (!enter()) return false;
            eat();
            Value::Array elements;
            StreamSeq seq(*this);
            bool ok = true;
            for (;;) {
                bool has = false;
                if (!seq.next(has)) {
                    ok = false;
                    break;
                }
                if (!has) break;
                // The element slot is added before parsing; on failure it stays in the local
                // array, which is discarded.
                if (!parse_value(elements.emplace_back())) {
                    ok = false;
                    break;
                }
            }
            // The depth is restored before the closing bracket is read. After a failure, end_seq
            // runs in its lenient mode, so the first error stays the one reported.
            leave();
            const bool closed = end_seq(ok);
            if (!ok || !closed) return false;
            out = Value(std::move(elements));
            return true;
        }
        case '{': {
            if (!enter()) return false;
            eat();
            Value::Object members;
            StreamMap map(*this);
            bool ok = true;
            for (;;) {
                std::string_view key;
                bool has = false;
                if (!map.next_key(key, has)) {
                    ok = false;
                    break;
                }
                if (!has) break;
                // Keys are appended in document order with no duplicate check, so a repeated key
                // yields two members.
                Member& member = members.emplace_back();
                // The key is copied before the value is parsed, because the key's view may point
                // into scratch_, which the value's strings would overwrite.
                member.key.assign(key);
                if (!map.value() || !parse_value(member.value)) {
                    ok = false;
                    break;
                }
            }
            leave();
            const bool closed = end_map(ok);
            if (!ok || !closed) return false;
            out = Value(std::move(members));
            return true;
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number n;
                // The sign is consumed here, matching parse_number's precondition for negative
                // numbers.
                if (c == '-') eat();
                if (!parse_number(c != '-', n)) return false;
                switch (n.kind) {
                    case Number::Kind::u64: out = Value(n.u); break;
                    case Number::Kind::i64: out = Value(n.i); break;
                    case Number::Kind::f64: out = Value(n.f); break;
                }
                return true;
            }
            return peek_error(Code::expected_some_value);
    }
}

// Gives codecs the whole value at the cursor as a tree, with the same nesting limit as the
// containers read through visit_seq and visit_map.
bool StreamSource::read_value(Value& out) { return parse_value(out); }

// ---- containers ----

bool StreamSource::end_seq(bool strict) {
    // Elements that the body left unread show up here as a comma. For example, if the body reads
    // one element of "[1,2]", the byte after the comma is '2', which gives trailing_characters; a
    // comma followed by ']' gives trailing_comma.
    const int c = skip_ws();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        const int after = skip_ws();
        // In lenient mode the comma and any whitespace after it are consumed, but no new error is
        // recorded.
        if (!strict) return false;
        return peek_error(after == ']' ? Code::trailing_comma : Code::trailing_characters);
    }
    if (!strict) return false;
    if (c < 0) return peek_error(Code::eof_while_parsing_list);
    return peek_error(Code::trailing_characters);
}

// Unlike end_seq, a comma here always gives trailing_comma, whatever follows it.
bool StreamSource::end_map(bool strict) {
    const int c = skip_ws();
    if (c == '}') {
        eat();
        return true;
    }
    if (!strict) return false;
    if (c == ',') return peek_error(Code::trailing_comma);
    if (c < 0) return peek_error(Code::eof_while_parsing_object);
    return peek_error(Code::trailing_characters);
}

// Consumes the colon between a key and its value; both StreamMap::value and read_enum go through
// it.
bool StreamSource::parse_object_colon() {
    const int c = skip_ws();
    if (c == ':') {
        eat();
        return true;
    }
    if (c < 0) return peek_error(Code::eof_while_parsing_object);
    return peek_error(Code::expected_colon);
}

// At ']' this returns true with `has` false and leaves the bracket for end_seq; any other byte
// means another element is expected.
bool StreamSeq::next(bool& has) {
    has = false;
    int c = source_.skip_ws();
    if (c == ']') return true;
    // A comma is accepted only between elements; a leading comma is not consumed here, and the
    // element read that follows fails on it.
    if (c == ',' && !first_) {
        source_.eat();
        c = source_.skip_ws();
    } else if (c >= 0) {
        // Two elements with no comma between them, as in "[1 2]".
        if (!first_) return source_.peek_error(Code::expected_list_comma_or_end);
        first_ = false;
    } else {
        return source_.peek_error(Code::eof_while_parsing_list);
    }
    // A comma directly before ']', as in "[1,]".
    if (c == ']') return source_.peek_error(Code::trailing_comma);
    if (c < 0) return source_.peek_error(Code::eof_while_parsing_value);
    has = true;
    return true;
}

Source& StreamSeq::element() { return source_; }

// Same protocol as StreamSeq::next, except that the entry must begin with a quoted key. `key` may
// point into scratch_, so it must be copied before another string is parsed.
bool StreamMap::next_key(std::string_view& key, bool& has) {
    has = false;
    int c = source_.skip_ws();
    if (c == '}') return true;
    if (c == ',' && !first_) {
        source_.eat();
        c = source_.skip_ws();
    } else if (c >= 0) {
        if (!first_) return source_.peek_error(Code::expected_object_comma_or_end);
        first_ = false;
    } else {
        return source_.peek_error(Code::eof_while_parsing_object);
    }
    if (c == '"') {
        source_.eat();
        if (!source_.parse_str(key)) return false;
        has = true;
        return true;
    }
    // A comma directly before '}', as in {"a":1,}.
    if (c == '}') return source_.peek_error(Code::trailing_comma);
    if (c < 0) return source_.peek_error(Code::eof_while_parsing_value);
    return source_.peek_error(Code::key_must_be_a_string);
}

// Must be called after a next_key that set `has` and before the member's value is read.
bool StreamMap::value() { return source_.parse_object_colon(); }

Source& StreamMap::source() { return source_; }

// The caller has peeked '[' without consuming it. After a failed body or closing bracket,
// place_here positions a codec failure at the byte where reading stopped.
bool StreamSource::visit_seq(FunctionRef<bool(SeqAccess&)> body) {
    if (!enter()) return false;
    eat();
    StreamSeq seq(*this);
    const bool ok = body(seq);
    leave();
    const bool closed = end_seq(ok);
    if (!ok || !closed) return place_here();
    return true;
}

bool StreamSource::visit_map(FunctionRef<bool(MapAccess&)> body) {
    if (!enter()) return false;
    eat();
    StreamMap map(*this);
    const bool ok = body(map);
    leave();
    const bool closed = end_map(ok);
    if (!ok || !closed) return place_here();
    return true;
}

// The end of the text gets its own EOF error; anything other than '[' is described as a value of
// the wrong type.
bool StreamSource::read_seq(std::string_view expected, FunctionRef<bool(SeqAccess&)> body) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c != '[') return peek_invalid_type(expected);
    return visit_seq(body);
}

bool StreamSource::read_map(std::string_view expected, FunctionRef<bool(MapAccess&)> body) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c != '{') return peek_invalid_type(expected);
    return visit_map(body);
}

// A struct may be written either as an object of named fields or as an array of fields in order;
// the peeked bracket chooses which callback runs.
bool StreamSource::read_struct(StructInfo info, FunctionRef<bool(MapAccess&)> on_map,
                               FunctionRef<bool(SeqAccess&)> on_seq) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c == '{') return visit_map(on_map);
    if (c == '[') return visit_seq(on_seq);
    // For example, a string where `info.name` is "Point" gives "invalid type: string ..., expected
    // struct Point".
    return peek_invalid_type(fmt::format("struct {}", info.name));
}

// A variant name, as a string.
bool StreamSource::read_variant_name(std::span<const std::string_view> names, std::size_t& index) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c != '"') return peek_invalid_type("variant identifier");
    eat();
    std::string_view text;
    if (!parse_str(text)) return false;
    // A linear search in which the first equal name wins; its position in `names` is the resulting
    // index.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == text) {
            index = k;
            return true;
        }
    }
    // The closing quote is already consumed, so the unknown-variant error is positioned after the
    // name.
    return fail_here(unknown_variant_message(text, names));
}

// A variant with no data may be written as "Name" or as {"Name": null}; any other value form is
// refused as expected_some_value.
bool StreamSource::read_enum(std::span<const std::string_view> names, std::size_t& index) {
    const int c = skip_ws();
    if (c == '"') return read_variant_name(names, index);
    if (c == '{') {
        // {"Name": null}
        if (!enter()) return false;
        eat();
        // The name, the colon and a null must follow in this order; && stops at the first one that
        // fails, whose error is the one kept.
        const bool ok = read_variant_name(names, index) && parse_object_colon() && read_unit();
        // Called whether or not the reads succeeded, so every successful enter is paired with a
        // leave.
        leave();
        if (!ok) return false;
        const int close = skip_ws();
        if (close == '}') {
            eat();
            return true;
        }
        // A member after the null, as in {"A": null, "B": null}, reaches the last error, since
        // only a closing brace may end this form.
        if (close < 0) return error(Code::eof_while_parsing_object);
        return error(Code::expected_some_value);
    }
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    return peek_error(Code::expected_some_value);
}

// Reads an object in which one member, `tag_key`, names the variant and may appear at any
// position. Every other member is collected in document order into `rest`, leaving the variant's
// own fields for the caller.
bool StreamSource::read_tagged(std::string_view enum_name, std::string_view tag_key,
                               std::span<const std::string_view> tags, std::size_t& index, Value& rest) {
    const int c = skip_ws();
    if (c < 0) return peek_error(Code::eof_while_parsing_value);
    if (c != '{') return peek_invalid_type(fmt::format("internally tagged enum {}", enum_name));
    if (!enter()) return false;
    eat();
    Value::Object members;
    StreamMap map(*this);
    bool ok = true;
    bool tag_seen = false;
    for (;;) {
        std::string_view key;
        bool has = false;
        if (!map.next_key(key, has)) {
            ok = false;
            break;
        }
        if (!has) break;
        // The tag is matched by exact key text; its value must be a variant name from `tags`.
        if (key == tag_key) {
            // A second tag member ends the loop with a duplicate-field failure.
            if (tag_seen) {
                ok = fail_duplicate_field(tag_key);
                break;
            }
            tag_seen = true;
            if (!map.value() || !read_variant_name(tags, index)) {
                ok = false;
                break;
            }
            // The tag member is not copied into `rest`.
            continue;
        }
        Member& member = members.emplace_back();
        member.key.assign(key);
        if (!map.value() || !parse_value(member.value)) {
            ok = false;
            break;
        }
    }
    // A missing tag is reported only once the whole object has been read without another error.
    if (ok && !tag_seen) ok = fail_missing_field(tag_key);
    leave();
    // In strict mode, an object that has ended but lacks a closing brace is reported here; after a
    // failure, end_map only moves past the brace when one is present.
    const bool closed = end_map(ok);
    if (!ok || !closed) return place_here();
    // `rest` holds every member except the tag, as an object.
    rest = Value(std::move(members));
    return true;
}

}  // namespace

// Entry point: `body` reads the top-level value through the source, and end() then allows only
// whitespace after it. On any failure, the reason, line, column and field of the shared
// ReadFailure are moved into `error`.
bool read_document(std::string_view text, FunctionRef<bool(Source&)> body, JsonError& error) {
    ReadFailure failure;
    StreamSource source(text, failure);
    // end() runs only when the body succeeds, so a codec failure is never replaced by a
    // trailing-characters error.
    if (body(source) && source.end()) return true;
    // Positions a failure that a codec raised without one, at the byte where reading stopped.
    source.place_here();
    error = JsonError(std::move(failure.reason), failure.line, failure.column);
    error.set_field(std::move(failure.field));
    return false;
}

}  // namespace shared::json::detail
