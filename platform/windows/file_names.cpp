#include "platform/file_names.hpp"

#include "utf16.hpp"

namespace platform {

bool same_file_name(std::string_view a, std::string_view b) {
    const auto wide_a = utf16::widen(a);
    const auto wide_b = utf16::widen(b);
    // Text that is no UTF-8 has no UTF-16 form to compare: only the same bytes match.
    if (!wide_a || !wide_b) return a == b;
    return ::CompareStringOrdinal(wide_a->data(), static_cast<int>(wide_a->size()), wide_b->data(),
                                  static_cast<int>(wide_b->size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform
