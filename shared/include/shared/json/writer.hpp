#pragma once
// The JSON writer: compact (no whitespace at all) or pretty (two spaces per level,
// "key": value, an empty object or array as {} or []), with no line break at the
// end. Strings are escaped as the documents of the launcher expect: the quotation
// mark, the backslash and the control characters below 32 (\b \t \n \f \r, else
// \u00XX with lowercase hex digits); every other byte, UTF-8 included, is
// written unchanged.
//
// Commas, line breaks and indentation are the writer's business: a caller only
// opens and closes containers, names keys and writes values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shared::json {

class Writer {
public:
    enum class Style : std::uint8_t { compact, pretty };

    explicit Writer(Style style = Style::compact) : style_(style) {}

    void null();
    void boolean(bool value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    // Finite numbers in their shortest exact form (format_float); NaN and the
    // infinities, which JSON cannot hold, as null.
    void number(double value);
    void string(std::string_view text);

    void begin_object();
    // The key of the next member; its value follows with one of the calls above.
    void key(std::string_view name);
    void end_object();

    void begin_array();
    void end_array();

    const std::string& text() const noexcept { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Frame {
        bool object;
        std::size_t count;
    };

    void before_value();
    void newline_and_indent(std::size_t depth);

    std::string out_;
    std::vector<Frame> frames_;
    Style style_;
};

// Appends `text` as a JSON string, quotes included.
void append_escaped(std::string& out, std::string_view text);

// The shortest text that reads back as the same double, laid out as the reader's
// messages and the writer show numbers: "17.5", "100.0", "0.001", "1e21",
// "1.8446744073709552e19", "-0.0".
std::string format_float(double value);

}  // namespace shared::json
