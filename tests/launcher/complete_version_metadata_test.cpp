// Completing an instance's game-version documents along their inheritance chain.

#include "version/complete_version_metadata.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/version_documents.hpp"

namespace {

namespace fs = std::filesystem;
namespace cv = launcher::version::complete_version_metadata;
namespace vm = shared::version::version_metadata;
using shared::version::version_manifest::VersionInfo;
using test_support::write_file;

// Builds a manifest entry with placeholder url and sha1. Only the id and the optional display name
// affect loading here: when a name is given it becomes the instance name ("Pack"), and otherwise
// the id is used ("1.20").
VersionInfo entry(std::string id, std::optional<std::string> name = std::nullopt) {
    return VersionInfo{.id = std::move(id), .url = "u", .sha1 = "s", .name = std::move(name)};
}

// Flattens arguments so that whole vectors can be compared with EXPECT_EQ. An argument that is not
// a plain string becomes "<complex>", so expectations still check its position.
std::vector<std::string> plain_texts(const std::vector<vm::VariableArgument>& arguments) {
    std::vector<std::string> texts;
    for (const auto& argument : arguments) {
        const auto* text = std::get_if<std::string>(&argument);
        texts.push_back(text ? *text : "<complex>");
    }
    return texts;
}

class CompleteMetadata : public testing::Test {
protected:
    // Writes <data>/versions/<id>/<id>.json with `body` added to the required keys.
    void document(const std::string& id, const std::string& body = "") const {
        // Every document gets an empty "libraries" and a mainClass of "<id>.Main", and a comma is
        // inserted only when there is a body, so the JSON stays valid. For example, document("B",
        // R"("inheritsFrom":"A")") writes
        // {"id":"B","libraries":[],"mainClass":"B.Main","inheritsFrom":"A"}.
        write_file(test_support::version_document_path(data_ / "versions", id),
                   fmt::format(R"({{"id":"{}","libraries":[],"mainClass":"{}.Main"{}{}}})", id, id,
                               body.empty() ? "" : ",", body));
    }
    // Loads from the temporary data root. Failure comes back as an error in the result, so each
    // test asserts success before dereferencing it.
    shared::Result<cv::CompleteVersionMetadata> load(const VersionInfo& info) const {
        return cv::load_complete_version_metadata(data_.path(), info);
    }

    // Each test gets a fresh data root, so documents written by one test are never seen by
    // another.
    test_support::TempDir data_;
};

// With one document, that document is both the base and the instance's own version, so every
// accessor reads from it. Loading also creates the versions_extra folder even though no extra
// metadata was requested.
TEST_F(CompleteMetadata, SingleDocumentSuppliesEveryValue) {
    document("1.20", R"("assetIndex":{"id":"5","sha1":"a","url":"ai"},"downloads":{"client":{"sha1":"c","url":"cu"}},)"
                     R"("javaVersion":{"majorVersion":21},"arguments":{"game":["g"],"jvm":["j"]})");
    auto complete = load(entry("1.20"));
    ASSERT_TRUE(complete) << complete.error().message();
    EXPECT_EQ(complete->instance_name, "1.20");
    ASSERT_EQ(complete->version_chain.size(), 1u);
    EXPECT_EQ(complete->version_id(), "1.20");
    EXPECT_EQ(complete->base_version_id(), "1.20");
    EXPECT_EQ(complete->main_class(), "1.20.Main");
    EXPECT_EQ((*complete->asset_index())->id, "5");
    EXPECT_EQ((*complete->client_download())->url, "cu");
    EXPECT_EQ(complete->java_major_version_text(), "21");
    EXPECT_FALSE(complete->extra_metadata);
    EXPECT_TRUE(fs::is_directory(data_ / "versions_extra"));
}

// The chain is stored root first. The version id and main class come from the instance's own
// document, C. The asset index and client download come from root A even though C names its own.
// B's majorVersion 17 is ignored, and A names none, so the default "8" is reported.
TEST_F(CompleteMetadata, ChainOfThreeRunsFromTheRootToTheInstancesOwnDocument) {
    document("A", R"("assetIndex":{"id":"root","sha1":"a","url":"u"},"downloads":{"client":{"sha1":"c","url":"root"}})");
    document("B", R"("inheritsFrom":"A","javaVersion":{"majorVersion":17})");
    document("C", R"("inheritsFrom":"B","assetIndex":{"id":"own","sha1":"a","url":"u"},)"
                  R"("downloads":{"client":{"sha1":"c","url":"own"}})");
    auto complete = load(entry("C", "Pack"));
    ASSERT_TRUE(complete) << complete.error().message();
    ASSERT_EQ(complete->version_chain.size(), 3u);
    EXPECT_EQ(complete->version_chain[0].id, "A");
    EXPECT_EQ(complete->version_chain[1].id, "B");
    EXPECT_EQ(complete->version_chain[2].id, "C");
    EXPECT_EQ(complete->instance_name, "Pack");
    EXPECT_EQ(complete->version_id(), "C");
    EXPECT_EQ(complete->base_version_id(), "A");
    EXPECT_EQ(complete->main_class(), "C.Main");
    EXPECT_EQ((*complete->asset_index())->id, "root");
    EXPECT_EQ((*complete->client_download())->url, "root");
    // Only the root document names the Java version.
    EXPECT_EQ(complete->java_major_version_text(), "8");
}

// Missing values do not fail the load; they surface as typed errors only when the accessor is
// called. For C, its own asset index and client download do not fill the gaps left by root A,
// whose client is null. D has no parent, so it is its own root and names neither value.
TEST_F(CompleteMetadata, MissingRootValuesAreTheirErrors) {
    document("A", R"("downloads":{"client":null})");
    document("C", R"("inheritsFrom":"A","assetIndex":{"id":"own","sha1":"a","url":"u"},)"
                  R"("downloads":{"client":{"sha1":"c","url":"own"}})");
    document("D");
    for (const std::string id : {"C", "D"}) {
        SCOPED_TRACE(id);
        auto complete = load(entry(id));
        ASSERT_TRUE(complete) << complete.error().message();
        auto index = complete->asset_index();
        ASSERT_FALSE(index);
        EXPECT_EQ(index.error().message(), "Missing asset index");
        // Besides its message, the error is a typed CompleteMetadataError whose debug form is the
        // variant's name.
        ASSERT_NE(index.error().as<cv::CompleteMetadataError>(), nullptr);
        EXPECT_EQ(index.error().debug(), "MissingAssetIndex");
        auto client = complete->client_download();
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().message(), "Missing client download");
        EXPECT_EQ(client.error().debug(), "MissingClientDownload");
    }
}

