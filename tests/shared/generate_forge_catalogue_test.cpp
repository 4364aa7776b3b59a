// The Forge and NeoForge catalogues: reading them, fetching them, and the rules
// by which loader versions are listed and chosen.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/generate/forge.hpp"
#include "support/http_server.hpp"

namespace {

using namespace shared::loader_generator::forge;
using shared::loader_generator::FetchOptions;
using test_support::HttpServer;
using test_support::Reply;
using Strings = std::vector<std::string>;

// For 1.x game versions the second and third parts form the NeoForge prefix, a missing third part
// counting as 0, so 1.21 looks for 21.0 and 1.21.1 for 21.1 as whole parts: 21.1.66 and 21.1-beta
// match, 21.10.3 and 21.11 do not. Matches come back in the reverse of their list order, not
// sorted: 21.1-beta was listed last, so it comes first, ahead of 21.1.66.
TEST(NeoforgeVersionsForMinecraft, PrefixRule) {
    const Strings list = {"20.4.1",    "21.0.1-beta", "21.1.5",        "21.10.3",   "21.1.66",
                          "21.1",      "21.1-beta",   "21.11",         "26.1.0.0",  "26.1.0.3-beta",
                          "26.1.1.2",  "26.10.0.1",   "26.1.10.0",     "1.0.0.5"};
    // One game version and the exact list it must yield, order included.
    struct Case {
        std::string game;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"1.21.1", {"21.1-beta", "21.1", "21.1.66", "21.1.5"}},  // not 21.10.3 or 21.11
        {"1.21", {"21.0.1-beta"}},
        {"1.20.4", {"20.4.1"}},
        {"1.21.1.7", {"21.1-beta", "21.1", "21.1.66", "21.1.5"}},  // parts after the third are ignored
        {"1.19.2", {}},
        // After the 1.x line the game version is repeated whole, padded to three parts.
        {"26.1", {"26.1.0.3-beta", "26.1.0.0"}},
        {"26.1.0", {"26.1.0.3-beta", "26.1.0.0"}},
        {"26.1.1", {"26.1.1.2"}},
        {"26.10", {"26.10.0.1"}},
        {"26", {}},
        {"1", {"1.0.0.5"}},
        {"26..1", {}},
        {"", {}},
    };
    // The game version is streamed into each failure so the case that broke can be told apart.
    for (const Case& c : cases) EXPECT_EQ(neoforge_versions_for_minecraft(list, c.game), c.expected) << c.game;
    // With 21.0.1-beta ahead of both 21.1 entries, only the two later entries come back, reversed
    // to 21.1.66 then 21.1.5.
    EXPECT_EQ(neoforge_versions_for_minecraft({"21.0.1-beta", "21.1.5", "21.1.66"}, "1.21.1"),
              (Strings{"21.1.66", "21.1.5"}));
}

// Only entries that begin with the game version and a dash are kept, with that prefix cut off.
// 1.20-46.0.1 fails the 1.20.1- prefix, and 1.20.1- leaves an empty version that is still
// returned. As with NeoForge, results come in reverse list order, so the empty one, listed last,
// is first.
TEST(ForgeVersionsForMinecraft, StripsTheGameVersion) {
    EXPECT_EQ(forge_versions_for_minecraft({"1.20.1-47.0.1", "1.20-46.0.1", "1.20.1-47.2.0", "1.20.1-"}, "1.20.1"),
              (Strings{"", "47.2.0", "47.0.1"}));
    // An empty list gives an empty result rather than an error.
    EXPECT_TRUE(forge_versions_for_minecraft({}, "1.20.1").empty());
}

// Promotions are looked up by the key game version, dash, kind. A kind absent for that game gives
// nullopt, even when the other kind exists.
TEST(ForgeLookups, PromotionsAndListing) {
    const std::unordered_map<std::string, std::string> promos = {{"1.20.1-latest", "47.2.0"},
                                                                 {"1.19.2-recommended", "43.2.0"}};
    EXPECT_EQ(promoted_forge_version(promos, "1.20.1", "latest"), "47.2.0");
    EXPECT_EQ(promoted_forge_version(promos, "1.20.1", "recommended"), std::nullopt);
    EXPECT_EQ(promoted_forge_version(promos, "1.19.2", "recommended"), "43.2.0");

    // The version map lists full installer names. A bare 47.2.0 under 1.20.1 does not count as
    // 47.2.0, because the lookup searches for 1.20.1-47.2.0.
    const ForgeVersionMap map = {{"1.20.1", {"1.20.1-47.1.0", "47.2.0"}}};
    EXPECT_TRUE(forge_version_listed(map, "1.20.1", "47.1.0"));
    EXPECT_FALSE(forge_version_listed(map, "1.20.1", "47.2.0"));  // listed without its game version
    // A game version missing from the map lists nothing, whatever the loader version.
    EXPECT_FALSE(forge_version_listed(map, "1.19.2", "47.1.0"));
    // The NeoForge check is an exact match on a flat list: 21.1.6 is not found inside 21.1.65.
    EXPECT_TRUE(neoforge_version_listed({"21.1.65"}, "21.1.65"));
    EXPECT_FALSE(neoforge_version_listed({"21.1.65"}, "21.1.6"));
}

