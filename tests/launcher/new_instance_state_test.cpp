/*
 * Exercises the catalogue and naming helpers of the new-instance state directly, without the Ui. A
 * loopback HttpServer serves the four public catalogues and the Fabric loader service, and
 * CatalogueSources points every source at it. fetch_new_instance_lists gathers the four into one
 * value, which the per-loader query and label functions then read. Fabric loaders are fetched
 * separately for each game version. Name checks and the remote-only name list are pure functions
 * tested on fixed inputs.
 */
#include "app/new_instance_state.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/net_errors.hpp"
#include "support/http_server.hpp"

namespace {

namespace nis = launcher::app::new_instance_state;
using nis::NameProblem;
using shared::version::version_manifest::VersionInfo;
using test_support::HttpServer;
using test_support::Reply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Mixes release, snapshot and old_beta entries with one that has no type, so the listing shows
// that no entry is filtered out.
constexpr std::string_view game_versions_body =
    R"({"latest":{},"versions":[{"id":"1.21","type":"release","url":"u1","sha1":"s1"},)"
    R"({"id":"24w14a","type":"snapshot","url":"u2","sha1":"s2"},{"id":"1.20.1","url":"u3","sha1":"s3"},)"
    R"({"id":"b1.7.3","type":"old_beta","url":"u4","sha1":"s4"}]})";
// Entries carry the game version as a prefix; the tests expect the prefix dropped and the order
// reversed, giving 47.3.0, 47.2.0, 47.1.0.
constexpr std::string_view forge_versions_body =
    R"({"1.20.1":["1.20.1-47.1.0","1.20.1-47.2.0","1.20.1-47.3.0"],"1.19":["1.19-41.0.1"]})";
// The extra "homepage" field must not stop decoding; promos are keyed by game version plus
// "-recommended" or "-latest".
constexpr std::string_view promotions_body =
    R"({"homepage":"x","promos":{"1.20.1-recommended":"47.2.0","1.20.1-latest":"47.3.0"}})";
// NeoForge versions name no game version. The expectations pair 1.21 with 21.0.1 and 21.0.2-beta
// but not 21.10.3, and 1.20.1 with 20.1.5, newest first.
constexpr std::string_view neoforge_body =
    "<metadata><versioning><versions><version>20.1.5</version><version>21.0.1</version>"
    "<version>21.0.2-beta</version><version>21.10.3</version></versions></versioning></metadata>";

// The four public catalogues and the Fabric service on one loopback server.
class Catalogues : public ::testing::Test {
protected:
    Catalogues() {
        server_.on("/mc/game/version_manifest_v2.json", Reply::ok(std::string(game_versions_body)));
        server_.on("/net/minecraftforge/forge/maven-metadata.json", Reply::ok(std::string(forge_versions_body)));
        server_.on("/net/minecraftforge/forge/promotions_slim.json", Reply::ok(std::string(promotions_body)));
        server_.on("/releases/net/neoforged/neoforge/maven-metadata.xml", Reply::ok(std::string(neoforge_body)));
        server_.on("/v2/versions/loader/1.20.1",
                   Reply::ok(R"([{"loader":{"version":"0.16.0","stable":true}},{"loader":{"version":"0.15.11"}}])"));
        server_.on("/v2/versions/loader/1.19", Reply::ok("[]"));
        sources_.game_versions_url = server_.url("/mc/game/version_manifest_v2.json");
        // The loader sources are base URLs; the registered paths are appended to them, so all four
        // can share the server's base.
        sources_.loaders = {.fabric_meta = server_.base_url(), .forge_files = server_.base_url(),
                            .forge_maven = server_.base_url(), .neoforge_maven = server_.base_url()};
    }

