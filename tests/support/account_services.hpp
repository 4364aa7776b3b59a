#pragma once
// Scripted account services on a loopback server: the Xbox Live, XSTS and game
// services replies of a successful exchange, JSON replies, and a reply that never
// pauses long yet takes long in all.

#include <chrono>
#include <string>

#include "auth/xbox.hpp"
#include "support/http_server.hpp"

namespace test_support {

inline Reply json_reply(int status, std::string body) {
    return Reply{.status = status, .body = std::move(body), .content_type = "application/json"};
}

// One body byte a second for DRIPPING_SECONDS: no pause that a stall limit of a few
// seconds sees, and far longer in all than a short whole-request limit.
inline constexpr std::chrono::seconds DRIPPING_SECONDS{20};
inline Reply dripping_reply() {
    const std::string body(static_cast<std::size_t>(DRIPPING_SECONDS.count()), ' ');
    return Reply::dripping(body, 1, std::chrono::seconds(1));
}

// The three addresses on `server`.
inline launcher::auth::xbox::XboxEndpoints xbox_endpoints(const HttpServer& server) {
    return {.user_authenticate_url = server.url("/user/authenticate"),
            .xsts_authorize_url = server.url("/xsts/authorize"),
            .minecraft_login_url = server.url("/authentication/login_with_xbox")};
}

// A successful exchange that ends with the game-services token `game_token`.
inline void script_xbox_success(HttpServer& server, const std::string& game_token = "mc-token") {
    server.on("/user/authenticate",
              json_reply(200, R"({"IssueInstant":"x","Token":"user-token","DisplayClaims":{"xui":[{"uhs":"hash-1"}]}})"));
    server.on("/xsts/authorize",
              json_reply(200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"hash-1","gtg":"x"}]}})"));
    server.on("/authentication/login_with_xbox",
              json_reply(200, R"({"username":"u-1","access_token":")" + game_token +
                                  R"(","token_type":"Bearer","expires_in":86400,"roles":[]})"));
}

}  // namespace test_support