// Versions are compared as runs of digits, part by part. When two compare equal, the later one in
// the list wins, which is why the -beta entry beats its plain twin when listed last and loses when
// listed first.
TEST(PickHighestVersion, Cases) {
    struct Case {
        Strings list;
        std::optional<std::string> expected;
    };
    // A digit run too big to keep is left out: 1.2.99999999999 compares as 1,2 and so loses to
    // 1,2,3. 4294967295 still counts while 4294967296 is dropped. Leading zeros make 007 equal 7,
    // so it beats 6. Strings without digits all compare equal, so the last one, def, is picked.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"1.0"}, "1.0"},
        {{"21.1.9", "21.1.10", "21.1.10-beta"}, "21.1.10-beta"},  // equal parts: the later wins
        {{"21.1.10-beta", "21.1.10"}, "21.1.10"},
        {{"21.1.0", "21.1"}, "21.1.0"},  // a proper prefix is smaller
        {{"1.2.99999999999", "1.2.3"}, "1.2.3"},  // 1,2 against 1,2,3
        {{"1.5", "1.4294967295"}, "1.4294967295"},
        {{"1.4294967296", "1.0"}, "1.0"},  // 1 against 1,0: the huge run is left out
        {{"1.4294967296.9", "1.5"}, "1.4294967296.9"},  // 1,9 against 1,5
        {{"007", "6"}, "007"},
        {{"abc", "def"}, "def"},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_highest_version(c.list), c.expected);
}

// Versions are read directly under versioning under the root, whatever the root is called. A
// versions nested in another element is skipped, so its entry never appears. Text and a stray
// element before the first version are tolerated. Values are trimmed, CDATA and entities are read
// as text, and an empty version yields an empty string. Anything after the closed root is ignored,
// and an invalid byte becomes U+FFFD.
TEST(NeoforgeMetadata, AcceptedDocuments) {
    struct Case {
        std::string xml;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata><groupId>net.neoforged</groupId><artifactId>neoforge</artifactId>
  <versioning><latest>21.1.66</latest>
    <versions>
      <version>20.2.3-beta</version>
      <version>21.1.65</version>
      <version>21.1.66</version>
    </versions>
    <lastUpdated>20240901</lastUpdated>
  </versioning>
</metadata>)",
         {"20.2.3-beta", "21.1.65", "21.1.66"}},
        // Any root name; attributes, comments, CDATA, text and other elements.
        {R"(<anything a="1">loose text<!-- c --><versioning x="y"><other><versions><version>no</version></versions></other>
<versions>text first<junk/><version>  1.0 </version><!-- between --><version><![CDATA[2.0]]></version><version/></versions>
</versioning></anything>trailing <not closed)",
         {"1.0", "2.0", ""}},
        {"<m><versioning><versions><version>\xff" "1</version></versions></versioning></m>", {"\xEF\xBF\xBD" "1"}},
        {"<m><versioning><versions><version>a&amp;b</version></versions></versioning></m>", {"a&b"}},
    };
    for (const Case& c : cases) {
        auto list = parse_neoforge_versions(c.xml);
        // The parse error's message is shown with the document when a case is wrongly refused.
        ASSERT_TRUE(list) << c.xml << "\n" << list.error().message();
        EXPECT_EQ(*list, c.expected);
    }
}

