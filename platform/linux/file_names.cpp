#include "platform/file_names.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/utf8_reader.hpp"

namespace platform {

namespace {

struct UpperCaseRun {
    char16_t first;
    char16_t last;
    std::uint8_t step;
    std::int32_t distance;
};

constexpr UpperCaseRun upper_case_runs[] = {
#include "upper_case_table.inc"
};

char32_t upper_case(char32_t c) {
    if (c > 0xFFFF) return c;
    const auto run = std::upper_bound(std::begin(upper_case_runs), std::end(upper_case_runs), c,
                                      [](char32_t value, const UpperCaseRun& r) { return value < r.first; });
    if (run == std::begin(upper_case_runs)) return c;
    const UpperCaseRun& r = *std::prev(run);
    if (c > r.last || (c - r.first) % r.step != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.distance);
}

}  // namespace

bool same_file_name(std::string_view a, std::string_view b) {
    // Names that are not both UTF-8 compare as bytes. Characters that differ beyond
    // case differ as bytes too, so a difference met before a bad sequence settles it.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const CodePoint x = read_code_point(a.substr(i));
        const CodePoint y = read_code_point(b.substr(j));
        if (!x.valid || !y.valid) return a == b;
        if (upper_case(x.value) != upper_case(y.value)) return false;
        i += x.length;
        j += y.length;
    }
    return i == a.size() && j == b.size();
}

}  // namespace platform
