/*
 * Sets up the demo mirror's routes on an HttpServer, each answering with fixed bytes. Every SHA-1
 * in a document is taken from the exact text served, so the constructor works from the leaves up.
 * The jars and asset objects come first, then the asset index and the game-version document that
 * name their hashes, then the instance document. The two manifests that name the documents' hashes
 * come last. endpoints points each launcher address at the same base URL, including loader paths
 * that no route here serves.
 */
#include "support/demo_mirror.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "shared/json/codec.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/extra_version_metadata.hpp"
#include "shared/version/version_manifest.hpp"
#include "shared/version/version_metadata.hpp"
#include "support/fake_game.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

namespace {

namespace vm = shared::version::version_metadata;
namespace am = shared::version::asset_metadata;
namespace ev = shared::version::extra_version_metadata;
using shared::version::version_manifest::VersionInfo;
using shared::version::version_manifest::VersionManifest;

constexpr std::string_view library_name = "org.example:greeter:1.0";
// This is library_name in Maven's path layout below /libraries/, where endpoints() points the
// library repository, so a library without a URL is found here.
constexpr std::string_view library_path = "/libraries/org/example/greeter/1.0/greeter-1.0.jar";

// Small assets, so that the synchronisation has objects to fetch and check.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> assets{{
    {"minecraft/lang/en_us.json", R"({"demo.greeting":"Hello from the mirror"})"},
    {"minecraft/texts/splashes.txt", "Served from 127.0.0.1!\n"},
}};

}  // namespace

DemoMirror::DemoMirror(int port, std::string_view game_mode) : server_(HttpServer::Scheme::http, port) {
    const std::string base = server_.base_url();
    const FakeGameJars& jars = fake_game_jars();

    server_.on("/authlib-injector.jar", Reply::ok(std::string(authlib_injector_jar)));
    // The fake game's jar is served as the client download, and its hash goes into the document
    // below.
    const std::string client = read_file(jars.game);
    server_.on("/mc/client/demo-1.0.jar", Reply::ok(client));
    const std::string library = read_file(jars.library);
    server_.on(std::string(library_path), Reply::ok(library));

    am::AssetsMetadata index;
    for (const auto& [name, content] : assets) {
        // Objects are addressed by hash under its first two hex digits: a hash starting "ab" is
        // served at /assets/ab/<hash>.
        const std::string hash = sha1_hex(content);
        index.objects[std::string(name)] = am::ObjectData{.hash = hash};
        server_.on(fmt::format("/assets/{}/{}", hash.substr(0, 2), hash), Reply::ok(std::string(content)));
    }
    // The index is hashed exactly as serialised here, so the served text and the asset index's
    // sha1 below come from one string.
    const std::string index_text = shared::json::to_json(index);
    server_.on("/mc/indexes/demo.json", Reply::ok(index_text));

    vm::VersionMetadata document;
    document.id = std::string(version_id);
    document.asset_index = am::AssetIndex{.id = "demo", .sha1 = sha1_hex(index_text), .url = base + "/mc/indexes/demo.json"};
    document.downloads = vm::Downloads{.client = vm::Download{.sha1 = sha1_hex(client), .url = base + "/mc/client/demo-1.0.jar"}};
    document.java_version = vm::JavaVersion{.major_version = 17};
    document.main_class = std::string(FAKE_GAME_MAIN_CLASS);
    // No address of its own: fetched from the build's library repository.
    vm::Library greeter;
    greeter.name = std::string(library_name);
    greeter.sha1 = sha1_hex(library);
    document.libraries.push_back(std::move(greeter));
    // Only the arguments the fake game uses: a player name for the game and the class path for the
    // JVM.
    document.arguments = vm::Arguments{.game = {std::string("--username"), std::string("${auth_player_name}")},
                                       .jvm = {std::string("-cp"), std::string("${classpath}")}};
    const std::string document_text = shared::json::to_json(document);
    server_.on("/data/versions/demo-1.0.json", Reply::ok(document_text));

    // The trailing newline is part of the hashed file; the fake game trims the line it reads.
    const std::string mode = fmt::format("{}\n", game_mode);
    server_.on("/data/files/fake_game_mode", Reply::ok(mode));
    ev::ExtraVersionMetadata extra;
    extra.auth_backend = ev::OfflineAuthBackend{};
    // The instance directory keeps what the game writes: nothing unlisted is removed.
    extra.include.push_back(ev::Include{
        .path = "",
        .overwrite = true,
        .delete_extra = false,
        .recursive = false,
        .objects = {ev::Object{.path = "fake_game_mode", .sha1 = sha1_hex(mode), .url = base + "/data/files/fake_game_mode"}},
    });
    // The served text and its hash below come from this one serialisation.
    const std::string extra_text = ev::serialize_extra_version_metadata(extra);
    server_.on("/data/extra/Demo.json", Reply::ok(extra_text));

    VersionInfo version{.id = std::string(version_id), .url = base + "/data/versions/demo-1.0.json",
                        .sha1 = sha1_hex(document_text)};
    // The game-version manifest lists the same version entry as the catalogue, but without a name
    // or instance document.
    server_.on("/mc/game/version_manifest_v2.json", Reply::ok(shared::json::to_json(VersionManifest{{version}})));
    // The catalogue entry copies the version's id, URL and hash, then adds the instance name and
    // the instance document's address and hash.
    VersionInfo instance = version;
    instance.name = std::string(instance_name);
    instance.extra_metadata_url = base + "/data/extra/Demo.json";
    instance.extra_metadata_sha1 = sha1_hex(extra_text);
    server_.on("/data/version_manifest.json", Reply::ok(shared::json::to_json(VersionManifest{{instance}})));
}

launcher::app::instance_endpoints::InstanceEndpoints DemoMirror::endpoints() const {
    const std::string base = server_.base_url();
    launcher::app::instance_endpoints::InstanceEndpoints endpoints;
    endpoints.data_server_url = base + "/data";
    endpoints.game_versions_url = base + "/mc/game/version_manifest_v2.json";
    endpoints.loaders = {.fabric_meta = base + "/fabric", .forge_files = base + "/forge",
                         .forge_maven = base + "/forge-maven", .neoforge_maven = base + "/neoforge-maven"};
    endpoints.sync.libraries_url = base + "/libraries/";
    endpoints.sync.assets_url = base + "/assets";
    endpoints.sync.authlib_injector_url = base + "/authlib-injector.jar";
    endpoints.sync.authlib_injector_sha1 = sha1_hex(authlib_injector_jar);
    return endpoints;
}

}  // namespace test_support
