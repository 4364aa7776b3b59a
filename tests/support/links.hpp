#pragma once
// Links made for a test. Where the system cannot make links (Wine has no reparse
// points), a test that needs one is skipped with that reason, never passed without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/links.hpp"

namespace test_support {

// Makes the link where the system can; true when it did. For tests in which a link
// is one entry among others; any failure but the system's lack of links fails it.
inline bool make_link_where_possible(const std::filesystem::path& target, const std::filesystem::path& link,
                                     bool directory) {
    const std::error_code ec = platform::create_link(target, link, directory);
    EXPECT_TRUE(!ec || ec == std::errc::operation_not_supported) << ec.message();
    return !ec;
}

}  // namespace test_support

// Makes the link or skips the test; any other failure fails it. Use in a test body.
#define ALMAROQ_ASSERT_LINK(target, link, directory)                                             \
    do {                                                                                         \
        const std::error_code almaroq_link_ec = platform::create_link((target), (link), (directory)); \
        if (almaroq_link_ec == std::errc::operation_not_supported) {                            \
            GTEST_SKIP() << "this system cannot make links";                                     \
        }                                                                                        \
        ASSERT_FALSE(almaroq_link_ec) << almaroq_link_ec.message();                              \
    } while (false)
