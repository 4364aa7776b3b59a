/*
 * Formats reading errors for display, and builds a concealed copy that keeps the reader's own
 * wording but drops text taken from the input. Also builds the standard wording for struct and
 * unknown-variant messages that the readers raise. decimal_magnitude_positive tells from a JSON
 * number's text alone whether its magnitude is at least one. is_valid_utf8 checks UTF-8 with a
 * fast path over ASCII runs.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "json_internal.hpp"
#include "shared/error.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/error.hpp"
#include "shared/utf8.hpp"

namespace shared::json {

std::string JsonError::message() const {
    if (line_ == 0) return reason_;
    return fmt::format("{} at line {} column {}", reason_, line_, column_);
}

std::string JsonError::debug() const {
    // Unlike message(), this always shows line and column, even when both are 0.
    return fmt::format("Error({}, line: {}, column: {})", debug_quote(reason_), line_, column_);
}

// The copy keeps the place and field and rewrites only the reason. For example, "invalid type:
// string \"abc\", expected u64" becomes "invalid type: string, expected u64".
JsonError JsonError::concealed() const {
    JsonError out = *this;
    for (const std::string_view prefix : {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
        if (!reason_.starts_with(prefix)) continue;
        // The expected part is the reader's own text; the found part may hold the value.
        const std::size_t expected = reason_.rfind(", expected ");
        // With no usable ", expected " the found part falls back to "value" and there is no tail,
        // giving e.g. "invalid value: value".
        std::string found = "value";
        std::string tail;
        if (expected != std::string::npos && expected >= prefix.size()) {
            const std::string_view described = std::string_view(reason_).substr(prefix.size(), expected - prefix.size());
            // Only the first word survives: "integer `5`" gives "integer", and "floating point
            // `1.5`" gives "floating"; a found part with no space is kept whole.
            found = std::string(described.substr(0, described.find(' ')));
            tail = reason_.substr(expected);
        }
        out.reason_ = std::string(prefix) + found + tail;
        // The field name is appended as " in field `name`" to the rewritten reason only.
        if (!field_.empty()) out.reason_ += fmt::format(" in field `{}`", field_);
        // Only the first matching prefix is applied.
        break;
    }
    // An enumeration's unknown name is the value itself; the names it could be are ours.
    if (constexpr std::string_view unknown = "unknown variant `"; reason_.starts_with(unknown)) {
        // The names follow the last of these; the value may hold anything.
        std::size_t close = reason_.rfind("`, expected ");
        // This second form is the one unknown_variant_message writes when there are no names.
        if (close == std::string::npos) close = reason_.rfind("`, there are no variants");
        // substr(close + 1) drops the closing backtick of the value, so "unknown variant `x`,
        // expected `a`" becomes "unknown variant, expected `a`". When neither marker is found the
        // result is just "unknown variant".
        out.reason_ = "unknown variant" + (close == std::string::npos || close < unknown.size()
                                               ? std::string()
                                               : reason_.substr(close + 1));
        if (!field_.empty()) out.reason_ += fmt::format(" in field `{}`", field_);
    }
    return out;
}

namespace detail {

std::string struct_with_elements(std::string_view name, std::size_t count) {
    // Example: count 1 gives "struct P with 1 element", and 2 gives "struct P with 2 elements".
    return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> names) {
    if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", found);
    std::string expected;
    if (names.size() == 1) {
        expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        // Three or more names fall to the next branch, e.g. "one of `a`, `b`, `c`".
        expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) expected += ", ";
            expected += fmt::format("`{}`", names[i]);
        }
    }
    return fmt::format("unknown variant `{}`, expected {}", found, expected);
}

// Assumes JSON number syntax. It finds the power of ten of the first non-zero digit and adds the
// exponent, so the result is true exactly when that sum is at least 0. Example: "0.05e2" gives
// first = -2 and exponent 2, so it returns true (the value is 5); "0.5" gives -1 and returns
// false.
bool decimal_magnitude_positive(std::string_view number) noexcept {
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-') ++i;
    // The decimal exponent of the first non-zero digit.
    long long first = 0;
    bool found = false;
    long long integer_digits = 0;
    const std::size_t integer_start = i;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
    integer_digits = static_cast<long long>(i - integer_start);
    for (std::size_t j = integer_start; j < i && !found; ++j) {
        if (number[j] != '0') {
            // Example: for "120", integer_digits is 3 and the '1' at j = 0 gives first = 2.
            first = integer_digits - 1 - static_cast<long long>(j - integer_start);
            found = true;
        }
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        // The first fraction digit stands at 10^-1, and each later digit is one power lower.
        long long position = -1;
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i, --position) {
            if (!found && number[i] != '0') {
                first = position;
                found = true;
            }
        }
    }
    // When every digit is zero the value is zero, which never reaches magnitude one, whatever the
    // exponent.
    if (!found) return false;
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            // Capping stops the long long from overflowing on a very long exponent. Once the
            // exponent is that large, the sign of first + exponent is already settled for any text
            // shorter than that many digits.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return first + exponent >= 0;
}

}  // namespace detail

// ASCII bytes are accepted directly. Any other byte starts a sequence that read_code_point must
// report valid, and its length decides how far to step.
bool is_valid_utf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t chunk;
            // memcpy reads eight bytes with no alignment requirement on the string's data.
            std::memcpy(&chunk, p + i, 8);
            // A set high bit in any byte ends the fast path; that byte and those after it are then
            // handled one at a time.
            if (chunk & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        // Covers ASCII bytes left after a chunk broke off, and tails shorter than eight bytes.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const CodePoint c = read_code_point(text.substr(i));
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

}  // namespace shared::json
