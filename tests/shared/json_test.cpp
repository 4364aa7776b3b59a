/*
 * Exercises the shared::json library and its document-file helpers. It reads typed records,
 * enumerations and variants from text, checks the exact error messages with their line and column,
 * and writes values back in compact and pretty form. Each test type in the anonymous namespace is
 * tied to the library by a specialization of Record, Enum, Untagged or Tagged, which gives its
 * name and its field or case list; parse<T> and to_json both work from these. The parameterized
 * suites pass Case rows through error_of, which turns success into "<ok>" so that one string
 * comparison covers both outcomes. The file tests work in temporary directories and check what is
 * left on disk after atomic writes, temporary-file cleanup and the setting aside of unreadable
 * files.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Must follow windows.h.
#include <aclapi.h>
#include <sddl.h>
#endif

#include "shared/error.hpp"
#include "shared/json/document_file.hpp"
#include "platform/temporary_file.hpp"
#include "shared/json/json.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_file.hpp"

namespace json = shared::json;

namespace {

// Smallest record under test: two required strings, whose order in Record<Download> also fixes the
// order of the array form.
struct Download {
    std::string sha1;
    std::string url;
    bool operator==(const Download&) const = default;
};

struct JavaVersion {
    // Unsigned 64-bit, so negative, fractional and exponent numbers are refused, while
    // 18446744073709551615 is still accepted.
    std::uint64_t majorVersion = 0;  // NOLINT(readability-identifier-naming): the document's key
    bool operator==(const JavaVersion&) const = default;
};

// Signed 64-bit counterpart of JavaVersion, used to test both ends of the i64 range.
struct Signed {
    std::int64_t value = 0;
};

// Read and written by the exact case names listed in Enum<Color>, never by their underlying
// numbers.
enum class Color : std::uint8_t { Red, Green, Blue };
// Has two cases, so its unknown-variant message uses "or" where Color's three-case message uses
// "one of".
enum class Lang : std::uint8_t { English, Russian };

// Covers each kind of field at once: required text, an optional, a defaulted list and bool, a map,
// an optional nested record and an enumeration; its seven fields are also the seven slots of its
// array form.
struct Entry {
    std::string name;
    std::optional<std::string> label;
    std::vector<Download> files;
    // The default is repeated in Record<Entry>, so an Entry built in code and one read without
    // "overwrite" agree.
    bool overwrite = true;
    std::unordered_map<std::string, std::string> natives;
    std::optional<JavaVersion> java;
    Lang lang = Lang::English;
    bool operator==(const Entry&) const = default;
};

// Two untagged forms, as the argument lists of version documents have them.
using ArgumentValue = std::variant<std::string, std::vector<std::string>>;
// Its value is itself an untagged variant, so reading one Argument nests one untagged choice
// inside another.
struct Complex {
    ArgumentValue value;
    std::vector<std::string> rules;
    bool operator==(const Complex&) const = default;
};
using Argument = std::variant<std::string, Complex>;

// First alternative of Backend, chosen by the first entry of the tags array in Tagged<Backend>.
struct Telegram {
    std::string auth_base_url;
    bool operator==(const Telegram&) const = default;
};
// Second alternative of Backend, with two required strings, so the tests can check missing-field
// and wrong-type reports inside a tagged value.
struct ElyBy {
    std::string client_id;
    std::string client_secret;
    bool operator==(const ElyBy&) const = default;
};
// Has no fields, so in JSON it is only the tag object, and any other keys beside the tag are
// skipped.
struct Microsoft {
    bool operator==(const Microsoft&) const = default;
};
using Backend = std::variant<Telegram, ElyBy, Microsoft>;

// Outer record that carries both kinds of variant: an optional tagged backend and a defaulted list
// of untagged arguments.
struct Holder {
    std::optional<Backend> backend;
    std::vector<Argument> args;
    bool operator==(const Holder&) const = default;
};

}  // namespace

// The name appears in messages as "struct Download"; the fields tuple gives both the object keys
// and the array-form order.
template <>
struct shared::json::Record<Download> {
    static constexpr std::string_view name = "Download";
    // Each json::field pairs a key with a member pointer; keys are matched byte for byte, so
    // "Sha1" does not fill sha1.
    static constexpr auto fields = std::make_tuple(json::field("sha1", &Download::sha1), json::field("url", &Download::url));
};

template <>
struct shared::json::Record<JavaVersion> {
    static constexpr std::string_view name = "JavaVersion";
    // The one field makes the array form one element long, as in the "[17]" case.
    static constexpr auto fields = std::make_tuple(json::field("majorVersion", &JavaVersion::majorVersion));
};

template <>
struct shared::json::Record<Signed> {
    static constexpr std::string_view name = "Signed";
    // The same shape as JavaVersion, but with an i64 member, so range checks report "expected
    // i64".
    static constexpr auto fields = std::make_tuple(json::field("value", &Signed::value));
};

template <>
struct shared::json::Enum<Color> {
    // The array order is the order the names appear in the unknown-variant message: `Red`,
    // `Green`, `Blue`.
    static constexpr std::array cases{json::Case<Color>{"Red", Color::Red}, json::Case<Color>{"Green", Color::Green},
                                      json::Case<Color>{"Blue", Color::Blue}};
};

template <>
struct shared::json::Enum<Lang> {
    // With two cases the message becomes "expected `English` or `Russian`".
    static constexpr std::array cases{json::Case<Lang>{"English", Lang::English}, json::Case<Lang>{"Russian", Lang::Russian}};
};

template <>
struct shared::json::Record<Entry> {
    static constexpr std::string_view name = "Entry";
    // label and java use plain field because their std::optional type already lets them be absent
    // or null; files and overwrite use defaulted, which fills a missing key but still refuses
    // null; natives and lang must be present.
    static constexpr auto fields = std::make_tuple(
        json::field("name", &Entry::name), json::field("label", &Entry::label), json::defaulted("files", &Entry::files),
        json::defaulted("overwrite", &Entry::overwrite, true), json::field("natives", &Entry::natives),
        json::field("java", &Entry::java), json::field("lang", &Entry::lang));
};

template <>
struct shared::json::Untagged<ArgumentValue> {
    static constexpr std::string_view name = "ArgumentValue";
};

template <>
struct shared::json::Record<Complex> {
    static constexpr std::string_view name = "Complex";
    // value comes first, so in the array form ["d",[]] "d" fills the ArgumentValue and [] fills
    // rules.
    static constexpr auto fields =
        std::make_tuple(json::field("value", &Complex::value), json::field("rules", &Complex::rules));
};

template <>
struct shared::json::Untagged<Argument> {
    // Argument tries a plain string first and only then a Complex record, as the args tests show.
    static constexpr std::string_view name = "Argument";
};

template <>
struct shared::json::Record<Telegram> {
    static constexpr std::string_view name = "Telegram";
    static constexpr auto fields = std::make_tuple(json::field("auth_base_url", &Telegram::auth_base_url));
};

template <>
struct shared::json::Record<ElyBy> {
    static constexpr std::string_view name = "ElyBy";
    static constexpr auto fields =
        std::make_tuple(json::field("client_id", &ElyBy::client_id), json::field("client_secret", &ElyBy::client_secret));
};

template <>
struct shared::json::Record<Microsoft> {
    static constexpr std::string_view name = "Microsoft";
    // An empty tuple gives a record with no keys; reading it skips every key and writing it emits
    // nothing beyond the tag.
    static constexpr auto fields = std::make_tuple();
};

template <>
struct shared::json::Tagged<Backend> {
    static constexpr std::string_view name = "Backend";
    // The tag lives in the same object as the alternative's own fields under the key "type", and
    // it may appear before or after them.
    static constexpr std::string_view tag_key = "type";
    // Tags are matched to the variant alternatives by index, so this array must keep the order of
    // Telegram, ElyBy, Microsoft in Backend; the message for an unknown tag lists them in this
    // order.
    static constexpr std::array<std::string_view, 3> tags{"telegram", "ely.by", "microsoft"};
};

template <>
struct shared::json::Record<Holder> {
    static constexpr std::string_view name = "Holder";
    // backend may be missing or null through std::optional; args defaults to an empty vector,
    // which is why written Holders always carry "args":[].
    static constexpr auto fields =
        std::make_tuple(json::field("backend", &Holder::backend), json::defaulted("args", &Holder::args));
};

namespace {

// Returns "<ok>" on success and otherwise the full message, which includes " at line L column C",
// so one EXPECT_EQ checks both whether a parse fails and where.
template <typename T>
std::string error_of(std::string_view text) {
    auto result = json::parse<T>(text);
    if (result) return "<ok>";
    return result.error().message();
}

// One row of a parameterized suite; name is used both as the test name and for printing.
struct Case {
    const char* name;
    std::string input;
    std::string expected;  // the whole message, or "<ok>"
};

// Found by gtest through argument-dependent lookup, so a failing row is printed by its name rather
// than by its possibly long input.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ---- records: one case per reading rule, each message with its place ----

class DownloadCases : public testing::TestWithParam<Case> {};

// The input is streamed after the comparison so that a failure shows the text that produced the
// wrong message.
TEST_P(DownloadCases, ReportsTheRuleAndPlace) {
    EXPECT_EQ(error_of<Download>(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Json, DownloadCases,
    testing::Values(
        Case{"object", R"({"sha1":"a","url":"b"})", "<ok>"},
        Case{"keys_in_any_order_and_whitespace", " {\n \"url\" : \"b\" ,\r\n\t\"sha1\":\"a\" }\n ", "<ok>"},
        Case{"array_form", R"(["a","b"])", "<ok>"},
        Case{"escaped_key_matches", R"({"sh\u00611":"a","url":"b"})", "<ok>"},
        Case{"unknown_keys_skipped_at_any_depth", R"({"x":[1,{"y":[],"z":-1.5e3}],"sha1":"a","url":"b","n":null,"x":true})",
             "<ok>"},
        Case{"empty", "", "EOF while parsing a value at line 1 column 0"},
        Case{"whitespace_only", "  \n ", "EOF while parsing a value at line 2 column 1"},
        Case{"byte_order_mark", "\xEF\xBB\xBF{\"sha1\":\"a\",\"url\":\"b\"}", "expected value at line 1 column 1"},
        Case{"trailing_characters", R"({"sha1":"a","url":"b"} x)", "trailing characters at line 1 column 24"},
        Case{"second_document", R"({"sha1":"a","url":"b"}{})", "trailing characters at line 1 column 23"},
        Case{"missing_second_field", R"({"sha1":"a"})", "missing field `url` at line 1 column 12"},
        Case{"missing_both_names_first", "{}", "missing field `sha1` at line 1 column 2"},
        Case{"key_case_differs", R"({"Sha1":"a","url":"b"})", "missing field `sha1` at line 1 column 22"},
        Case{"duplicate_field", R"({"sha1":"a","sha1":"a","url":"c"})", "duplicate field `sha1` at line 1 column 18"},
        Case{"duplicate_after_whitespace", R"({"url":"a","url" :"b"})", "duplicate field `url` at line 1 column 17"},
        Case{"integer_for_text", R"({"sha1":5,"url":"c"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        Case{"null_for_text", R"({"sha1":null,"url":"c"})", "invalid type: null, expected a string at line 1 column 12"},
        Case{"array_for_text", R"({"sha1":[1],"url":"c"})", "invalid type: sequence, expected a string at line 1 column 8"},
        Case{"string_for_record", R"("x")", "invalid type: string \"x\", expected struct Download at line 1 column 3"},
        Case{"null_for_record", "null", "invalid type: null, expected struct Download at line 1 column 4"},
        Case{"boolean_for_record", " false", "invalid type: boolean `false`, expected struct Download at line 1 column 6"},
        Case{"array_too_short", R"(["a"])", "invalid length 1, expected struct Download with 2 elements at line 1 column 5"},
        Case{"array_empty", "[]", "invalid length 0, expected struct Download with 2 elements at line 1 column 2"},
        Case{"array_too_long", R"(["a","b","c"])", "trailing characters at line 1 column 10"},
        Case{"array_trailing_comma", R"(["a","b",])", "trailing comma at line 1 column 10"},
        Case{"object_trailing_comma", R"({"sha1":"a","url":"b",})", "trailing comma at line 1 column 23"},
        Case{"missing_comma", R"({"sha1":"a" "url":"b"})", "expected `,` or `}` at line 1 column 13"},
        Case{"missing_colon", R"({"sha1" "a"})", "expected `:` at line 1 column 9"},
        Case{"key_not_a_string", "{1:2}", "key must be a string at line 1 column 2"},
        Case{"unterminated_object", R"({"sha1":"a","url":"b")", "EOF while parsing an object at line 1 column 21"},
        Case{"unterminated_string", R"({"sha1":"a)", "EOF while parsing a string at line 1 column 10"},
        Case{"unterminated_array", R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
        Case{"no_value_after_colon", R"({"sha1":})", "expected value at line 1 column 9"},
        Case{"position_on_later_line", "{\n  \"sha1\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
        Case{"raw_tab_in_string", "{\"sha1\":\"a\tb\",\"url\":\"b\"}",
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        Case{"raw_line_feed_in_string", "{\"sha1\":\"a\nb\",\"url\":\"b\"}",
             "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        Case{"invalid_escape", R"({"sha1":"\x","url":"b"})", "invalid escape at line 1 column 11"},
        Case{"bad_hex_digit", R"({"sha1":"\u00zz","url":"b"})", "invalid escape at line 1 column 14"},
        Case{"short_hex_escape_at_end", R"({"sha1":"\u00)", "EOF while parsing a string at line 1 column 13"},
        Case{"lone_trailing_surrogate", R"({"sha1":"\udc00","url":"b"})",
             "lone leading surrogate in hex escape at line 1 column 15"},
        Case{"leading_surrogate_alone", R"({"sha1":"\ud800","url":"b"})",
             "unexpected end of hex escape at line 1 column 16"},
        Case{"leading_surrogate_then_other_escape", R"({"sha1":"\ud800\n","url":"b"})",
             "unexpected end of hex escape at line 1 column 17"},
        Case{"leading_surrogate_then_non_surrogate", R"({"sha1":"\ud800\u0041","url":"b"})",
             "lone leading surrogate in hex escape at line 1 column 21"},
        Case{"invalid_utf8_in_read_text", "{\"sha1\":\"\xFF\",\"url\":\"b\"}", "invalid unicode code point at line 1 column 11"},
        Case{"invalid_utf8_in_key", "{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
        Case{"invalid_utf8_in_skipped_text", "{\"x\":\"\xFF\",\"sha1\":\"a\",\"url\":\"b\"}", "<ok>"},
        Case{"lone_surrogate_in_skipped_text", R"({"x":"\udc00","sha1":"a","url":"b"})", "<ok>"},
        Case{"bad_escape_in_skipped_text", R"({"x":"\q","sha1":"a","url":"b"})", "invalid escape at line 1 column 8"},
        Case{"bad_literal_in_skipped_value", R"({"x":nul,"sha1":"a","url":"b"})", "expected ident at line 1 column 9"},
        Case{"skipped_array_trailing_comma", R"({"x":[1,],"sha1":"a","url":"b"})", "expected value at line 1 column 9"},
        Case{"skipped_object_trailing_comma", R"({"x":{"a":1,},"sha1":"a","url":"b"})",
             "key must be a string at line 1 column 13"},
        Case{"skipped_number_without_digits", R"({"x":-,"sha1":"a","url":"b"})", "invalid number at line 1 column 7"},
        Case{"skipped_huge_number_is_fine", R"({"x":1e999,"sha1":"a","url":"b"})", "<ok>"},
        Case{"skipped_unterminated", R"({"x":[{"a":[)", "EOF while parsing a list at line 1 column 12"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// ---- numbers ----

class NumberCases : public testing::TestWithParam<Case> {};

// Every row reads JavaVersion, so each number meets the u64 check through the single field
// majorVersion.
TEST_P(NumberCases, ReportsTheRuleAndPlace) {
    EXPECT_EQ(error_of<JavaVersion>(GetParam().input), GetParam().expected) << GetParam().input;
}

// A number is first parsed as an integer and becomes a float only if it has a fraction or exponent
// or does not fit: 2^64 (18446744073709551616) is reported as floating point
// 1.8446744073709552e19, and -0 as -0.0. 1e400 overflows a double and gives "number out of range",
// while 1e-400 rounds to 0.0, and a skipped 1e999 passes because skipped numbers are not
// converted.
INSTANTIATE_TEST_SUITE_P(
    Json, NumberCases,
    testing::Values(
        Case{"plain", R"({"majorVersion":17})", "<ok>"},
        Case{"largest", R"({"majorVersion":18446744073709551615})", "<ok>"},
        Case{"array_form", "[17]", "<ok>"},
        Case{"negative", R"({"majorVersion":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
        Case{"fraction", R"({"majorVersion":17.5})", "invalid type: floating point `17.5`, expected u64 at line 1 column 20"},
        Case{"exponent", R"({"majorVersion":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 19"},
        Case{"above_u64", R"({"majorVersion":18446744073709551616})",
             "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 36"},
        Case{"negative_zero", R"({"majorVersion":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 18"},
        Case{"underflow_is_zero", R"({"majorVersion":1e-400})",
             "invalid type: floating point `0.0`, expected u64 at line 1 column 22"},
        Case{"out_of_range", R"({"majorVersion":1e400})", "number out of range at line 1 column 21"},
        Case{"long_out_of_range", "{\"majorVersion\":1" + std::string(400, '0') + "}",
             "number out of range at line 1 column 417"},
        Case{"string", R"({"majorVersion":"17"})", "invalid type: string \"17\", expected u64 at line 1 column 20"},
        Case{"boolean", R"({"majorVersion":true})", "invalid type: boolean `true`, expected u64 at line 1 column 20"},
        Case{"leading_zero", R"({"majorVersion":01})", "invalid number at line 1 column 18"},
        Case{"no_fraction_digits", R"({"majorVersion":1.})", "invalid number at line 1 column 19"},
        Case{"no_fraction_digits_at_end", R"({"majorVersion":1.)", "EOF while parsing a value at line 1 column 18"},
        Case{"no_exponent_digits", R"({"majorVersion":1e})", "invalid number at line 1 column 19"},
        Case{"no_exponent_digits_at_end", R"({"majorVersion":1e+)", "EOF while parsing a value at line 1 column 19"},
        Case{"minus_alone", R"({"majorVersion":-})", "invalid number at line 1 column 18"},
        Case{"plus_sign", R"({"majorVersion":+1})", "expected value at line 1 column 17"},
        Case{"bad_literal", R"({"majorVersion":nul})", "expected ident at line 1 column 20"},
        Case{"literal_cut_off", R"({"majorVersion":tru)", "EOF while parsing a value at line 1 column 19"},
        Case{"empty_object", "{}", "missing field `majorVersion` at line 1 column 2"},
        Case{"empty_array", "[]", "invalid length 0, expected struct JavaVersion with 1 element at line 1 column 2"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// The extremes of int64 are read exactly. 9223372036854775808 still fits an unsigned integer, so
// it is reported as an integer out of range; -9223372036854775809 fits no integer type and is
// reported as a float.
TEST(Json, SignedIntegersKeepTheirRange) {
    EXPECT_EQ(json::parse<Signed>(R"({"value":-9223372036854775808})")->value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(json::parse<Signed>(R"({"value":9223372036854775807})")->value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(error_of<Signed>(R"({"value":9223372036854775808})"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28");
    EXPECT_EQ(error_of<Signed>(R"({"value":-9223372036854775809})"),
              "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 29");
}

// parse_value reads into the generic value tree; each element here is compared exactly, so the
// decimal-to-double conversion must round correctly, down to the smallest subnormal 5e-324.
TEST(Json, FloatsReadWithCorrectRounding) {
    // The last element has too many digits for 64 bits, so it is stored as a double rather than
    // rejected.
    auto value = json::parse_value("[0.1, 2.5e-3, -1E+2, 1.7976931348623157e308, 5e-324, 123456789012345678901234567890]");
    ASSERT_TRUE(value) << value.error().message();
    const auto& a = value->as_array();
    EXPECT_EQ(a[0].as_f64(), 0.1);
    EXPECT_EQ(a[1].as_f64(), 2.5e-3);
    EXPECT_EQ(a[2].as_f64(), -100.0);
    EXPECT_EQ(a[3].as_f64(), std::numeric_limits<double>::max());
    EXPECT_EQ(a[4].as_f64(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(a[5].as_f64(), 123456789012345678901234567890.0);
}

// The output is the shortest text that reads back to the same double: whole numbers keep a ".0" so
// they read back as floats, and very small or very large magnitudes switch to an exponent with no
// plus sign or leading zeros. For example 0.001 stays plain and 1e-7 does not, and
// 12345678901234567.0 cannot be held exactly, so it prints as 1.2345678901234568e16.
TEST(Json, FloatTextIsShortestAndPlain) {
    EXPECT_EQ(json::format_float(17.5), "17.5");
    EXPECT_EQ(json::format_float(100.0), "100.0");
    EXPECT_EQ(json::format_float(0.1), "0.1");
    EXPECT_EQ(json::format_float(0.001), "0.001");
    EXPECT_EQ(json::format_float(1e-7), "1e-7");
    EXPECT_EQ(json::format_float(1e21), "1e21");
    EXPECT_EQ(json::format_float(1234567890123456.0), "1234567890123456.0");
    EXPECT_EQ(json::format_float(12345678901234567.0), "1.2345678901234568e16");
    EXPECT_EQ(json::format_float(-0.0), "-0.0");
    EXPECT_EQ(json::format_float(1.5e300), "1.5e300");
}

// ---- strings ----

TEST(Json, EscapesAndSurrogatePairsDecode) {
    auto d = json::parse<Download>(R"({"sha1":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00","url":"Привет"})");
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->sha1, "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(d->url, "Привет");
}

// Overlong forms, encoded surrogates, code points above the Unicode range, a cut-off sequence and
// a lone continuation byte are all refused. The prefix {"sha1":" is 9 bytes and the error column
// lands one past the bad bytes, so a two-byte sequence reports column 12.
TEST(Json, OverlongAndSurrogateUtf8AreRefused) {
    for (const std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
        EXPECT_EQ(error_of<Download>("{\"sha1\":\"" + bad + "\",\"url\":\"b\"}"),
                  "invalid unicode code point at line 1 column " + std::to_string(10 + bad.size()));
    }
}

TEST(Json, CompactWriterEscapesOnlyWhatItMust) {
    const Download d{"\"\\/\b\f\n\r\t\x01\x1f\x7f", "é/€"};
    const std::string text = json::to_json(d);
    EXPECT_EQ(text, "{\"sha1\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\"url\":\"é/€\"}");
    EXPECT_EQ(json::parse<Download>(text).value(), d);
}

TEST(Json, RecordsRoundTripThroughTheCompactWriter) {
    // natives holds one key, so the written text does not depend on the iteration order of the
    // unordered_map.
    Entry entry{"n\u00e9", std::string("label"), {{"s", "u"}, {"t", "v"}}, false, {{"windows", "natives-windows"}},
                JavaVersion{17}, Lang::Russian};
    const std::string text = json::to_json(entry);
    EXPECT_EQ(json::parse<Entry>(text).value(), entry);
    // Writing the value read back must reproduce the text byte for byte, which pins the field
    // order and the number format.
    EXPECT_EQ(json::to_json(json::parse<Entry>(text).value()), text);

    // A tagged value is written with its tag first, followed by the record's fields in declaration
    // order; an empty vector in ArgumentValue is written as [].
    Holder holder{Backend(Telegram{"https://t.example/a_b"}),
                  {Argument(std::string("--x")), Argument(Complex{std::vector<std::string>{}, {"r"}})}};
    const std::string holder_text = json::to_json(holder);
    EXPECT_EQ(holder_text,
              R"({"backend":{"type":"telegram","auth_base_url":"https://t.example/a_b"},"args":["--x",{"value":[],"rules":["r"]}]})");
    EXPECT_EQ(json::parse<Holder>(holder_text).value(), holder);
}

// ---- optional, defaulted, maps, enumerations ----

TEST(Json, OptionalAndDefaultedFields) {
    // label, files, overwrite and java are all missing, yet the parse succeeds; name, natives and
    // lang are required.
    auto e = json::parse<Entry>(R"({"name":"a","natives":{},"lang":"Russian"})");
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->label, std::nullopt);
    EXPECT_TRUE(e->files.empty());
    EXPECT_TRUE(e->overwrite);
    EXPECT_EQ(e->java, std::nullopt);
    EXPECT_EQ(e->lang, Lang::Russian);
    // The writer always emits every field: absent optionals as null and defaulted fields with
    // their values.
    EXPECT_EQ(json::to_json(*e),
              R"({"name":"a","label":null,"files":[],"overwrite":true,"natives":{},"java":null,"lang":"Russian"})");

    // null is absence for an optional field, but not for a defaulted one.
    EXPECT_EQ(error_of<Entry>(R"({"name":"a","label":null,"natives":{},"lang":"English","java":null})"), "<ok>");
    // The column 24 points just after the null, where the value was refused.
    EXPECT_EQ(error_of<Entry>(R"({"name":"a","files":null,"natives":{},"lang":"English"})"),
              "invalid type: null, expected a sequence at line 1 column 24");
    // The duplicate check counts keys, not values, so a null label still takes the key and a
    // second label is refused.
    EXPECT_EQ(error_of<Entry>(R"({"name":"a","label":null,"label":"x","natives":{},"lang":"English"})"),
              "duplicate field `label` at line 1 column 32");
    // The nested record reports its missing field at its own closing brace, column 51, counted
    // from the start of the whole line.
    EXPECT_EQ(error_of<Entry>(R"({"name":"a","natives":{},"lang":"English","java":{}})"),
              "missing field `majorVersion` at line 1 column 51");
}

// ["a"] stops at label: an optional field has no default in the array form, so the array must
// reach it.
TEST(Json, ArrayFormTakesDefaultsOnlyWhereDefined) {
    // name, label (optional: must be given), files and overwrite (defaulted) ...
    EXPECT_EQ(error_of<Entry>(R"(["a"])"), "invalid length 1, expected struct Entry with 7 elements at line 1 column 5");
    // Nested records are read in array form too: [["s","u"]] is a list holding one Download and
    // [8] is a JavaVersion.
    auto e = json::parse<Entry>(R"(["a",null,[["s","u"]],false,{"windows":"natives-windows"},[8],"English"])");
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->files, (std::vector<Download>{{"s", "u"}}));
    EXPECT_FALSE(e->overwrite);
    EXPECT_EQ(e->java, JavaVersion{8});
    // Defaulted fields at the end of the array may be left off; required ones after them may not.
    EXPECT_EQ(error_of<Entry>(R"(["a",null])"), "invalid length 4, expected struct Entry with 7 elements at line 1 column 10");
}

// Unlike a record, where a repeated key is an error, a map keeps the last value of a repeated key,
// so "w" ends as "3".
TEST(Json, MapKeepsTheLastOfARepeatedKey) {
    auto e = json::parse<Entry>(R"({"name":"a","natives":{"w":"1","l":"2","w":"3"},"lang":"English"})");
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->natives, (std::unordered_map<std::string, std::string>{{"w", "3"}, {"l", "2"}}));
    EXPECT_EQ(error_of<Entry>(R"({"name":"a","natives":{"w":1},"lang":"English"})"),
              "invalid type: integer `1`, expected a string at line 1 column 28");
    EXPECT_EQ(error_of<Entry>(R"({"name":"a","natives":[],"lang":"English"})"),
              "invalid type: sequence, expected a map at line 1 column 22");
}

// An enumeration is read from its name as a string or from an object with the name as its single
// key and null as the value; the match is case-sensitive.
TEST(Json, EnumerationsByExactName) {
    EXPECT_EQ(json::parse<Color>(R"("Green")").value(), Color::Green);
    EXPECT_EQ(json::parse<Color>(R"( {"Blue" : null} )").value(), Color::Blue);
    EXPECT_EQ(error_of<Color>(R"("green")"), "unknown variant `green`, expected one of `Red`, `Green`, `Blue` at line 1 column 7");
    EXPECT_EQ(error_of<Lang>(R"("english")"), "unknown variant `english`, expected `English` or `Russian` at line 1 column 9");
    // Neither a number nor null can start an enumeration, so they fail at column 1 with "expected
    // value" rather than a type message.
    EXPECT_EQ(error_of<Lang>("5"), "expected value at line 1 column 1");
    EXPECT_EQ(error_of<Lang>("null"), "expected value at line 1 column 1");
    // In the object form the value must be null (a unit); any other value is a type error.
    EXPECT_EQ(error_of<Lang>(R"({"Russian":1})"), "invalid type: integer `1`, expected unit at line 1 column 12");
    // The object form allows exactly one key, so the comma after the first pair fails at column
    // 15.
    EXPECT_EQ(error_of<Lang>(R"({"Russian":null,"x":1})"), "expected value at line 1 column 15");
    EXPECT_EQ(error_of<Lang>("{}"), "expected value at line 1 column 2");
    EXPECT_EQ(json::to_json(Color::Blue), R"("Blue")");
}

// ---- variants ----

TEST(Json, UntaggedVariantsTryTheirFormsInOrder) {
    // The forms are tried in order: "-x" matches the string form; the objects match Complex, with
    // extra keys such as "more" skipped; ["d",[]] also matches Complex through its two-element
    // array form.
    auto h = json::parse<Holder>(R"({"args":["-x",{"value":"a","rules":[]},{"rules":["r"],"value":["b","c"],"more":1},["d",[]]]})");
    ASSERT_TRUE(h) << h.error().message();
    ASSERT_EQ(h->args.size(), 4u);
    EXPECT_EQ(h->args[0], Argument(std::string("-x")));
    EXPECT_EQ(h->args[1], Argument(Complex{std::string("a"), {}}));
    EXPECT_EQ(h->args[2], Argument(Complex{std::vector<std::string>{"b", "c"}, {"r"}}));
    EXPECT_EQ(h->args[3], Argument(Complex{std::string("d"), {}}));
    // The written form always uses objects for Complex, so the array-form argument comes back as
    // {"value":"d","rules":[]}.
    EXPECT_EQ(json::to_json(*h),
              R"({"backend":null,"args":["-x",{"value":"a","rules":[]},{"value":["b","c"],"rules":["r"]},{"value":"d","rules":[]}]})");

    // The reasons of the single forms are dropped.
    const std::string untagged = "data did not match any variant of untagged enum Argument";
    // When no form fits, the report is placed at the end of the offending element, here column 11
    // just past the 5.
    EXPECT_EQ(error_of<Holder>(R"({"args":[5]})"), untagged + " at line 1 column 11");
    EXPECT_EQ(error_of<Holder>(R"({"args":[null, "a"]})"), untagged + " at line 1 column 15");
    // A Complex without rules fails that form, and no other form takes an object, so the generic
    // message results.
    EXPECT_EQ(error_of<Holder>(R"({"args":[{"value":"a"}]})"), untagged + " at line 1 column 23");
    EXPECT_EQ(error_of<Holder>(R"({"args":[{"value":["a",1],"rules":[]}]})"), untagged + " at line 1 column 38");
    EXPECT_EQ(error_of<Holder>(R"({"args":[{"value":"a","value":"b","rules":[]}]})"), untagged + " at line 1 column 46");
    // Three elements are too many for Complex's two-element array form, and a list of mixed items
    // is no vector of strings either.
    EXPECT_EQ(error_of<Holder>(R"({"args":[["a",[],1]]})"), untagged + " at line 1 column 20");
    // Syntax errors inside the value are reported as such.
    EXPECT_EQ(error_of<Holder>(R"({"args":[{"value":"a",]})"), "key must be a string at line 1 column 23");
}

TEST(Json, TaggedVariantsFindTheirTagAnywhere) {
    // The tag comes after client_secret here; the reader finds it anywhere in the object, and the
    // unknown "x" key is skipped.
    auto h = json::parse<Holder>(R"({"backend":{"client_secret":"s","type":"ely.by","client_id":"c","x":[]}})");
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->backend, Backend(ElyBy{"c", "s"}));
    EXPECT_EQ(json::to_json(*h), R"({"backend":{"type":"ely.by","client_id":"c","client_secret":"s"},"args":[]})");
    // For an alternative without fields, keys beside the tag are skipped rather than refused.
    EXPECT_EQ(json::parse<Holder>(R"({"backend":{"type":"microsoft","x":1}})")->backend, Backend(Microsoft{}));
    EXPECT_EQ(json::to_json(Backend(Microsoft{})), R"({"type":"microsoft"})");
    EXPECT_EQ(json::parse<Holder>(R"({"backend":null})")->backend, std::nullopt);

    // Without the type key, no alternative can be chosen, so the whole object is reported at its
    // closing brace.
    EXPECT_EQ(error_of<Holder>(R"({"backend":{"client_id":"c"}})"), "missing field `type` at line 1 column 28");
    EXPECT_EQ(error_of<Holder>(R"({"backend":{"type":"x"}})"),
              "unknown variant `x`, expected one of `telegram`, `ely.by`, `microsoft` at line 1 column 22");
    // Once the tag has picked an alternative, the usual record rules apply, so a missing field is
    // named as in a plain record.
    EXPECT_EQ(error_of<Holder>(R"({"backend":{"type":"ely.by","client_id":"c"}})"),
              "missing field `client_secret` at line 1 column 45");
    // The error column, 62, comes from the closing brace of the backend object rather than from
    // the 5, so a field of a tagged value is reported at the end of that object.
    EXPECT_EQ(error_of<Holder>(R"({"backend":{"type":"ely.by","client_id":5,"client_secret":"s"}, "args":[]})"),
              "invalid type: integer `5`, expected a string at line 1 column 62");
    EXPECT_EQ(error_of<Holder>(R"({"backend":{"type":"telegram","type":"telegram"}})"),
              "duplicate field `type` at line 1 column 36");
    // The tag itself must be a string; a number is a type error against "variant identifier".
    EXPECT_EQ(error_of<Holder>(R"({"backend":{"type":5}})"),
              "invalid type: integer `5`, expected variant identifier at line 1 column 20");
    // A tagged enum accepts only the object form; a bare tag string is refused.
    EXPECT_EQ(error_of<Holder>(R"({"backend":"microsoft"})"),
              "invalid type: string \"microsoft\", expected internally tagged enum Backend at line 1 column 22");
}

// ---- whole documents ----

TEST(Json, NestingDepthIsLimited) {
    // 127 nested arrays are accepted and 128 are not; the error lands at the 128th bracket, at
    // column 128.
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(json::parse_value(ok));
    std::string deep = std::string(128, '[') + std::string(128, ']');
    auto r = json::parse_value(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 128");
    // A skipped value is walked without recursion, so any depth passes.
    std::string skipped = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"sha1":"a","url":"b"})";
    EXPECT_TRUE(json::parse<Download>(skipped));
    // A deep run of unclosed objects must end in an error rather than a stack overflow.
    std::string unclosed = std::string(100000, '{') + "\"a\":";
    EXPECT_FALSE(json::parse_value(unclosed));
}

TEST(Json, ValueRoundTripKeepsOrderAndRepeatedKeys) {
    // The generic value keeps object keys in their order, keeps repeated keys, and keeps integers
    // apart from floats, so -2 and 0.5 come back unchanged.
    const std::string text = R"({"b":[1,-2,0.5,true,null,"x"],"a":{},"b":[]})";
    auto v = json::parse_value(text);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(json::to_json(*v), text);
}

TEST(Json, PrettyWriterIndentsByTwoSpaces) {
    // Empty containers stay as {} and [] on one line; other containers open a new line for each
    // member, indented two spaces per level.
    auto v = json::parse_value(R"({"a":{},"b":[],"c":{"d":[1,{"e":null}]},"f":"g"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::to_json_pretty(*v),
              "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": {\n    \"d\": [\n      1,\n      {\n        \"e\": null\n      }\n"
              "    ]\n  },\n  \"f\": \"g\"\n}");
}

// JsonError converts into shared::Error while keeping its type, so as<JsonError>() finds it again;
// message() appends the position, while debug() shows the reason, line and column as separate
// parts.
TEST(Json, ErrorConvertsIntoTheGeneralError) {
    auto r = json::parse<Download>("{}");
    ASSERT_FALSE(r);
    const shared::Error e = r.error();
    EXPECT_EQ(e.message(), "missing field `sha1` at line 1 column 2");
    EXPECT_EQ(r.error().debug(), R"(Error("missing field `sha1`", line: 1, column: 2))");
    ASSERT_NE(e.as<json::JsonError>(), nullptr);
    EXPECT_EQ(e.as<json::JsonError>()->line(), 1u);
}

// Every prefix of a document of the real shape is an error, never a crash or a
// partial record, and the error is placed inside the text.
TEST(Json, EveryTruncationFails) {
    // The document holds escapes, a surrogate pair, both variant kinds and a skipped object with
    // every kind of scalar, so each cut falls inside a different construct.
    const std::string doc = R"({
  "backend": {"type": "telegram", "auth_base_url": "https://t.example/\u0041\ud83d\ude00"},
  "args": ["--user", {"value": ["-Dx=\"1\"", "y"], "rules": ["allow", "r2"]}, {"rules": [], "value": "z"}],
  "skipped": {"sizes": [1, -2.5e-3, 1E+9, 0], "flags": [true, false, null], "text": "\t\\"}
})";
    ASSERT_TRUE(json::parse<Holder>(doc)) << json::parse<Holder>(doc).error().message();
    // Every prefix is shorter than the whole document, so each must fail, including the empty one
    // and one missing only the final brace.
    for (std::size_t n = 0; n < doc.size(); ++n) {
        const std::string prefix = doc.substr(0, n);
        auto r = json::parse<Holder>(prefix);
        ASSERT_FALSE(r) << "prefix of " << n << " bytes read";
        EXPECT_GE(r.error().line(), 1u);
        // A non-empty reason with line at least 1 shows the failure was reported at a place in the
        // text, not as a bare failure.
        EXPECT_NE(r.error().reason(), "");
    }
}

// concealed() removes the offending value from the reason, adds the innermost field name, and
// keeps the line and column.
TEST(JsonError, AConcealedErrorNamesTheFieldAndTypeButNeverTheValue) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"majorVersion":"tok-1, expected \"x"})", "invalid type: string, expected u64 in field `majorVersion`"},
        {R"({"majorVersion":-12345})", "invalid value: integer, expected u64 in field `majorVersion`"},
        {R"({"majorVersion":[1]})", "invalid type: sequence, expected u64 in field `majorVersion`"},
        {R"({"majorVersion":1} x)", "trailing characters"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        auto value = json::parse<JavaVersion>(text);
        ASSERT_FALSE(value);
        const json::JsonError concealed = value.error().concealed();
        EXPECT_EQ(concealed.reason(), reason);
        EXPECT_EQ(concealed.line(), value.error().line());
        EXPECT_EQ(concealed.column(), value.error().column());
    }
    // The innermost field is named; the plain error keeps its words.
    auto nested = json::parse<Entry>(R"({"name":"n","files":[],"java":{"majorVersion":"tok-2"}})");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().reason(), "invalid type: string \"tok-2\", expected u64");
    EXPECT_EQ(nested.error().concealed().reason(), "invalid type: string, expected u64 in field `majorVersion`");
    // An enumeration's unknown name is the value: it goes, the names it may be stay.
    const std::pair<std::string, std::string> names[] = {
        {"unknown variant `tok-3`, expected `Bearer`", "unknown variant, expected `Bearer`"},
        {"unknown variant `a`, expected `b`, expected `Bearer`", "unknown variant, expected `Bearer`"},
        {"unknown variant `tok-4`, there are no variants", "unknown variant, there are no variants"},
    };
    for (const auto& [reason, concealed] : names) {
        // A JsonError built from a bare reason string is concealed the same way: the backticked
        // name after "unknown variant" is dropped, and the second row shows that text up to the
        // last expected-list also goes.
        EXPECT_EQ(json::JsonError(reason).concealed().reason(), concealed);
    }
}

// ---- files ----

TEST(DocumentFile, WritesAtomicallyAndSetsAside) {
    test_support::TempDir dir;
    const auto path = dir / "doc.json";
    // The second write replaces the first in place.
    ASSERT_TRUE(json::write_document_file(path, "first"));
    ASSERT_TRUE(json::write_document_file(path, "second"));
    EXPECT_EQ(test_support::read_file(path), "second");
    // No temporary file is left beside it.
    std::size_t entries = 0;
    // Counting the entries proves the write went through a temporary file that was renamed over
    // the target and not left behind.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);

    // Setting aside moves the file to "<name>.bad" when that name is free, and returns the new
    // path.
    auto aside = json::set_aside_unreadable(path);
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, dir / "doc.json.bad");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test_support::read_file(dir / "doc.json.bad"), "second");

    // A missing parent directory is not created; the error keeps the operating system's code.
    auto missing_dir = json::write_document_file(dir / "no" / "such" / "doc.json", "x");
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error().io_code(), std::errc::no_such_file_or_directory);
}

TEST(DocumentFile, AWriteRemovesTheTemporariesOfKilledWritesButNotOfLiveOnes) {
    test_support::TempDir dir;
    const auto path = dir / "doc.json";
    ASSERT_TRUE(json::write_document_file(path, "first"));
    // Left by writes that were killed before their rename (older names too) ...
    for (const char* name : {"doc.json.0123456789abcdef.tmp", "doc.json.tmp", "doc.json.12.tmp"}) {
        test_support::write_file(dir / name, "token copy");
    }
    // ... and one that a live writer holds, beside files of other names.
    std::error_code ec;
    // create_beside makes a temporary next to path and holds it open for as long as live exists,
    // so the next write sees it as in use.
    auto live = platform::TemporaryFile::create_beside(path, ec);
    ASSERT_FALSE(ec) << ec.message();
    test_support::write_file(dir / "doc.json.bad", "kept");
    test_support::write_file(dir / "other.json.0123456789abcdef.tmp", "kept");

    ASSERT_TRUE(json::write_document_file(path, "second"));
    EXPECT_EQ(test_support::read_file(path), "second");
    // The killed writers' temporaries are gone, while the .bad copy, the other document's
    // temporary and the live one remain.
    std::set<std::string> expected{"doc.json", "doc.json.bad", "other.json.0123456789abcdef.tmp",
                                   live.path().filename().string()};
    EXPECT_EQ(test_support::paths_below(dir.path()), expected);
}

// Each round writes a new file and sets it aside while earlier .bad copies exist, so each
// set-aside must pick a new name.
TEST(DocumentFile, EveryFileSetAsideKeepsANameOfItsOwn) {
    test_support::TempDir dir;
    const auto path = dir / "doc.json";
    std::set<std::string> copies;
    for (const std::string content : {"one", "two", "three"}) {
        test_support::write_file(path, content);
        auto aside = json::set_aside_unreadable(path);
        ASSERT_TRUE(aside) << aside.error().message();
        EXPECT_TRUE(aside->filename().string().ends_with(".bad")) << aside->string();
        copies.insert(test_support::read_file(*aside));
    }
    EXPECT_EQ(copies, (std::set<std::string>{"one", "two", "three"}));
    // Three copies and no original: every set-aside removed doc.json.
    EXPECT_EQ(test_support::paths_below(dir.path()).size(), 3u);
}

// A file that has to be kept before a save but cannot be moved aside is left in
// place, and the set-aside fails, so that the save does not replace it.
TEST(DocumentFile, AFileThatMustBeKeptButCannotBeMovedIsLeftAndTheSetAsideFails) {
    // Runs once for a file that was not read at load and once for one found damaged, and expects
    // the same result in both.
    for (const bool unread_at_load : {true, false}) {
        SCOPED_TRACE(unread_at_load ? "unread at load" : "damaged");
        test_support::TempDir dir;
        const auto path = dir / "doc.json";
        test_support::write_file(path, "damaged");
        // Runs as "nobody" in a child process when the test is root: no assertions inside.
        const int outcome = test_support::while_unmovable(path, [&] {
            // The lambda's int is its only way to report back: 0 means the set-aside failed and
            // the file is still there, 1 means it wrongly succeeded, 2 means the file vanished.
            auto aside = json::set_aside_before_save(path, "Document", "test", unread_at_load,
                                                     [](std::string_view) -> std::optional<std::string> {
                                                         return std::string("damaged");
                                                     });
            if (aside) return 1;
            return std::filesystem::exists(path) ? 0 : 2;
        });
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(test_support::read_file(path), "damaged");
        // Besides the file keeping its bytes, no copy or temporary may be left in the directory.
        EXPECT_EQ(test_support::paths_below(dir.path()), (std::set<std::string>{"doc.json"}));
    }
}

// A copy set aside never takes the place of an earlier one: with ".bad" and every
// name of this second and the next taken (more than a second can hold), the file
// goes to a name of its own and every earlier copy keeps its bytes.
TEST(DocumentFile, ASetAsideNeverReplacesAnEarlierCopy) {
    test_support::TempDir dir;
    const auto path = dir / "doc.json";
    std::vector<std::filesystem::path> copies{dir / "doc.json.bad"};
    // Stamps are made from the wall clock in UTC, matching the names the set-aside tries after
    // "<name>.bad".
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The next second is filled as well, so a clock tick during the test cannot free a name.
    for (const std::time_t second : {now, now + 1}) {
        const std::string stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(second));
        copies.push_back(dir / ("doc.json." + stamp + ".bad"));
        // For each second this fills "<name>.<stamp>.bad" and the counted names
        // "<name>.<stamp>-2.bad" to "-1000.bad", so every name of both seconds is taken.
        for (int count = 2; count <= 1000; ++count) copies.push_back(dir / fmt::format("doc.json.{}-{}.bad", stamp, count));
    }
    for (const auto& copy : copies) test_support::write_file(copy, "copy " + copy.filename().string());
    test_support::write_file(path, "damaged");

    auto aside = json::set_aside_unreadable(path);
    ASSERT_TRUE(aside) << aside.error().message();
    EXPECT_EQ(test_support::read_file(*aside), "damaged");
    EXPECT_FALSE(std::filesystem::exists(path));
    for (const auto& copy : copies) {
        ASSERT_NE(*aside, copy);
        ASSERT_EQ(test_support::read_file(copy), "copy " + copy.filename().string());
    }
    // One new file: the set-aside did not overwrite any of the 2003 prepared copies.
    EXPECT_EQ(test_support::paths_below(dir.path()).size(), copies.size() + 1);
}

// A file that another program holds for a moment without delete sharing (a
// scanner, a backup tool) is written over and set aside once it is let go, well
// within the half second a write waits for it.
TEST(DocumentFile, AFileHeldForAMomentIsWrittenAndSetAsideOnceLetGo) {
    using namespace std::chrono_literals;
    test_support::TempDir dir;
    const auto path = dir / "config.json";
    test_support::write_file(path, "old");
    {
        // The hold lasts 200 ms and the write is started while it is in force, so the write must
        // wait and retry rather than fail.
        const test_support::BriefHold hold(path, 200ms);
        ASSERT_TRUE(hold.held());
        const auto written = json::write_document_file(path, "new");
        ASSERT_TRUE(written) << written.error().message();
    }
    EXPECT_EQ(test_support::read_file(path), "new");
    {
        const test_support::BriefHold hold(path, 200ms);
        ASSERT_TRUE(hold.held());
        // The set-aside also has to wait out a hold on the file it renames.
        const auto aside = json::set_aside_unreadable(path);
        ASSERT_TRUE(aside) << aside.error().message();
        EXPECT_EQ(*aside, dir / "config.json.bad");
    }
    EXPECT_EQ(test_support::read_file(dir / "config.json.bad"), "new");
    // After the set-aside only the .bad copy remains: the rename left no original and no
    // temporary.
    EXPECT_EQ(test_support::paths_below(dir.path()), (std::set<std::string>{"config.json.bad"}));
}

#ifdef _WIN32
// The accounts (SIDs) that the file's access list lets read it.
std::vector<std::string> readers_of(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    std::vector<std::string> readers;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot read the security of " << path;
        return readers;
    }
    // A null DACL puts no limit on access, so it is reported as a reader that matches no account
    // and fails the owner-only check.
    if (dacl == nullptr) readers.emplace_back("everyone (no access list)");
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Mask & FILE_READ_DATA) == 0) continue;
        LPSTR text = nullptr;
        // SidStart is the first DWORD of the SID stored inside the entry, and the conversion takes
        // a non-const SID pointer, hence the cast.
        if (::ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &text)) {
            readers.emplace_back(text);
            ::LocalFree(text);
        }
    }
    ::LocalFree(descriptor);
    // The descriptor holds the DACL, so it is freed only after the loop has finished reading the
    // entries.
    return readers;
}

// Returns the current user's SID as text, or an empty string if any step fails; the caller treats
// empty as a failed assertion.
std::string current_user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size);
    std::string out;
    LPSTR text = nullptr;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        out = text;
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return out;
}
#endif

TEST(DocumentFile, OwnerOnlyFilesAreNotReadableByOthers) {
    test_support::TempDir dir;
    const auto path = dir / "secret.json";
    // owner_only applies at creation, so the file never exists with wider access.
    ASSERT_TRUE(json::write_document_file(path, "{}", json::FileAccess::owner_only));
#ifdef _WIN32
    // Only the user may read it; the system account reads every file anyway (Wine
    // lists it of its own accord). A file written for everyone shows the check bites.
    const std::string user = current_user_sid();
    ASSERT_FALSE(user.empty());
    const std::string system_account = "S-1-5-18";
    // Each listed reader must be the current user or the system account.
    for (const std::string& reader : readers_of(path)) {
        EXPECT_TRUE(reader == user || reader == system_account) << reader;
    }
    // A file written with normal access must list at least one other reader; otherwise the loop
    // above would pass even if readers_of saw no entries.
    ASSERT_TRUE(json::write_document_file(dir / "open.json", "{}", json::FileAccess::normal));
    const auto open_readers = readers_of(dir / "open.json");
    EXPECT_TRUE(std::any_of(open_readers.begin(), open_readers.end(),
                            [&](const std::string& r) { return r != user && r != system_account; }));
#else
    const auto perms = std::filesystem::status(path).permissions();
    // On POSIX, owner_only means that no group or other permission bit is set; the owner's bits
    // are not checked.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
#endif
}

}  // namespace