    HttpServer server_;
    nis::CatalogueSources sources_;
};

TEST_F(Catalogues, FourListsArriveTogether) {
    auto lists = nis::fetch_new_instance_lists(sources_);
    ASSERT_TRUE(lists) << lists.error().detailed();
    // Every entry is offered, snapshots and old betas included, in catalogue order.
    EXPECT_THAT(nis::game_versions(*lists), ElementsAre("1.21", "24w14a", "1.20.1", "b1.7.3"));
    EXPECT_THAT(nis::forge_versions_of(*lists, "1.20.1"), ElementsAre("47.3.0", "47.2.0", "47.1.0"));
    EXPECT_THAT(nis::forge_versions_of(*lists, "1.21"), IsEmpty());
    EXPECT_THAT(nis::neoforge_versions_of(*lists, "1.21"), ElementsAre("21.0.2-beta", "21.0.1"));
    EXPECT_THAT(nis::neoforge_versions_of(*lists, "1.20.1"), ElementsAre("20.1.5"));
    EXPECT_THAT(nis::neoforge_versions_of(*lists, "b1"), IsEmpty());
    // Exactly four requests are made; the Fabric loader list is not part of this fetch.
    EXPECT_EQ(server_.requests().size(), 4u);
}

TEST_F(Catalogues, OneBrokenSourceFailsTheWhole) {
    // An error page whose status is not looked at: its body is not the document.
    server_.on("/net/minecraftforge/forge/promotions_slim.json", Reply{.status = 200, .body = "<html>oops</html>"});
    EXPECT_FALSE(nis::fetch_new_instance_lists(sources_));
    // With promotions restored, only NeoForge fails, on a refused connection, and that failure
    // must be recognisable as a network error.
    sources_.loaders.neoforge_maven = "http://127.0.0.1:" + std::to_string(test_support::refused_port());
    server_.on("/net/minecraftforge/forge/promotions_slim.json", Reply::ok(std::string(promotions_body)));
    auto offline = nis::fetch_new_instance_lists(sources_);
    ASSERT_FALSE(offline);
    EXPECT_TRUE(shared::is_network_error(offline.error())) << offline.error().detailed();
}

TEST_F(Catalogues, AReplyWhoseBodyDecodesLoadsWhateverItsStatus) {
    const std::pair<std::string, std::string_view> sources[] = {
        {"/net/minecraftforge/forge/maven-metadata.json", forge_versions_body},
        {"/net/minecraftforge/forge/promotions_slim.json", promotions_body},
        {"/releases/net/neoforged/neoforge/maven-metadata.xml", neoforge_body}};
    // Valid bodies served with status 404 must still load, since the status is not checked.
    for (const auto& [path, body] : sources) server_.on(path, Reply{.status = 404, .body = std::string(body)});
    server_.on("/v2/versions/loader/1.20.1", Reply{.status = 404, .body = R"([{"loader":{"version":"0.16.0"}}])"});
    auto lists = nis::fetch_new_instance_lists(sources_);
    ASSERT_TRUE(lists) << lists.error().detailed();
    EXPECT_THAT(nis::forge_versions_of(*lists, "1.20.1"), ElementsAre("47.3.0", "47.2.0", "47.1.0"));
    EXPECT_EQ(nis::loader_version_label(*lists, "Forge", "1.20.1", "47.2.0"), "47.2.0 (recommended)");
    EXPECT_THAT(nis::neoforge_versions_of(*lists, "1.20.1"), ElementsAre("20.1.5"));
    auto loaders = nis::fetch_fabric_loaders_task(sources_, "1.20.1");
    ASSERT_TRUE(loaders) << loaders.error().detailed();
    EXPECT_THAT(nis::fabric_versions_of(*loaders), ElementsAre("0.16.0"));
}

TEST_F(Catalogues, FabricLoadersInTheServicesOrder) {
    auto loaders = nis::fetch_fabric_loaders_task(sources_, "1.20.1");
    ASSERT_TRUE(loaders) << loaders.error().detailed();
    // The "stable" flag does not reorder or filter; the service's order is kept.
    EXPECT_THAT(nis::fabric_versions_of(*loaders), ElementsAre("0.16.0", "0.15.11"));
    auto none = nis::fetch_fabric_loaders_task(sources_, "1.19");
    ASSERT_TRUE(none);
    // An empty loader list is a success with no entries, not an error.
    EXPECT_THAT(*none, IsEmpty());
}

TEST_F(Catalogues, ForgeLabelsAndDefaultsFollowThePromotions) {
    auto lists = nis::fetch_new_instance_lists(sources_);
    ASSERT_TRUE(lists);
    EXPECT_EQ(nis::loader_version_label(*lists, "Forge", "1.20.1", "47.2.0"), "47.2.0 (recommended)");
    EXPECT_EQ(nis::loader_version_label(*lists, "Forge", "1.20.1", "47.3.0"), "47.3.0 (latest)");
    EXPECT_EQ(nis::loader_version_label(*lists, "Forge", "1.20.1", "47.1.0"), "47.1.0");
    // Promotion labels apply only to Forge; the same version under NeoForge stays unlabelled.
    EXPECT_EQ(nis::loader_version_label(*lists, "NeoForge", "1.20.1", "47.2.0"), "47.2.0");
    EXPECT_EQ(nis::default_loader_version(*lists, "Forge", "1.20.1", {"47.3.0", "47.2.0"}), "47.2.0");
    // With no promotion for 1.19, the default falls back to the first version given.
    EXPECT_EQ(nis::default_loader_version(*lists, "Forge", "1.19", {"41.0.1"}), "41.0.1");
    EXPECT_EQ(nis::default_loader_version(*lists, "Fabric", "1.20.1", {"0.16.0", "0.15.11"}), "0.16.0");
    // An empty list gives an empty default, not an error.
    EXPECT_EQ(nis::default_loader_version(*lists, "Fabric", "1.20.1", {}), "");

    lists->forge_promotions.promos["1.20.1-recommended"] = "47.3.0";
    // When recommended and latest name the same version, the label shows "(latest)".
    EXPECT_EQ(nis::loader_version_label(*lists, "Forge", "1.20.1", "47.3.0"), "47.3.0 (latest)");
}

TEST(NewInstanceName, Rules) {
    const std::set<std::string> known{"Local", "Remote"};
    const std::pair<std::string, NameProblem> cases[] = {
        {"", NameProblem::Empty},
        {"My Pack", NameProblem::None},
        {"Locals", NameProblem::None},
        {"Local", NameProblem::AlreadyUsed},
        {"Remote", NameProblem::AlreadyUsed},
        {".", NameProblem::NotUsable},
        {"..", NameProblem::NotUsable},
        {"a/b", NameProblem::NotUsable},
        {"a\\b", NameProblem::NotUsable},
        {"C:pack", NameProblem::NotUsable},
    };
    // The known set stands for the names already taken; the unusable forms are rejected with
    // NotUsable.
    for (const auto& [name, problem] : cases) EXPECT_EQ(nis::new_instance_name_problem(name, known), problem) << name;
}

// A name that Windows' file systems take for a known one would get that instance's
// folder and files. The answers are Windows' own (CompareStringOrdinal ignoring case,
// asked under Wine); the Windows build asks the system, the Linux build its copy of
// the system's table, and both must give them.
TEST(NewInstanceName, NamesThatDifferOnlyInCaseAsWindowsPairsThem) {
    struct Case {
        std::string known;
        std::string typed;
        bool same;
    };
    const Case cases[] = {
        {"Local", "local", true},
        {"Remote", "REMOTE", true},
        {"Ёлка", "ёлка", true},
        {"Ёлка", "ЁЛКА", true},
        {"Ёлка", "Елка", false},
        {"Ärger", "ärger", true},
        {"Ärger", "Arger", false},
        {"Ωmega", "ωMEGA", true},
        {"Łódź", "łÓdŹ", true},
        {"Thế giới", "THẾ GIỚI", true},
        {"ａｂｃ", "ＡＢＣ", true},
        {"աշխարհ", "ԱՇԽԱՐՀ", true},
        {"ǆemal", "ǄEMAL", true},
        {"Κόσμοσ", "ΚΌΣΜΟΣ", true},
        // Windows pairs a letter only with an upper case whose lower case leads back
        // to it: not the titlecase "ǅ", the final sigma, the dotless i, the Kelvin sign.
        {"ǅemal", "ǄEMAL", false},
        {"Κόσμος", "ΚΌΣΜΟΣ", false},
        {"ıdea", "IDEA", false},
        {"\u212Aelvin", "kelvin", false},
        {"straße", "STRASSE", false},
        // Characters beyond U+FFFF are two UTF-16 units, which are never paired.
        {"\U00010428", "\U00010400", false},
        // Bytes that are no UTF-8 match only themselves.
        {"a\xFF", "A\xFF", false},
        {"a\xFF", "a\xFF", true},
        {"\xFE", "\xFF", false},
    };
    // Each case has a set with one known name; a pairing that counts as the same must give
    // AlreadyUsed, and any other result must be None.
    for (const auto& [known, typed, same] : cases) {
        EXPECT_EQ(nis::new_instance_name_problem(typed, {known}), same ? NameProblem::AlreadyUsed : NameProblem::None)
            << known << " / " << typed;
    }
}

TEST(RemoteOnlyInstanceNames, ListsCatalogueEntriesThatAreNotLocal) {
    // Builds a catalogue entry; without a name, the id is what the expectations use as its name.
    auto entry = [](std::string id, std::optional<std::string> name = std::nullopt) {
        VersionInfo info;
        info.id = std::move(id);
        info.name = std::move(name);
        return info;
    };
    const std::vector<VersionInfo> catalogue{entry("a"), entry("b-id", "B"), entry("C")};
    // "b-id" is excluded because its name "B" is local; "D" is local only and so does not appear.
    EXPECT_THAT(nis::remote_only_instance_names(catalogue, {"B", "D"}), ElementsAre("a", "C"));
    // A missing catalogue yields no names.
    EXPECT_THAT(nis::remote_only_instance_names(std::nullopt, {"B"}), IsEmpty());
}

}  // namespace
