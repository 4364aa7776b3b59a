// The account, login, launch, Java download and running screens in the real window
// under a private Xvfb display, in English and Russian: what only pixels show.

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "utils/window_icon.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t colours_of(const fs::path& png, int& width, int& height) {
    const std::string bytes = test_support::read_file(png);
    auto image = launcher::utils::window_icon::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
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

// Takes the screenshot of `scene` in `lang` ("en" or "ru"), with `theme` ("light", or
// empty for the dark one), into build/screenshots/.
void take_screenshot(const test_support::TempDir& dir, const std::string& scene, const std::string& lang,
                     const std::string& theme) {
    const fs::path out_dir = fs::path(ALMAROQ_BINARY_DIR) / "screenshots";
    fs::create_directories(out_dir);
    const std::string file = "screens_" + scene + "_" + lang + (theme.empty() ? "" : "_" + theme) + ".png";
    SCOPED_TRACE(file);
    platform::ProcessOptions options;
    options.program = fs::path(ALMAROQ_SOURCE_DIR) / "scripts" / "screenshot";
    options.args = {(out_dir / file).string(), scene, lang};
    if (!theme.empty()) options.args.push_back(theme);
    options.env = {{"ALMAROQ_LAUNCHER_EXE", ALMAROQ_SCENE_EXE},
                   {"XDG_DATA_HOME", (dir / file).string()},
                   {"ALMAROQ_SCREENSHOT_DELAY", "2"},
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
    EXPECT_EQ(width, 670);
    EXPECT_EQ(height, 450);
}

bool screenshot_tools() {
#ifdef _WIN32
    return false;
#else
    for (const char* name : {"Xvfb", "xdotool", "import"}) {
        if (!platform::find_executable(name)) return false;
    }
    return true;
#endif
}

TEST(ScreensWindow, ScreenshotsOfEveryScreenInBothLanguages) {
    if (!screenshot_tools()) GTEST_SKIP() << "the window tests run under Xvfb, with xdotool and import";
    test_support::TempDir dir;
    for (const char* scene : {"accounts", "login", "launch", "java", "running", "names"}) {
        for (const char* lang : {"en", "ru"}) take_screenshot(dir, scene, lang, "");
    }
}

TEST(ScreensWindow, LightThemeScreenshotsInBothLanguages) {
    if (!screenshot_tools()) GTEST_SKIP() << "the window tests run under Xvfb, with xdotool and import";
    test_support::TempDir dir;
    for (const char* scene : {"accounts", "add", "login", "launch", "java", "running", "names"}) {
        for (const char* lang : {"en", "ru"}) take_screenshot(dir, scene, lang, "light");
    }
}

}  // namespace
