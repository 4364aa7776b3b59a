/*
 * Tests the round trip between auth backend identifiers and the AuthBackend variant:
 * parse_auth_backend_id reads a string into a variant, format_auth_backend_id writes one back, and
 * canonical_auth_backend_id does both. The table shows that the text after the first underscore is
 * the backend's argument only up to the next underscore, and that whatever follows is dropped. An
 * identifier that matches no backend is read as the Microsoft variant and logs one warning, which
 * a fixture checks by sending logging to a temporary file. The remaining tests keep the Ely.by
 * secret out of identifiers and printed forms, and check each variant's type tag.
 */
#include "shared/version/auth_backend.hpp"
#include "shared/version/auth_backend_id.hpp"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace shared::version::extra_version_metadata;
using ::testing::HasSubstr;
using ::testing::Not;

// One table row: the input identifier, the variant it must parse to, and the string that
// formatting and canonicalising must both give.
struct IdCase {
    std::string id;
    AuthBackend backend;    // what the identifier reads as
    std::string canonical;  // its canonical form
};
// gtest finds this overload through argument-dependent lookup, so failure output names a case by
// its input identifier alone.
void PrintTo(const IdCase& c, std::ostream* out) {
    *out << c.id;
}

class AuthBackendId : public ::testing::TestWithParam<IdCase> {};

TEST_P(AuthBackendId, ParsesToTheBackendAndItsCanonicalForm) {
    const IdCase& c = GetParam();
    // Formatting is checked on the parser's own output, not on the expected variant, so a parse
    // that differs yet formats the same still fails on the line above.
    const AuthBackend parsed = parse_auth_backend_id(c.id);
    EXPECT_EQ(parsed, c.backend) << c.id;
    EXPECT_EQ(format_auth_backend_id(parsed), c.canonical) << c.id;
    EXPECT_EQ(canonical_auth_backend_id(c.id), c.canonical) << c.id;
    // The canonical form is a fixed point.
    EXPECT_EQ(canonical_auth_backend_id(c.canonical), c.canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthBackendId,
    ::testing::Values(
        IdCase{"microsoft", MicrosoftAuthBackend{}, "microsoft"},
        IdCase{"offline", OfflineAuthBackend{}, "offline"},
        IdCase{"telegram_https://auth.example", TelegramAuthBackend{"https://auth.example"},
               "telegram_https://auth.example"},
        IdCase{"elyby_client-id", ElyByAuthBackend{"client-id", ""}, "elyby_client-id"},
        IdCase{"microsoft_more", MicrosoftAuthBackend{}, "microsoft"},
        IdCase{"offline_more_text", OfflineAuthBackend{}, "offline"},
        IdCase{"telegram_https://auth.example/my_service", TelegramAuthBackend{"https://auth.example/my"},
               "telegram_https://auth.example/my"},
        IdCase{"elyby_client_id", ElyByAuthBackend{"client", ""}, "elyby_client"},
        IdCase{"elyby_launcher-id_old-secret", ElyByAuthBackend{"launcher-id", ""}, "elyby_launcher-id"},
        IdCase{"telegram_", TelegramAuthBackend{""}, "telegram_"},
        IdCase{"elyby_", ElyByAuthBackend{"", ""}, "elyby_"}),
    [](const ::testing::TestParamInfo<IdCase>& param) { return "case" + std::to_string(param.index); });

// Formatting is checked on variants built directly, without the parser.
TEST(AuthBackendId, FormatsEachVariant) {
    EXPECT_EQ(format_auth_backend_id(MicrosoftAuthBackend{}), "microsoft");
    EXPECT_EQ(format_auth_backend_id(OfflineAuthBackend{}), "offline");
    EXPECT_EQ(format_auth_backend_id(TelegramAuthBackend{"https://t.example"}), "telegram_https://t.example");
    // The secret never becomes part of an identifier.
    EXPECT_EQ(format_auth_backend_id(ElyByAuthBackend{"id", "s3cret"}), "elyby_id");
}

// Each test gets a fresh directory and log file, so logged() holds only what that test wrote.
class UnknownAuthBackendId : public ::testing::Test {
protected:
    // gtest calls SetUp after the fixture's members are built, so the two ScopedEnv values are
    // already set when logging starts.
    void SetUp() override { shared::logs::init_logging(log_); }
    std::string logged() const { return test_support::read_file(log_); }

    test_support::TempDir tmp_;
    // Members are initialised in declaration order, so tmp_ exists before log_ is built from it.
    std::filesystem::path log_ = tmp_ / "launcher.log";
    test_support::ScopedEnv filter_{"ALMAROQ_LOG", std::nullopt};
    test_support::ScopedEnv style_{"ALMAROQ_LOG_STYLE", "never"};
};

TEST_F(UnknownAuthBackendId, IsWarnedAboutAndReadAsMicrosoft) {
    // Wrong letter case, the empty string, a known prefix without its underscore, and an unknown
    // prefix all fail to match; "telegram" is rejected although "telegram_" parses with an empty
    // URL.
    for (const std::string id : {"Microsoft", "", "telegram", "elyby", "google_x"}) {
        EXPECT_EQ(parse_auth_backend_id(id), AuthBackend(MicrosoftAuthBackend{})) << id;
    }
    // One warning per call, in call order, holding the identifier verbatim; the empty one leaves
    // nothing after the colon and space.
    EXPECT_EQ(logged(),
              "WARN - Unknown auth backend id: Microsoft\n"
              "WARN - Unknown auth backend id: \n"
              "WARN - Unknown auth backend id: telegram\n"
              "WARN - Unknown auth backend id: elyby\n"
              "WARN - Unknown auth backend id: google_x\n");
}

// Extra text after a known identifier, as in "elyby_id_secret", still counts as known, so no
// warning is written.
TEST_F(UnknownAuthBackendId, KnownIdentifiersLogNothing) {
    parse_auth_backend_id("elyby_id_secret");
    parse_auth_backend_id("microsoft");
    EXPECT_EQ(logged(), "");
}

// Both the stream operator on AuthBackend and gtest's printer on the bare ElyByAuthBackend are
// checked.
TEST(AuthBackendDebug, NeverShowsTheClientSecret) {
    std::ostringstream out;
    out << AuthBackend(ElyByAuthBackend{"the-client", "very-secret-value"});
    EXPECT_THAT(out.str(), HasSubstr("the-client"));
    EXPECT_THAT(out.str(), Not(HasSubstr("very-secret-value")));
    EXPECT_EQ(::testing::PrintToString(ElyByAuthBackend{"c", "very-secret-value"}).find("very-secret-value"),
              std::string::npos);
}

// The Ely.by tag is "ely.by", unlike its "elyby" identifier prefix.
TEST(AuthBackendType, IsTheTagOfEachVariant) {
    EXPECT_EQ(auth_backend_type(TelegramAuthBackend{}), "telegram");
    EXPECT_EQ(auth_backend_type(ElyByAuthBackend{}), "ely.by");
    EXPECT_EQ(auth_backend_type(MicrosoftAuthBackend{}), "microsoft");
    EXPECT_EQ(auth_backend_type(OfflineAuthBackend{}), "offline");
}

}  // namespace
