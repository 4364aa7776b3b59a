/*
 * Builds JSON text into one string. append_escaped writes quoted, escaped strings, format_float
 * prints finite doubles in a fixed or exponent form, and Writer appends values, keys and
 * containers to out_. Writer keeps a stack with one frame per open object or array, recording
 * which kind it is and how many members it holds. The top frame decides the comma before a member
 * and, in pretty style, the newline and indent. Calls must nest: a key before each object value,
 * and each begin_ closed by its matching end_.
 */
#include "shared/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace shared::json {

// Copies runs of plain bytes in one append and escapes only the quote, the backslash and bytes
// below 0x20. Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays as it is.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the run since the last escaped byte before writing this byte's escape; start
        // then moves past it.
        out.append(text.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    // Writes the tail after the last escaped byte, or the whole text when nothing was escaped.
    out.append(text.data() + start, text.size() - start);
    out.push_back('"');
}

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // signbit keeps the sign of negative zero, so -0.0 prints as "-0.0".
    const bool negative = std::signbit(value);
    std::string out = negative ? "-" : "";
    if (value == 0.0) return out + "0.0";

    // The shortest digits that read back as the same double, and the decimal
    // exponent of the first of them.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_at)) {
        if (c != '.') digits.push_back(c);
    }
    // The exponent after 'e' may carry a sign, as in "1.234e+01"; atoi reads that as 1.
    const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int k = exponent - (length - 1);  // the exponent of the last digit
    // Worked example: 12.34 gives "1.234e+01", so digits is "1234", length 4, exponent 1, k = -2
    // and kk = 2, which chooses the second branch: "12" + "." + "34".
    const int kk = length + k;              // 10^(kk-1) <= value < 10^kk

    // Integers with at most 16 digits before the point are padded with zeros. 1e16 has kk 17 and
    // falls through to the exponent form "1e16".
    if (k >= 0 && kk <= 16) {
        // 1234e7 -> 12340000000.0
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // 1234e-2 -> 12.34
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 1234e-6 -> 0.001234
        out += "0.";
        // kk from -4 to 0 gives four to zero zeros after the point: 0.5 (kk 0) prints "0.5" and
        // 1e-5 (kk -4) prints "0.00001". 1e-6 (kk -5) goes to the exponent form "1e-6".
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // 1e30, 1234e30 -> 1.234e33
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // kk - 1 is the exponent of the first digit, printed with its sign, so 1.5e-7 (digits
        // "15", kk -6) prints "1.5e-7".
        out += std::to_string(kk - 1);
    }
    return out;
}

void Writer::newline_and_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    if (frames_.empty()) return;
    Frame& top = frames_.back();
    // Inside an object, key already wrote the comma and indent and counted the member, so the
    // value adds nothing before itself.
    if (top.object) return;  // the key has placed the value
    if (top.count > 0) out_.push_back(',');
    // The indent is the number of open containers, two spaces each: a member of a top-level array
    // gets two spaces.
    if (style_ == Style::pretty) newline_and_indent(frames_.size());
    ++top.count;
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::number(std::uint64_t value) {
    before_value();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void Writer::number(std::int64_t value) {
    before_value();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void Writer::number(double value) {
    // JSON has no NaN or infinity, so non-finite doubles are written as null; format_float's "NaN"
    // and "inf" branches are never reached from here.
    if (!std::isfinite(value)) {
        null();
        return;
    }
    before_value();
    out_ += format_float(value);
}

void Writer::string(std::string_view text) {
    before_value();
    append_escaped(out_, text);
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    frames_.push_back(Frame{true, 0});
}

// Requires an object on top of the stack. Here count counts keys, and before_value leaves the
// count alone for the value that follows.
void Writer::key(std::string_view name) {
    Frame& top = frames_.back();
    if (top.count > 0) out_.push_back(',');
    if (style_ == Style::pretty) newline_and_indent(frames_.size());
    ++top.count;
    append_escaped(out_, name);
    out_ += style_ == Style::pretty ? ": " : ":";
}

void Writer::end_object() {
    const Frame top = frames_.back();
    frames_.pop_back();
    // The closing brace is indented to the parent's depth, one level less than the members; an
    // empty object stays "{}" with no newline.
    if (style_ == Style::pretty && top.count > 0) newline_and_indent(frames_.size());
    out_.push_back('}');
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    frames_.push_back(Frame{false, 0});
}

// Pops without checking the frame's kind, so callers must close containers in the order they
// opened them. Worked example: pretty [1] writes "[", then "\n  1", then "\n]".
void Writer::end_array() {
    const Frame top = frames_.back();
    frames_.pop_back();
    if (style_ == Style::pretty && top.count > 0) newline_and_indent(frames_.size());
    out_.push_back(']');
}

}  // namespace shared::json
