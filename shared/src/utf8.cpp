/*
 * Copies each valid UTF-8 sequence through unchanged and writes U+FFFD for each invalid one. It
 * moves forward by the length that read_code_point reports, valid or not.
 */
#include "shared/utf8.hpp"

namespace shared {

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const CodePoint c = read_code_point(bytes.substr(i));
        if (c.valid) {
            out.append(bytes.substr(i, c.length));
        } else {
            out += replacement;
        }
        i += c.length;
    }
    return out;
}

}  // namespace shared
