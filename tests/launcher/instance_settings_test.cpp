/*
 * Tests the memory-size helpers of the instance settings state. normalize_memory_size turns typed
 * text into a megabyte string capped at the machine's memory. memory_slider_text and
 * parse_memory_slider_text map between a 0 to 1 slider position and such text, using the span that
 * memory_span_mb gives. memory_fraction_of_entry places a stored entry on the slider. Together the
 * cases fix the slider's mapping: it starts at 512 MB, moves in steps of 512 MB, and falls back to
 * a 4096 MB default for unreadable sizes.
 */
#include "app/instance_settings_state.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace iss = launcher::app::instance_settings_state;

// One case: the machine's memory in MB, the text as typed, and the normalized text it must give.
struct SizeCase {
    std::uint64_t machine_mb;
    std::string text;
    std::string expected;
};

class NormalizeMemorySize : public ::testing::TestWithParam<SizeCase> {};

// The streamed message names the input and the machine size, so a failing case can be told apart
// in the output.
TEST_P(NormalizeMemorySize, GivesMegabytesCappedAtTheMachine) {
    EXPECT_EQ(iss::normalize_memory_size(GetParam().text, GetParam().machine_mb), GetParam().expected)
        << "text " << GetParam().text << " on " << GetParam().machine_mb << " MB";
}

// G or g multiplies by 1024, while M, m or no suffix means megabytes. A leading plus is accepted,
// and letters after the first suffix are ignored. Any other form, such as K, fractions, a minus
// sign or a bare suffix, falls back to the default, and every result is capped at the machine, so
// 32768M on 16384 gives 16384M.
INSTANTIATE_TEST_SUITE_P(
    Sizes, NormalizeMemorySize,
    ::testing::Values(SizeCase{16384, "8G", "8192M"}, SizeCase{16384, "8g", "8192M"},
                      SizeCase{16384, "2048m", "2048M"}, SizeCase{16384, "3000", "3000M"},
                      SizeCase{16384, "+2G", "2048M"}, SizeCase{16384, "2gG", "2048M"},
                      SizeCase{16384, "1024MM", "1024M"}, SizeCase{16384, "", "4096M"},
                      SizeCase{16384, "lots", "4096M"}, SizeCase{16384, "512K", "4096M"},
                      SizeCase{16384, "1.5G", "4096M"}, SizeCase{16384, "-2G", "4096M"},
                      SizeCase{16384, "G", "4096M"}, SizeCase{16384, "32768M", "16384M"},
                      // Fits 64 bits, but not once multiplied by 1024: above any machine.
                      SizeCase{16384, "18014398509481984G", "16384M"},
                      // Beyond 64 bits does not read at all.
                      SizeCase{16384, "99999999999999999999999", "4096M"},
                      // A machine smaller than the default heap.
                      SizeCase{768, "", "768M"}, SizeCase{768, "4G", "768M"}));

struct SliderCase {
    std::uint64_t machine_mb;
    double fraction;
    std::string expected;
};

class MemorySliderText : public ::testing::TestWithParam<SliderCase> {};

// The position maps to 512 + fraction × span and is rounded to the nearest multiple of 512. For
// example, 0.5 on 16384 MB gives 512 + 7936 = 8448.
TEST_P(MemorySliderText, RoundsToMultiplesOf512) {
    EXPECT_EQ(iss::memory_slider_text(GetParam().fraction, GetParam().machine_mb), GetParam().expected);
}

// At 16303 MB the top is 512 + 15791 = 16303, which rounds to 16384. An unknown machine behaves as
// one of 65536 MB.
INSTANTIATE_TEST_SUITE_P(Fractions, MemorySliderText,
                         ::testing::Values(SliderCase{16384, 0.0, "512M"}, SliderCase{16384, 1.0, "16384M"},
                                           // 8448 lies halfway between 8192 and 8704: up.
                                           SliderCase{16384, 0.5, "8704M"},
                                           // The top end may pass the machine's memory.
                                           SliderCase{16303, 1.0, "16384M"},
                                           // A machine of 1 GB or less still gets a 512 MB span.
                                           SliderCase{768, 0.0, "512M"}, SliderCase{768, 1.0, "1024M"},
                                           SliderCase{256, 1.0, "1024M"},
                                           SliderCase{iss::unknown_memory_mb, 1.0, "65536M"}));

// The span is the machine's memory less 512, but never below 512: 16384 gives 15872, while 1024
// and 0 both give 512 with no wraparound.
TEST(MemorySpan, IsNeverBelowOneStep) {
    EXPECT_EQ(iss::memory_span_mb(16384), 15872u);
    EXPECT_EQ(iss::memory_span_mb(1024), 512u);
    EXPECT_EQ(iss::memory_span_mb(0), 512u);
    EXPECT_EQ(iss::memory_span_mb(iss::unknown_memory_mb), 65024u);
}

// The text is normalized first, so it is capped and defaulted, then placed at (MB − 512) / span
// and clamped to 0 to 1. For example, 2G on 16384 gives 1536 / 15872.
TEST(ParseMemorySliderText, PlacesTypedSizesOnTheSlider) {
    EXPECT_DOUBLE_EQ(iss::parse_memory_slider_text("2G", 16384), (2048.0 - 512.0) / 15872.0);
    EXPECT_DOUBLE_EQ(iss::parse_memory_slider_text("99999M", 16384), 1.0);
    EXPECT_DOUBLE_EQ(iss::parse_memory_slider_text("100M", 16384), 0.0);
    EXPECT_DOUBLE_EQ(iss::parse_memory_slider_text("nonsense", 16384), (4096.0 - 512.0) / 15872.0);
    // Capped at 256 MB, which lies below the slider's start.
    EXPECT_DOUBLE_EQ(iss::parse_memory_slider_text("4G", 256), 0.0);
    // On 768 MB the span is 512, so 768M lies at (768 − 512) / 512.
    EXPECT_DOUBLE_EQ(iss::parse_memory_slider_text("768M", 768), 0.5);
}

// A missing entry and a stored "2G" both read as the 4096 MB default, so only the megabyte form is
// taken from an entry. No clamp applies, so 40000M lies past the slider's end.
TEST(MemoryFractionOfEntry, ReadsTheStoredSizeWithoutClamping) {
    EXPECT_DOUBLE_EQ(iss::memory_fraction_of_entry(std::nullopt, 16384), (4096.0 - 512.0) / 15872.0);
    EXPECT_DOUBLE_EQ(iss::memory_fraction_of_entry("2048M", 16384), 1536.0 / 15872.0);
    EXPECT_DOUBLE_EQ(iss::memory_fraction_of_entry("2G", 16384), (4096.0 - 512.0) / 15872.0);
    EXPECT_GT(iss::memory_fraction_of_entry("40000M", 16384), 1.0);
}

}  // namespace