TEST_F(CompleteMetadata, ArgumentsMergeAlongTheChain) {
    struct Case {
        const char* name;
        std::string child;
        std::vector<std::string> game;
        std::vector<std::string> jvm;
    };
    // Flattened default JVM arguments. These replace the root's jvm list when the child uses the
    // older single-string form.
    const auto& defaults = plain_texts(vm::DEFAULT_JVM_ARGUMENTS());
    // "child appends" puts the child's values after the root's in both lists. "older form
    // replaces" splits the string on runs of spaces and tabs, drops leading and trailing blanks,
    // and replaces the root's game list. "neither adds nothing" inherits the root unchanged.
    const std::vector<Case> cases = {
        {"child appends", R"("arguments":{"game":["b"],"jvm":["y"]})", {"a", "a2", "b"}, {"x", "y"}},
        {"older form replaces", R"("minecraftArguments":"  one   two\tthree ")", {"one", "two", "three"}, defaults},
        {"neither adds nothing", "", {"a", "a2"}, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both documents are rewritten in each round, overwriting the previous case's child, so
        // every case starts from the same root.
        document("root", R"("arguments":{"game":["a","a2"],"jvm":["x"]})");
        document("child", std::string(R"("inheritsFrom":"root")") + (c.child.empty() ? "" : ",") + c.child);
        auto complete = load(entry("child"));
        ASSERT_TRUE(complete) << complete.error().message();
        const vm::EffectiveArguments merged = complete->merge_inherited_metadata();
        EXPECT_EQ(plain_texts(merged.game), c.game);
        EXPECT_EQ(plain_texts(merged.jvm), c.jvm);
    }
}

// Extra metadata is read from versions_extra/<display name>.json, not from a file named after the
// id. It is read only when the entry carries both the extra URL and the extra sha1.
TEST_F(CompleteMetadata, ExtraMetadataIsReadUnderTheDisplayNameOnlyWhenBothAreGiven) {
    document("1.20");
    write_file(data_ / "versions_extra" / "Pack.json", R"({"recommended_xmx":"4G"})");

    VersionInfo only_url = entry("1.20", "Pack");
    only_url.extra_metadata_url = "e";
    auto without = load(only_url);
    ASSERT_TRUE(without) << without.error().message();
    EXPECT_FALSE(without->extra_metadata);

    VersionInfo both = only_url;
    both.extra_metadata_sha1 = "es";
    auto with = load(both);
    ASSERT_TRUE(with) << with.error().message();
    ASSERT_TRUE(with->extra_metadata);
    EXPECT_EQ(with->extra_metadata->recommended_xmx, "4G");
    EXPECT_EQ(with->instance_name, "Pack");

    // Once both fields are given, a missing file fails the whole load with the I/O error code; the
    // record is not quietly left empty.
    fs::remove(data_ / "versions_extra" / "Pack.json");
    auto missing = load(both);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().io_code(), std::errc::no_such_file_or_directory);
}

// The missing parent's error code passes through unchanged. The parent's folder under versions
// still exists afterwards, because loading creates it before reading the document.
TEST_F(CompleteMetadata, MissingParentFailsWithItsFileError) {
    document("fabric", R"("inheritsFrom":"1.20")");
    auto complete = load(entry("fabric"));
    ASSERT_FALSE(complete);
    EXPECT_EQ(complete.error().io_code(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(fs::is_directory(data_ / "versions" / "1.20"));
}

// The error names the first id reached twice. Starting at A, the walk goes A, B, A and reports
// "A"; starting at B it reports "B"; a document that inherits from itself reports its own id.
TEST_F(CompleteMetadata, ChainThatComesBackToAnIdFailsNamingIt) {
    document("self", R"("inheritsFrom":"self")");
    document("A", R"("inheritsFrom":"B")");
    document("B", R"("inheritsFrom":"A")");
    for (const auto& [start, repeated] : {std::pair{"self", "self"}, std::pair{"A", "A"}, std::pair{"B", "B"}}) {
        SCOPED_TRACE(start);
        auto complete = load(entry(start));
        ASSERT_FALSE(complete);
        EXPECT_EQ(complete.error().message(), fmt::format("Inheritance chain loops back to version \"{}\"", repeated));
    }
}

// A parent id that is not a plain name is refused before any file is read. The message quotes the
// id, and only that quoted id is checked here.
TEST_F(CompleteMetadata, ParentIdThatIsNoPlainNameIsRefused) {
    document("child", R"("inheritsFrom":"../../outside")");
    auto complete = load(entry("child"));
    ASSERT_FALSE(complete);
    EXPECT_NE(complete.error().message().find("\"../../outside\""), std::string::npos) << complete.error().message();
}

}  // namespace
