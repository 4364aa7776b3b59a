/*
 * Tests how `platform::environment_variable` tells an absent variable, which gives an empty
 * result, from a present one. For a present variable the `text` field holds the value as UTF-8, or
 * nothing when the stored value is not valid text. It also checks that
 * `remove_environment_variable` reports no error whether or not the variable existed, and that the
 * shell-open helpers refuse what is not a web link. On Linux, `open_folder` is driven by a script
 * on PATH that records its argument and exits with a chosen code, so both the argument and the
 * exit status can be checked.
 */
#include "platform/environment.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "platform/shell_open.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

#ifdef _WIN32
// The Windows environment holds UTF-16 text, which the C runtime's narrow calls
// cannot set empty or outside the code page: set as the system stores it.
class ScopedWideVariable {
public:
    // A null value deletes the variable, which the absent case uses, while an empty wide string
    // leaves it present with empty text.
    ScopedWideVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        ::SetEnvironmentVariableW(name_, value);
    }
    // The destructor always deletes the variable instead of restoring an earlier value, so any
    // value it had before the test is lost.
    ~ScopedWideVariable() { ::SetEnvironmentVariableW(name_, nullptr); }
    ScopedWideVariable(const ScopedWideVariable&) = delete;
    ScopedWideVariable& operator=(const ScopedWideVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const wchar_t* name_;
};

// The absent case has a block of its own so that its variable is gone before the loop sets it
// again.
TEST(Environment, AbsentEmptyTextAndNotText) {
    {
        ScopedWideVariable unset(L"ALMAROQ_TEST_VARIABLE", nullptr);
        EXPECT_FALSE(platform::environment_variable("ALMAROQ_TEST_VARIABLE"));
    }
    struct Case {
        const wchar_t* value;
        std::optional<std::string> text;
    };
    // Each case pairs the raw UTF-16 value with the UTF-8 text expected back, or nullopt where the
    // UTF-16 is malformed.
    const Case cases[] = {
        {L"", std::string()},
        {L"1", std::string("1")},
        {L"\u041f\u0440\u0438\u0432\u0435\u0442", std::string("Привет")},
        {L"a\xd800", std::nullopt},  // a lone surrogate
        {L"\xdc00" L"b", std::nullopt},  // a second half without its first
    };
    for (const Case& c : cases) {
        ScopedWideVariable set(L"ALMAROQ_TEST_VARIABLE", c.value);
        const auto value = platform::environment_variable("ALMAROQ_TEST_VARIABLE");
        // Even the malformed cases must give a value: a variable that is set but is not text still
        // counts as present, and only its `text` is empty.
        ASSERT_TRUE(value.has_value()) << c.text.value_or("<not text>");
        EXPECT_EQ(value->text, c.text) << c.text.value_or("<not text>");
    }
}
#else
TEST(Environment, AbsentEmptyTextAndNotText) {
    {
        test_support::ScopedEnv unset("ALMAROQ_TEST_VARIABLE", std::nullopt);
        EXPECT_FALSE(platform::environment_variable("ALMAROQ_TEST_VARIABLE"));
    }
    struct Case {
        const char* value;
        std::optional<std::string> text;
    };
    // The same table as the Windows one, in raw bytes; here the malformed values are byte
    // sequences that are not valid UTF-8.
    const Case cases[] = {
        {"", std::string()},
        {"1", std::string("1")},
        {"Привет", std::string("Привет")},
        {"\xff\xfe", std::nullopt},        // not UTF-8
        {"\xc0\xaf", std::nullopt},        // an overlong "/"
        {"\xed\xa0\x80", std::nullopt},    // a surrogate
    };
    for (const Case& c : cases) {
        // Wrapping the value in `std::string` makes the empty case set an empty variable;
        // `std::nullopt` would unset it instead.
        test_support::ScopedEnv set("ALMAROQ_TEST_VARIABLE", std::string(c.value));
        const auto value = platform::environment_variable("ALMAROQ_TEST_VARIABLE");
        ASSERT_TRUE(value.has_value()) << c.value;
        EXPECT_EQ(value->text, c.text) << c.value;
    }
}
#endif

TEST(Environment, RemovingAVariable) {
    test_support::ScopedEnv set("ALMAROQ_TEST_VARIABLE", std::string("x"));
    // A false result is an empty `std::error_code`, meaning success; the third call shows that
    // removing a missing variable is success too.
    EXPECT_FALSE(platform::remove_environment_variable("ALMAROQ_TEST_VARIABLE"));
    EXPECT_FALSE(platform::environment_variable("ALMAROQ_TEST_VARIABLE"));
    EXPECT_FALSE(platform::remove_environment_variable("ALMAROQ_TEST_VARIABLE"));  // already gone: no error
}

TEST(ShellOpen, OnlyWebLinksAreHandedOver) {
    // These checks run at compile time, so `is_web_link` must be constexpr. The uppercase case
    // shows the scheme is matched without regard to case, and `file`, `javascript`, a leading dash
    // and a single slash after the colon are all refused.
    static_assert(platform::is_web_link("https://example.org/a?b"));
    static_assert(platform::is_web_link("HTTP://EXAMPLE.ORG"));
    static_assert(!platform::is_web_link("file:///etc/passwd"));
    static_assert(!platform::is_web_link("javascript:alert(1)"));
    static_assert(!platform::is_web_link("-https://x"));
    static_assert(!platform::is_web_link("http:/x"));
    // A refused link comes back from `open_url` as `invalid_argument`.
    EXPECT_EQ(platform::open_url("file:///etc/passwd"), std::make_error_code(std::errc::invalid_argument));
}

#ifndef _WIN32
// The folder goes to xdg-open along PATH as one absolute argument, and the call
// returns once it has ended: a missing opener and one that ends with a failure both
// come back as errors.
TEST(ShellOpen, AFolderGoesToXdgOpenAndItsFailureComesBack) {
    namespace fs = std::filesystem;
    test_support::TempDir bin;
    test_support::TempDir folder;
    const fs::path received = bin / "received";
    // PATH holds only the still-empty `bin` folder, so this first call finds no `xdg-open` and
    // gets `no_such_file_or_directory`.
    test_support::ScopedEnv path("PATH", bin.path().string());
    EXPECT_EQ(platform::open_folder(folder.path()), std::make_error_code(std::errc::no_such_file_or_directory));

    // Rewrites the fake opener each time. It writes its first argument, with no trailing newline,
    // to `received`, so the file compares equal to the path exactly, then exits with `code`.
    const auto opener = [&](int code) {
        test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + received.string() +
                                                       "'\nexit " + std::to_string(code) + "\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    };
    opener(0);
    EXPECT_EQ(platform::open_folder(folder.path()), std::error_code{});
    // An exact match means the whole folder path arrived as the first argument, not split at
    // spaces.
    EXPECT_EQ(test_support::read_file(received), folder.path().string());
    opener(4);  // xdg-open's "the action failed"
    EXPECT_EQ(platform::open_folder(folder.path()), std::make_error_code(std::errc::io_error));
}
#endif

}  // namespace
