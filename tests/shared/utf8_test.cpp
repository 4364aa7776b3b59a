/*
 * Tests shared::read_code_point, which reads one code point from the start of a byte string and
 * gives its value, its length in bytes and whether it is valid. is_utf8 and decode_utf8_lossy are
 * tested alongside it. An invalid start yields U+FFFD, valid false and length 1, while a sequence
 * cut short reports as many bytes as matched its form.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shared/utf8.hpp"

namespace {

using shared::read_code_point;

TEST(Utf8Reader, ReadsOneCodePointOrTheLongestStartOfOne) {
    struct Case {
        std::string_view bytes;
        char32_t value;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"a", U'a', 1, true},
        {"\xC3\xA9x", U'\u00E9', 2, true},
        {"\xE1\xBA\xBF", U'\u1EBF', 3, true},
        {"\xEF\xBC\xA1", U'\uFF21', 3, true},
        {"\xF0\x90\x90\xA8", U'\U00010428', 4, true},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        // Overlong forms, surrogates and values above U+10FFFF are no sequence.
        {"\xC0\xAF", U'\uFFFD', 1, false},
        {"\xE0\x80\xAF", U'\uFFFD', 1, false},
        {"\xED\xA0\x80", U'\uFFFD', 1, false},
        {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},
        {"\xF5\x80", U'\uFFFD', 1, false},
        {"\x80", U'\uFFFD', 1, false},
        // A sequence cut short is read as far as it went.
        {"\xE1\xBA", U'\uFFFD', 2, false},
        {"\xF0\x90\x90x", U'\uFFFD', 3, false},
        {"\xC3", U'\uFFFD', 1, false},
    };
    for (const auto& [bytes, value, length, valid] : cases) {
        const shared::CodePoint c = read_code_point(bytes);
        // PrintToString shows the bytes escaped when a case fails.
        EXPECT_EQ(c.value, value) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(c.length, length) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(c.valid, valid) << testing::PrintToString(std::string(bytes));
    }
    EXPECT_TRUE(shared::is_utf8("Thế giới"));
    EXPECT_FALSE(shared::is_utf8("ok\xE1\xBA"));
    // Each cut sequence and each stray byte becomes a single U+FFFD, giving three replacements
    // around a and b.
    EXPECT_EQ(shared::decode_utf8_lossy("a\xE1\xBA" "b\xFF\xF0\x90\x90"), "a\uFFFDb\uFFFD\uFFFD");
}

}  // namespace
