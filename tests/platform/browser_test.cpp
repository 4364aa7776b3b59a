/*
 * Checks which addresses the browser opener accepts, that an accepted address reaches the opener
 * program as exactly one argument with no shell expansion, and that the random source fills
 * buffers with differing, non-zero bytes.
 */
#include "platform/browser.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/random.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// Only http or https with something after the "//" passes; scheme case does not matter, while
// spaces, newlines or a leading dash refuse the address.
TEST(WebAddress, OnlyPlainHttpAndHttpsAddressesAreOpened) {
    const struct {
        const char* url;
        bool openable;
    } cases[] = {
        {"https://account.ely.by/oauth2/v1?client_id=a&state=b", true},
        {"HTTP://localhost:5000/", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"javascript:alert(1)", false},
        {"https://example.test/a b", false},
        {"https://example.test/\n--help", false},
        {"-https://example.test/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_openable_web_address(c.url), c.openable) << c.url;
    // A refused address comes back as invalid_argument.
    EXPECT_EQ(platform::open_in_browser("file:///etc/passwd"), std::errc::invalid_argument);
}

TEST(WebAddress, OpenerGetsTheAddressAsItsOneArgument) {
#ifdef _WIN32
    GTEST_SKIP() << "the shell opens addresses on Windows; under Wine that would start the host's browser";
#else
    test_support::TempDir dir;
    const auto log = dir / "args";
    test_support::write_file(dir / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + log.string() + ".tmp\"\n"
                                               "/bin/mv \"" + log.string() + ".tmp\" \"" + log.string() + "\"\n");
    ASSERT_EQ(::chmod((dir / "xdg-open").c_str(), 0755), 0);
    test_support::ScopedEnv path("PATH", dir.path().string());

    // Shell characters must reach the opener untouched; "1|" plus the address shows it arrived as
    // a single argument.
    const std::string url = "https://example.test/?a=1&b=$(id)&c=`id`;d";
    const auto opened = platform::open_in_browser(url);
    // An empty error code means the opener was started.
    EXPECT_FALSE(opened) << opened.message();
    // Waits up to 2000 × 5 ms = 10 s, since the opener may still be running after open_in_browser
    // returns.
    for (int i = 0; i < 2000 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(test_support::read_file(log), "1|" + url + "|");
#endif
}

TEST(RandomSource, FillsWithFreshBytes) {
    std::array<std::byte, 16> a{};
    std::array<std::byte, 16> b{};
    ASSERT_FALSE(platform::fill_random(a));
    ASSERT_FALSE(platform::fill_random(b));
    // Two 16-byte fills differ, and one is not all zero.
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<std::byte, 16>{}));
}

}  // namespace
