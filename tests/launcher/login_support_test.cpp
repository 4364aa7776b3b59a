// What the logins share: the masking of link queries in reports that go to the log.

#include "auth/login_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher::auth::login_support::without_link_queries;

TEST(WithoutLinkQueries, CutsTheQueryAndFragmentOfEveryLink) {
    struct Case {
        std::string report;
        std::string logged;
    };
    const Case cases[] = {
        {"Bad reply from https://auth.example/token?code=SECRETCODE&state=x",
         "Bad reply from https://auth.example/token?…"},
        {"no link at all", "no link at all"},
        {"see https://auth.example/path now", "see https://auth.example/path now"},
        {"https://a.example/p#fragment and more", "https://a.example/p?… and more"},
        {"http://a.example/?x=1", "http://a.example/?…"},
        {R"(url "https://a.example/x?t=1" end)", R"(url "https://a.example/x?…" end)"},
        {"'https://a/x?y'z", "'https://a/x?…'z"},
        {"https://a/?1 https://b/#2\nhttps://c/?3\tnext", "https://a/?… https://b/?…\nhttps://c/?…\tnext"},
        {"https://a/?b?c#d e", "https://a/?… e"},
        {"https://?q", "https://?…"},
        {"xhttps://a/?q", "xhttps://a/?…"},
        // A link that ends at a quote has no query; one after the quote may.
        {"http://a'http://b?c", "http://a'http://b?…"},
        {"https://a/https://b?c", "https://a/https://b?…"},
        {"https://\xc3\xa4.example/?x", "https://\xc3\xa4.example/?…"},
        {"https://a\v?x \f https://b\r#y", "https://a\v?x \f https://b\r#y"},
        // Letter case as written, and no other scheme.
        {"HTTPS://A/?x ftp://a/?x https:/a?x httpx://a?x", "HTTPS://A/?x ftp://a/?x https:/a?x httpx://a?x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(without_link_queries(c.report), c.logged) << c.report;
}

// A report can carry an address as long as a server sends: one megabyte is masked
// like a short one, and text full of link starts is read in one pass.
TEST(WithoutLinkQueries, AMegabyteReportIsMasked) {
    const std::string path(512 * 1024, 'p');
    const std::string report = "HTTP status 403 Forbidden for https://auth.example/" + path + "?code=" +
                               std::string(512 * 1024, 's') + " after";
    EXPECT_EQ(without_link_queries(report), "HTTP status 403 Forbidden for https://auth.example/" + path + "?… after");

    std::string starts;
    for (int i = 0; i < 150'000; ++i) starts += "http://";
    EXPECT_EQ(without_link_queries(starts + "'https://b/?token"), starts + "'https://b/?…");
    EXPECT_EQ(without_link_queries(starts + "?token"), starts + "?…");
}

}  // namespace
