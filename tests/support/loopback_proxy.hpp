#pragma once
// The launcher fetches its catalogues as soon as it enters launcher mode. A test that
// runs the built executable sends every such request to a loopback port that refuses
// it, so the test reaches nothing beyond loopback. `direct` lists the hosts that the
// test's own loopback servers answer on and that are reached without the proxy.

#include <string>
#include <utility>
#include <vector>

#include "support/http_server.hpp"

namespace test_support {

inline void add_loopback_proxy(std::vector<std::pair<std::string, std::string>>& env,
                               const std::string& direct = "") {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(refused_port());
    for (const char* name : {"all_proxy", "ALL_PROXY", "http_proxy", "https_proxy", "HTTPS_PROXY"}) {
        env.emplace_back(name, proxy);
    }
    env.emplace_back("no_proxy", direct);
    env.emplace_back("NO_PROXY", direct);
}

}  // namespace test_support