// Each document must be refused: a missing level, an unclosed root, a prefixed element name, a
// second versions, a non-whitespace text or element between two version entries, or markup inside
// a version. Two versioning elements whose first holds an empty versions are refused even though
// the second has a version.
TEST(NeoforgeMetadata, RefusedDocuments) {
    const Strings cases = {
        "",
        "not xml",
        "<m><versioning><versions><version>1</version></versions></versioning>",  // root not closed
        "<m><versions><version>1</version></versions></m>",                       // no versioning
        "<m><versioning></versioning></m>",                                       // no versions
        "<m><versioning><versions></versions></versioning></m>",                  // no version
        "<m><versioning><versions><p:version>1</p:version></versions></versioning></m>",
        "<m><versioning><versions/></versioning><versioning><versions><version>1</version></versions></versioning></m>",
        "<m><versioning><versions><version>1</version></versions><versions/></versioning></m>",
        "<m><versioning><versions><version>1</version><x/><version>2</version></versions></versioning></m>",
        "<m><versioning><versions><version>1</version>text<version>2</version></versions></versioning></m>",
        "<m><versioning><versions><version><b>1</b></version></versions></versioning></m>",
        "<html><body>Not found</body></html>",
    };
    for (const std::string& xml : cases) EXPECT_FALSE(parse_neoforge_versions(xml)) << xml;
}

// The same document can be read into nested records (root, versioning, versions), and comparing
// them checks the whole structure at once.
TEST(NeoforgeDocument, IsReadIntoItsNestedRecords) {
    auto metadata = parse_neoforge_maven_metadata(
        "<metadata><versioning><versions><version>26.1.0.0</version><version>26.1.0.1</version>"
        "</versions></versioning></metadata>");
    ASSERT_TRUE(metadata) << metadata.error().message();
    EXPECT_EQ(*metadata, (NeoforgeMavenMetadata{Versioning{Versions{{"26.1.0.0", "26.1.0.1"}}}}));
}

