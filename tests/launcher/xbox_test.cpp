// The Xbox Live, XSTS and game-services exchange against scripted services on
// loopback.

#include "auth/xbox.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/account_services.hpp"
#include "support/http_server.hpp"

namespace {

using launcher::auth::auth_replies::XboxAuthError;
using test_support::json_reply;
using Kind = XboxAuthError::Kind;

// Each test gets a fresh server scripted with success replies on every endpoint; single tests then
// replace one route with server_.on.
class XboxExchange : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = shared::http::Client::create();
        // Client creation can fail; the ASSERT in SetUp stops the test before any request.
        ASSERT_TRUE(made);
        client_ = *made;
        test_support::script_xbox_success(server_);
    }

    auto login() {
        // Logs in with "ms-token" as the incoming token against endpoints that all point at
        // server_.
        return launcher::auth::xbox::xbox_minecraft_login(*client_, "ms-token", test_support::xbox_endpoints(server_));
    }

    test_support::HttpServer server_;
    std::shared_ptr<shared::http::Client> client_;
};

TEST_F(XboxExchange, SendsTheThreeBodiesAsWrittenAndYieldsTheGameToken) {
    auto result = login();
    ASSERT_TRUE(result) << result.error().debug();
    // These values are the ones script_xbox_success puts in the game-services reply.
    EXPECT_EQ(result->access_token, "mc-token");
    EXPECT_EQ(result->username, "u-1");
    EXPECT_EQ(result->expires_in, 86400U);

    const auto requests = server_.requests();
    // Exactly one request per step, in order: user authentication, XSTS authorization,
    // game-services login.
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].body,
              R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"ms-token","SiteName":"user.auth.xboxlive.com"},)"
              R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    EXPECT_EQ(requests[1].body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["user-token"]},)"
              R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
    // The identity token is "XBL3.0 x=" followed by the user hash from the first reply, a
    // semicolon and the XSTS token from the second.
    EXPECT_EQ(requests[2].body, R"({"identityToken":"XBL3.0 x=hash-1;xsts-token"})");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(XboxExchange, AUserReplyWithoutAUserHashSendsNoXstsRequest) {
    // No xui list, an empty one, a first entry without uhs, and uhs only in the second entry: the
    // hash is taken from the first entry alone, so each is missing claims.
    const std::string replies[] = {
        R"({"Token":"t","DisplayClaims":{}})",
        R"({"Token":"t","DisplayClaims":{"xui":[]}})",
        R"({"Token":"t","DisplayClaims":{"xui":[{}]}})",
        R"({"Token":"t","DisplayClaims":{"xui":[{"gtg":"x"},{"uhs":"second"}]}})",
    };
    for (const auto& body : replies) {
        server_.on("/user/authenticate", json_reply(200, body));
        auto result = login();
        ASSERT_FALSE(result) << body;
        EXPECT_EQ(result.error().kind(), Kind::MissingClaims) << body;
        EXPECT_EQ(result.error().message(), "missing claims from response");
    }
    // Since the user step fails in every pass, XSTS is never reached.
    EXPECT_EQ(server_.count("/xsts/authorize"), 0U);
}

TEST_F(XboxExchange, AnXstsRefusalIsNamedByItsCode) {
    struct Case {
        int status;
        std::string body;
        Kind kind;
        std::string message;
    };
    // Each 401 case's XErr picks the kind written beside it; the expected messages are what the
    // error reports for that kind.
    const Case cases[] = {
        {401, R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"https://start.ui.xboxlive.com/"})",
         Kind::NoXbox, "Account does not have xbox"},
        {401, R"({"Identity":"0","XErr":2148916238,"Message":"","Redirect":"r"})", Kind::AddToFamily,
         "Minor must be added to microsoft family"},
        {401, R"({"Identity":"0","XErr":2148916235,"Message":"","Redirect":"r"})", Kind::MissingClaims,
         "missing claims from response"},
        // A refusal that is not the service's error record is a decoding error.
        {401, R"({"Identity":"0","XErr":2148916233,"Message":""})", Kind::HttpError,
         "missing field `Redirect` at line 1 column 47"},
        // Only 401 carries a reason; every other refusal is the status.
        {403, R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"r"})", Kind::HttpError, ""},
    };
    for (const auto& c : cases) {
        server_.on("/xsts/authorize", json_reply(c.status, c.body));
        auto result = login();
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error().kind(), c.kind) << c.body;
        // An empty message means the text is not checked for that case.
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message(), c.message);
        }
        if (c.status == 403) {
            // A non-401 refusal keeps the HTTP error inside, with its status.
            ASSERT_TRUE(result.error().inner());
            EXPECT_EQ(result.error().inner()->http_status(), 403);
        }
    }
    // No case gets past XSTS, so the game-services login is never asked.
    EXPECT_EQ(server_.count("/authentication/login_with_xbox"), 0U);
}

TEST_F(XboxExchange, RefusedOrUnreadableRepliesAreHttpErrors) {
    struct Case {
        std::string path;
        test_support::Reply reply;
        std::optional<int> status;
    };
    // Two 200 replies are refused as well: one with token_type "bearer" in lower case, one without
    // expires_in; an empty body fails to decode too. These carry no status, while the HTTP
    // refusals keep theirs.
    const Case cases[] = {
        // The 401 rule belongs to XSTS alone.
        {"/user/authenticate", json_reply(401, R"({"Identity":"0","XErr":1,"Message":"","Redirect":"r"})"), 401},
        {"/authentication/login_with_xbox",
         json_reply(200, R"({"username":"u","access_token":"a","token_type":"bearer","expires_in":1})"), std::nullopt},
        {"/authentication/login_with_xbox", json_reply(200, R"({"username":"u","access_token":"a","token_type":"Bearer"})"),
         std::nullopt},
        {"/authentication/login_with_xbox", json_reply(200, ""), std::nullopt},
        {"/authentication/login_with_xbox", json_reply(429, "slow"), 429},
    };
    for (const auto& c : cases) {
        // Scripting the success replies again each pass drops the previous case's route
        // replacement.
        test_support::script_xbox_success(server_);
        server_.on(c.path, c.reply);
        auto result = login();
        ASSERT_FALSE(result) << c.reply.body;
        EXPECT_EQ(result.error().kind(), Kind::HttpError) << c.reply.body;
        ASSERT_TRUE(result.error().inner());
        EXPECT_EQ(result.error().inner()->http_status(), c.status) << c.reply.body;
        // rfind at position 0 checks that the debug text starts with "HttpError(".
        EXPECT_EQ(result.error().debug().rfind("HttpError(", 0), 0U);
    }
}

}  // namespace
