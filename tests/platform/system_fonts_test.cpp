// The system's font files for characters of other scripts.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/system_fonts.hpp"

namespace {

// For each sample character, from Latin to an emoji outside the Basic Multilingual Plane, the list
// has at most six entries and each entry is an existing regular file.
TEST(SystemFonts, NamesExistingFilesAtMostAHandful) {
    for (const char32_t c : {U'A', U'Ж', U'中', U'あ', U'한', U'😀'}) {
        const auto files = platform::font_files_for(c);
        EXPECT_LE(files.size(), 6u);
        for (const auto& file : files) EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
}

TEST(SystemFonts, FindsAFontForChineseWhereOneIsInstalled) {
    const auto files = platform::font_files_for(U'中');
    // Skips instead of failing where no font for the character is installed.
    if (files.empty()) GTEST_SKIP() << "no font for Chinese is installed";
    EXPECT_TRUE(std::filesystem::is_regular_file(files.front()));
}

}  // namespace
