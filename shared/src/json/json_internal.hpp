#pragma once
// Helpers shared by the two sources and the writer.

#include <span>
#include <string>
#include <string_view>

namespace shared::json::detail {

// For the text of a number that did not fit a double: whether its magnitude is
// at least 1 (it overflowed) rather than below (it underflowed to zero).
bool decimal_magnitude_positive(std::string_view number) noexcept;

// "unknown variant `x`, expected `A` or `B`" (one of `A`, `B`, `C` for more).
std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> names);

}  // namespace shared::json::detail