// Unknown top-level fields of any shape are skipped and only promos is kept. Inside promos a
// repeated key keeps the last value, so the map holds one entry.
TEST(ForgeDocuments, Promotions) {
    auto ok = parse_forge_promotions(
        R"({"homepage":"https://x","promos":{"1.20.1-latest":"47.2.0","1.20.1-latest":"47.3.0"},"other":[1,{}]})");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->promos.size(), 1u);
    EXPECT_EQ(ok->promos.at("1.20.1-latest"), "47.3.0");  // a repeated key keeps its last value

    // A repeated promos field is an error rather than a last-wins overwrite; only the start of the
    // message is checked.
    EXPECT_TRUE(parse_forge_promotions(R"({"promos":{},"promos":{}})").error().message().starts_with(
        "duplicate field `promos` at line 1"));
    // Columns point at the offending token: in this document the 1 is the sixteenth character.
    EXPECT_EQ(parse_forge_promotions(R"({"promos":{"a":1}})").error().message(),
              "invalid type: integer `1`, expected a string at line 1 column 16");
    // For a missing field the position is the end of the object: column 16 is the closing brace of
    // this sixteen-character document.
    EXPECT_EQ(parse_forge_promotions(R"({"homepage":"x"})").error().message(),
              "missing field `promos` at line 1 column 16");
    // A root that is not an object is refused.
    EXPECT_FALSE(parse_forge_promotions("[]"));
}

// The map is an object of arrays of strings, and an empty array is accepted. A string value, a
// number inside an array, or a second document after the first are refused.
TEST(ForgeDocuments, VersionMap) {
    auto ok = parse_forge_version_map(R"({"1.20.1":["1.20.1-47.0.1","1.20.1-47.2.0"],"1.7.10":[]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->at("1.20.1"), (Strings{"1.20.1-47.0.1", "1.20.1-47.2.0"}));
    EXPECT_FALSE(parse_forge_version_map(R"({"1.20.1":"47.0.1"})"));
    EXPECT_FALSE(parse_forge_version_map(R"({"1.20.1":[1]})"));
    EXPECT_FALSE(parse_forge_version_map(R"({} {})"));
}

// Each fetch joins the base URL with a fixed path, the paths registered here, so all three
// documents come from one local server.
TEST(CatalogueFetch, FromTheServers) {
    HttpServer server;
    server.on("/net/minecraftforge/forge/promotions_slim.json", Reply::ok(R"({"promos":{"1.20.1-recommended":"47.1.0"}})"));
    server.on("/net/minecraftforge/forge/maven-metadata.json", Reply::ok(R"({"1.20.1":["1.20.1-47.1.0"]})"));
    server.on("/releases/net/neoforged/neoforge/maven-metadata.xml",
              Reply::ok("<m><versioning><versions><version>21.1.65</version></versions></versioning></m>"));
    const std::string base = server.base_url() + "/";  // a trailing slash is no doubled one

    auto promotions = fetch_forge_promotions(base);
    // detailed() shows the whole error chain if the fetch fails.
    ASSERT_TRUE(promotions) << promotions.error().detailed();
    EXPECT_EQ(promotions->promos.at("1.20.1-recommended"), "47.1.0");
    auto map = fetch_forge_versions(base);
    ASSERT_TRUE(map);
    // The fetched map keeps full names, so 47.1.0 is found only through its 1.20.1- form.
    EXPECT_TRUE(forge_version_listed(*map, "1.20.1", "47.1.0"));
    auto neoforge = fetch_neoforge_versions(base);
    ASSERT_TRUE(neoforge);
    EXPECT_EQ(*neoforge, Strings{"21.1.65"});
}

// An error status stops a fetch before the body is parsed, and its code is kept on the error. A
// 200 reply whose body is not the expected document fails as well, but carries no status.
TEST(CatalogueFetch, StatusAndBodyFailures) {
    HttpServer server;
    Reply missing = Reply::status_only(404);
    missing.body = R"({"promos":{}})";  // a valid body that must not be read
    server.on("/net/minecraftforge/forge/promotions_slim.json", missing);
    server.on("/net/minecraftforge/forge/maven-metadata.json", Reply::status_only(503));
    Reply html = Reply::ok("<html><body>maintenance</body></html>");
    html.content_type = "text/html";
    server.on("/releases/net/neoforged/neoforge/maven-metadata.xml", html);

    auto promotions = fetch_forge_promotions(server.base_url());
    ASSERT_FALSE(promotions);
    EXPECT_EQ(promotions.error().http_status(), 404);
    auto map = fetch_forge_versions(server.base_url());
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error().http_status(), 503);
    auto neoforge = fetch_neoforge_versions(server.base_url());
    ASSERT_FALSE(neoforge);
    // The HTML page fails in parsing, so http_status() is empty.
    EXPECT_FALSE(neoforge.error().http_status());
}

// Each error has a user message and a debug form naming the variant and its arguments, game
// version last.
TEST(ForgeError, Texts) {
    EXPECT_EQ(ForgeError::no_forge_profiles().message(), "No forge profiles found");
    EXPECT_EQ(ForgeError::no_forge_profiles().debug(), "NoForgeProfiles");
    const ForgeError missing = ForgeError::version_not_found("47.1.0", "1.20.1");
    EXPECT_EQ(missing.message(), "Forge version 47.1.0 not found for minecraft 1.20.1");
    EXPECT_EQ(missing.debug(), R"(ForgeVersionNotFound("47.1.0", "1.20.1"))");
}

// The Forge installer version always prefixes the game version with a dash, even when the loader
// version already ends in it, as the 1.7.10 entry shows. NeoForge versions are used unchanged.
TEST(InstallerNames, PathsAndEncoding) {
    shared::loader_generator::Endpoints endpoints;
    endpoints.forge_maven = "https://forge.example/";
    endpoints.neoforge_maven = "https://neo.example";
    using shared::loader_generator::ForgeKind;
    EXPECT_EQ(installer_version(ForgeKind::Forge, "1.20.1", "47.1.0"), "1.20.1-47.1.0");
    EXPECT_EQ(installer_version(ForgeKind::Forge, "1.7.10", "10.13.4.1614-1.7.10"), "1.7.10-10.13.4.1614-1.7.10");
    EXPECT_EQ(installer_version(ForgeKind::Neoforge, "1.21.1", "21.1.65"), "21.1.65");
    // A maven base with or without a trailing slash gives one slash before the path. NeoForge
    // installers sit under releases/.
    EXPECT_EQ(installer_url(ForgeKind::Forge, "1.20.1-47.1.0", endpoints),
              "https://forge.example/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar");
    EXPECT_EQ(installer_url(ForgeKind::Neoforge, "21.1.65", endpoints),
              "https://neo.example/releases/net/neoforged/neoforge/21.1.65/neoforge-21.1.65-installer.jar");
    // The version is percent-encoded as one path segment in both the folder and the file name:
    // space, ?, # and / become %20, %3F, %23 and %2F.
    EXPECT_EQ(installer_url(ForgeKind::Neoforge, "1 ?#/x", endpoints),
              "https://neo.example/releases/net/neoforged/neoforge/1%20%3F%23%2Fx/neoforge-1%20%3F%23%2Fx-installer.jar");
}

}  // namespace
