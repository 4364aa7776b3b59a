#pragma once
// The instance settings dialog: the Java executable and the heap size ("-Xmx") of
// the selected instance, both stored in "config.json" under the instance's name.
// Also the heap-size helpers that the main panel uses when it fills a missing
// `xmx` entry from an instance's recommended size.
//
// Heap sizes are decimal megabytes followed by "M". The slider maps a fraction f
// of 0 to 1 onto 512 megabytes up to the machine's memory, in steps of 512.
// Log target: launcher::app::instance_settings_state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::app::instance_settings_state {

// The megabytes assumed when the machine's memory cannot be read (a span of 65024).
inline constexpr std::uint64_t unknown_memory_mb = 65536;
// The size used for texts that do not read, and for instances without an entry.
inline constexpr std::uint64_t default_memory_mb = 4096;
// The smallest heap the slider offers and its step.
inline constexpr std::uint64_t memory_step_mb = 512;

// The machine's physical memory in megabytes (bytes / 2^20, rounded down), read
// once per run; unknown_memory_mb when the system cannot tell.
std::uint64_t machine_memory_mb();

// What the slider covers above its 512 megabytes: the machine's memory less 512,
// but never less than 512, so that a machine of 1 GB or less still gets a slider
// (and the fractions never divide by zero).
std::uint64_t memory_span_mb(std::uint64_t machine_mb);

// A size with an optional "G"/"g" (times 1024) or "M"/"m" suffix, every trailing
// suffix letter removed, read as an unsigned decimal ("+" allowed); a text that does
// not read gives 4096. The result is capped at `machine_mb` (a product too large
// for 64 bits counts as above it) and written as the number followed by "M".
std::string normalize_memory_size(std::string_view text, std::uint64_t machine_mb);
std::string normalize_memory_size(std::string_view text);

// The megabytes the slider shows at fraction f: f × span + 512, its integer part
// rounded to the nearest multiple of 512 (halfway rounds up), followed by "M". It
// may exceed the machine's memory at the top end.
std::string memory_slider_text(double fraction, std::uint64_t machine_mb);
std::string memory_slider_text(double fraction);

// The slider position of a typed size: normalize_memory_size, then (N - 512) / span
// clamped to 0..1.
double parse_memory_slider_text(std::string_view text, std::uint64_t machine_mb);
double parse_memory_slider_text(std::string_view text);

// The slider position of a stored `xmx` entry when the dialog opens: the text
// without its trailing "M"s read as megabytes (4096 when absent or unreadable),
// then (N - 512) / span, not clamped.
double memory_fraction_of_entry(const std::optional<std::string>& xmx, std::uint64_t machine_mb);

// An unsigned decimal as Rust's integer reader takes it: an optional "+", then one
// or more ASCII digits and nothing else, within 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace launcher::app::instance_settings_state
