#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "platform/shell_open.hpp"
#include "support/scoped_env.hpp"

namespace {

TEST(Environment, AbsentEmptyTextAndNotText) {
    {
        test_support::ScopedEnv unset("ALMAROQ_TEST_VARIABLE", std::nullopt);
        EXPECT_FALSE(platform::environment_variable("ALMAROQ_TEST_VARIABLE"));
    }
    struct Case {
        const char* value;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"", std::string()},
        {"1", std::string("1")},
        {"Привет", std::string("Привет")},
        {"\xff\xfe", std::nullopt},        // not UTF-8
        {"\xc0\xaf", std::nullopt},        // an overlong "/"
        {"\xed\xa0\x80", std::nullopt},    // a surrogate
    };
    for (const Case& c : cases) {
        test_support::ScopedEnv set("ALMAROQ_TEST_VARIABLE", std::string(c.value));
        const auto value = platform::environment_variable("ALMAROQ_TEST_VARIABLE");
        ASSERT_TRUE(value.has_value()) << c.value;
        EXPECT_EQ(value->text, c.text) << c.value;
    }
}

TEST(Environment, RemovingAVariable) {
    test_support::ScopedEnv set("ALMAROQ_TEST_VARIABLE", std::string("x"));
    EXPECT_FALSE(platform::remove_environment_variable("ALMAROQ_TEST_VARIABLE"));
    EXPECT_FALSE(platform::environment_variable("ALMAROQ_TEST_VARIABLE"));
    EXPECT_FALSE(platform::remove_environment_variable("ALMAROQ_TEST_VARIABLE"));  // already gone: no error
}

TEST(ShellOpen, OnlyWebLinksAreHandedOver) {
    static_assert(platform::is_web_link("https://example.org/a?b"));
    static_assert(platform::is_web_link("HTTP://EXAMPLE.ORG"));
    static_assert(!platform::is_web_link("file:///etc/passwd"));
    static_assert(!platform::is_web_link("javascript:alert(1)"));
    static_assert(!platform::is_web_link("-https://x"));
    static_assert(!platform::is_web_link("http:/x"));
    EXPECT_EQ(platform::open_url("file:///etc/passwd"), std::make_error_code(std::errc::invalid_argument));
}

}  // namespace
