#pragma once
// Reading one UTF-8 code point at a time. Written out in full in this header, so the
// platform layer and the shared library above it use the same reader.

#include <cstddef>
#include <string_view>

namespace platform {

// One code point read from the front of UTF-8 text.
struct CodePoint {
    char32_t value = 0;       // U+FFFD for bytes that are no valid sequence
    std::size_t length = 0;   // the bytes read
    bool valid = false;
};

// Reads the sequence at the front of `text`, which is not empty. Strict UTF-8: no
// overlong forms, no surrogates, nothing above U+10FFFF. Bytes that are no valid
// sequence read as one invalid code point covering the longest start of a sequence
// they hold, at least one byte, as Unicode recommends for replacing them.
constexpr CodePoint read_code_point(std::string_view text) noexcept {
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {U'\uFFFD', 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = k < text.size() ? byte(k) : 0;
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {U'\uFFFD', k, false};
        value = value << 6 | (next & 0x3Fu);
    }
    return {value, length, true};
}

// Whether the whole text is strict UTF-8.
constexpr bool is_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = read_code_point(text.substr(i));
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

}  // namespace platform
