// The service replies the Microsoft and Telegram logins read, and the Xbox error.

#include "auth/auth_replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace replies = launcher::auth::auth_replies;
using shared::json::parse;

TEST(AuthReplies, GameServicesReplyAcceptsOnlyBearerAndA32BitLifetime) {
    struct Case {
        std::string body;
        std::string error;  // empty: reads
    };
    // Builds a reply whose token_type and expires_in are spliced in as raw JSON text, so a case
    // can supply a string, an object or a malformed number.
    auto reply = [](std::string type, std::string expires) {
        return R"({"username":"u","access_token":"a","token_type":)" + type + R"(,"expires_in":)" + expires + "}";
    };
    // token_type matches case-sensitively and may also take the object form {"Bearer":null}.
    // expires_in must fit an unsigned 32-bit integer, so 4294967295 reads while 4294967296, -1 and
    // 1.5 fail. An array is read by position and needs all four fields, so an empty one fails on
    // its length.
    const Case cases[] = {
        {reply(R"("Bearer")", "86400"), ""},
        {reply(R"({"Bearer":null})", "4294967295"), ""},
        {reply(R"("bearer")", "86400"), "unknown variant `bearer`, expected `Bearer`"},
        {reply(R"("Bearer")", "-1"), "invalid value: integer `-1`, expected u32"},
        {reply(R"("Bearer")", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {reply(R"("Bearer")", "1.5"), "invalid type: floating point `1.5`, expected u32"},
        {"[]", "invalid length 0, expected struct MinecraftAuthenticationResponse with 4 elements"},
        {"5", "invalid type: integer `5`, expected struct MinecraftAuthenticationResponse"},
    };
    for (const auto& c : cases) {
        auto read = parse<replies::MinecraftAuthenticationResponse>(c.body);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.body << ": " << read.error().message();
            EXPECT_EQ(read->access_token, "a");
        } else {
            ASSERT_FALSE(read) << c.body;
            // reason() is the reader's text on its own, and it is compared whole here rather than
            // by prefix.
            EXPECT_EQ(read.error().reason(), c.error) << c.body;
        }
    }
}

// The reader's reason, or "" when the body reads as T.
template <typename T>
std::string reason_of(std::string_view body) {
    auto read = parse<T>(body);
    return read ? std::string() : read.error().reason();
}

TEST(AuthReplies, RecordsNameTheirMissingOrRepeatedKeys) {
    using replies::BotInfo;
    using replies::LoginStartResponse;
    using replies::XboxLiveAuthenticationResponse;
    using replies::XboxLiveAuthenticationResponseError;
    // Keys the record does not define, such as extra, are ignored.
    EXPECT_EQ(reason_of<XboxLiveAuthenticationResponseError>(
                  R"({"Identity":"0","XErr":2148916238,"Message":"m","Redirect":"r","extra":[1]})"),
              "");
    // No login uses "Redirect", yet the record needs it.
    EXPECT_EQ(reason_of<XboxLiveAuthenticationResponseError>(R"({"Identity":"0","XErr":1,"Message":"m"})"),
              "missing field `Redirect`");
    // An empty xui list still reads.
    EXPECT_EQ(reason_of<XboxLiveAuthenticationResponse>(R"({"Token":"t","DisplayClaims":{"xui":[]}})"), "");
    EXPECT_EQ(reason_of<XboxLiveAuthenticationResponse>(R"({"Token":"t","Token":"u","DisplayClaims":{}})"),
              "duplicate field `Token`");
    EXPECT_EQ(reason_of<XboxLiveAuthenticationResponse>(R"("t")"),
              "invalid type: string \"t\", expected struct XboxLiveAuthenticationResponse");
    EXPECT_EQ(reason_of<LoginStartResponse>(R"({"code":"c"})"), "missing field `intermediate_token`");
    // BotInfo also ignores extra keys. A null body is refused as the wrong type rather than read
    // as an empty record.
    EXPECT_EQ(reason_of<BotInfo>(R"({"bot_username":"b","more":{}})"), "");
    EXPECT_EQ(reason_of<BotInfo>("null"), "invalid type: null, expected struct BotInfo");
}

TEST(AuthReplies, XboxErrorCasesCarryTheirMessages) {
    using replies::XboxAuthError;
    // from_xerr maps known XErr codes to their cases and messages. A code it does not know, such
    // as 0, becomes MissingClaims.
    EXPECT_EQ(XboxAuthError::from_xerr(replies::xerr_add_to_family).message(), "Minor must be added to microsoft family");
    EXPECT_EQ(XboxAuthError::from_xerr(replies::xerr_no_xbox).debug(), "NoXbox");
    EXPECT_EQ(XboxAuthError::from_xerr(0).kind(), XboxAuthError::Kind::MissingClaims);

    // The http case wraps a transfer error and shows its message unchanged, while debug() shows
    // that message quoted inside HttpError(...).
    const auto http = XboxAuthError::http(shared::Error("HTTP status 403 Forbidden for https://x"));
    EXPECT_EQ(http.message(), "HTTP status 403 Forbidden for https://x");
    EXPECT_EQ(http.debug(), "HttpError(\"HTTP status 403 Forbidden for https://x\")");
    // As a general error it keeps the case for callers that look.
    const shared::Error general = XboxAuthError::no_xbox();
    EXPECT_EQ(general.message(), "Account does not have xbox");
    ASSERT_NE(general.as<XboxAuthError>(), nullptr);
}

}  // namespace
