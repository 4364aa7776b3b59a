// Every scene of the scene program in the real window under a private Xvfb display,
// in English and Russian, and the main ones at 125 % and 150 %: what only pixels show.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "utils/window_icon.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<launcher::utils::window_icon::RgbaImage> decode(const fs::path& png) {
    const std::string bytes = test_support::read_file(png);
    return launcher::utils::window_icon::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::size_t colours_of(const fs::path& png, int& width, int& height) {
    auto image = decode(png);
    if (!image) return 0;
    width = image->width;
    height = image->height;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
        colours.insert(std::uint32_t{image->pixels[i]} << 16 | std::uint32_t{image->pixels[i + 1]} << 8 |
                       image->pixels[i + 2]);
    }
    return colours.size();
}

// The rows of a dark-theme picture that lie just below a floating window's title bar
// (its active or inactive grey, over at least 150 pixels) and are not one colour
// along it: what lies behind the window showing through.
std::vector<int> seams_showing_through(const fs::path& png) {
    const auto image = decode(png);
    if (!image) return {-1};
    const auto grey_at = [&](int x, int y) -> int {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) +
                               static_cast<std::size_t>(x)) * 4;
        const auto* p = &image->pixels[i];
        return p[0] == p[1] && p[1] == p[2] ? p[0] : -1;
    };
    // Whether row y holds the grey `c` over the whole of [from, to).
    const auto filled = [&](int y, int c, int from, int to) {
        for (int x = from; x < to; ++x) {
            if (grey_at(x, y) != c) return false;
        }
        return true;
    };
    std::vector<int> rows;
    for (int y = 0; y + 1 < image->height; ++y) {
        for (int x = 0; x < image->width;) {
            const int c = grey_at(x, y);
            int end = x + 1;
            while (end < image->width && grey_at(end, y) == c) ++end;
            if ((c == 40 || c == 48) && end - x >= 150) {
                // The row below is the foot of the bar when little of it is still the
                // bar's grey (a row through the title's letters is mostly that grey).
                int same = 0;
                for (int i = x + 4; i < end - 4; ++i) same += grey_at(i, y + 1) == c ? 1 : 0;
                const int below = grey_at(x + 4, y + 1);
                if (2 * same < end - x - 8 && (below < 0 || !filled(y + 1, below, x + 4, end - 4))) {
                    rows.push_back(y + 1);
                }
            }
            x = end;
        }
    }
    return rows;
}

bool screenshot_tools_missing(std::string& missing) {
#ifdef _WIN32
    missing = "the window tests run under Xvfb";
    return true;
#else
    for (const char* name : {"Xvfb", "xdotool", "import", "xprop"}) {
        if (!platform::find_executable(name)) {
            missing = std::string(name) + " missing";
            return true;
        }
    }
    return false;
#endif
}

// Takes build/screenshots/screens_SCENE_LANG[_PERCENT][_THEME].png of one scene at one
// content scale, in the dark theme or `theme` ("light"), and checks that it shows
// something, at the size the scale makes.
void screenshot(const fs::path& home, const std::string& scene, const std::string& lang, int percent,
                const std::string& theme = {}) {
    const fs::path out_dir = fs::path(ALMAROQ_BINARY_DIR) / "screenshots";
    fs::create_directories(out_dir);
    const std::string file = "screens_" + scene + "_" + lang +
                             (percent == 100 ? std::string() : "_" + std::to_string(percent)) +
                             (theme.empty() ? std::string() : "_" + theme) + ".png";
    SCOPED_TRACE(file);
    platform::ProcessOptions options;
    options.program = fs::path(ALMAROQ_SOURCE_DIR) / "scripts" / "screenshot";
    options.args = {(out_dir / file).string(), scene, lang};
    if (!theme.empty()) options.args.push_back(theme);
    options.env = {{"ALMAROQ_LAUNCHER_EXE", ALMAROQ_SCENE_EXE},
                   {"XDG_DATA_HOME", (home / file).string()},
                   {"ALMAROQ_SCREENSHOT_DELAY", "2"},
                   {"ALMAROQ_SCREENSHOT_SCALE", std::to_string(percent / 100.0)},
                   // No secret service: the account store answers at once instead of
                   // waiting for a session bus to be started for the display.
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
    fs::remove(out_dir / file);
    auto run = platform::run_process(options, platform::RunLimits{120s, {}});
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->status.code, 0) << run->err;
    int width = 0;
    int height = 0;
    EXPECT_GT(colours_of(out_dir / file, width, height), 8u) << "the window looks blank";
    // The window rounds its size in pixels to the nearest.
    EXPECT_EQ(width, (670 * percent + 50) / 100);
    EXPECT_EQ(height, (450 * percent + 50) / 100);
    // Windows that cover the panel hide it whole, also along the foot of their title bar.
    if (theme.empty()) {
        EXPECT_EQ(seams_showing_through(out_dir / file), std::vector<int>{});
    }
}

TEST(ScreensWindow, ScreenshotsOfEveryScreenInBothLanguages) {
    std::string missing;
    if (screenshot_tools_missing(missing)) GTEST_SKIP() << missing;
    test_support::TempDir dir;
    for (const char* scene : {"accounts", "add", "login", "elyby", "nickname", "launch", "java", "running", "settings",
                              "memory", "new", "delete", "names", "account_save"}) {
        for (const char* lang : {"en", "ru"}) screenshot(dir.path(), scene, lang, 100);
    }
}

// The usual laptop settings: 125 % and 150 %.
TEST(ScreensWindow, ScreenshotsOfTheMainScreensAtLargerScales) {
    std::string missing;
    if (screenshot_tools_missing(missing)) GTEST_SKIP() << missing;
    test_support::TempDir dir;
    for (const int percent : {125, 150}) {
        for (const char* scene : {"accounts", "add", "elyby", "launch", "java", "memory", "new", "settings",
                                  "account_save"}) {
            for (const char* lang : {"en", "ru"}) screenshot(dir.path(), scene, lang, percent);
        }
    }
}


TEST(ScreensWindow, LightThemeScreenshotsInBothLanguages) {
    std::string missing;
    if (screenshot_tools_missing(missing)) GTEST_SKIP() << missing;
    test_support::TempDir dir;
    for (const char* scene : {"accounts", "add", "login", "launch", "java", "running", "memory", "names"}) {
        for (const char* lang : {"en", "ru"}) screenshot(dir.path(), scene, lang, 100, "light");
    }
    for (const char* lang : {"en", "ru"}) screenshot(dir.path(), "launch", lang, 150, "light");
}

}  // namespace
