#pragma once
// A loopback mirror of everything one playable instance needs, for the
// demonstration run and the test that walks the same road: the data server's
// catalogue with one instance "Demo", its game-version document and instance
// document (offline accounts; the fake game's mode file as an included file), a
// game-version manifest naming the same document, the client jar and library of
// the fake game (built with the JDK's javac), an asset index with its objects.
// Every other address (loader services, the Java catalogue, account services)
// answers 404, so nothing a run asks for leaves the machine.
//
// Layout below the base address:
//   /data/version_manifest.json            the data server's catalogue (base /data)
//   /data/versions/demo-1.0.json           the game-version document
//   /data/extra/Demo.json                  the instance document
//   /data/files/fake_game_mode             the included file
//   /mc/game/version_manifest_v2.json      the game-version manifest
//   /mc/client/demo-1.0.jar                the client jar (the fake game)
//   /mc/indexes/demo.json                  the asset index
//   /libraries/...                         the library repository
//   /assets/<2 hex>/<sha1>                 the asset store
//   /authlib-injector.jar                  a stand-in for the agent jar every
//                                          synchronisation fetches (offline
//                                          accounts never load it)

#include <string>
#include <string_view>

#include "app/instance_endpoints.hpp"
#include "support/http_server.hpp"

namespace test_support {

class DemoMirror {
public:
    static constexpr std::string_view instance_name = "Demo";
    static constexpr std::string_view version_id = "demo-1.0";
    static constexpr std::string_view authlib_injector_jar = "authlib-injector stand-in of the demo mirror\n";

    // Serves on 127.0.0.1:`port` (0: a free one). The fake game does what
    // `game_mode` says (see fake_game.hpp).
    explicit DemoMirror(int port = 0, std::string_view game_mode = "exit 3");

    HttpServer& server() noexcept { return server_; }
    int port() const noexcept { return server_.port(); }
    std::string base_url() const { return server_.base_url(); }

    // Every address of the launcher's instance screens, on this mirror.
    launcher::app::instance_endpoints::InstanceEndpoints endpoints() const;

private:
    HttpServer server_;
};

}  // namespace test_support
