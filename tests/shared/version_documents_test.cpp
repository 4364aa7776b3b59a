/*
 * Tests the readers and writers of four JSON documents: the metadata of one game version, the
 * catalogue of versions, the asset index and the extra metadata of an instance. Readers refuse
 * malformed input with a reason followed by "at line L column C", and expect_all_refused runs
 * lists of Bad cases against them. Round-trip tests fix the exact compact text each writer gives
 * and check that reading it back yields an equal record. That text has every field present in
 * declaration order, absent optionals as null and unknown keys dropped. The catalogue also refuses
 * texts that cannot be path components, and instance_relative_components splits paths that must
 * stay below an instance directory.
 */
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/error.hpp"
#include "shared/json/json.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/extra_version_metadata.hpp"
#include "shared/version/version_manifest.hpp"
#include "shared/version/version_metadata.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = shared::json;
using namespace shared::version::version_metadata;
using namespace shared::version::version_manifest;
using namespace shared::version::asset_metadata;
using namespace shared::version::extra_version_metadata;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A document that must be refused, and the reader's message. A message without a
// place only fixes the reason: the place is the reader's choice there.
struct Bad {
    // A short label printed when the case fails.
    const char* what;
    std::string text;
    // Either the whole message, or only its reason when it holds no " at line ".
    std::string message;
};

template <typename Parse>
void expect_all_refused(const std::vector<Bad>& cases, Parse parse) {
    for (const Bad& c : cases) {
        auto result = parse(c.text);
        if (result) {
            ADD_FAILURE() << c.what << ": read without error";
            continue;
        }
        const std::string message = result.error().message();
        // No position given, so the message must start with the reason directly followed by " at
        // line ". A position is still required, but its numbers are free: "missing field
        // `client_secret`" accepts any line and column.
        if (c.message.find(" at line ") == std::string::npos) {
            EXPECT_THAT(message, StartsWith(c.message + " at line ")) << c.what;
        } else {
            // A position is given, so the message must match exactly.
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

VersionMetadata read_version(std::string_view text) {
    auto parsed = VersionMetadata::deserialize(text);
    // On failure, prints the document together with the reader's message.
    EXPECT_TRUE(parsed) << text << "\n" << parsed.error().message();
    // A failure returns a default record, so later comparisons still run and fail visibly instead
    // of reading from an error.
    return parsed ? *parsed : VersionMetadata{};
}

// ---- game-version documents ------------------------------------------------------

TEST(VersionMetadataDocument, MalformedDocumentsAreRefusedWithTheReadersMessage) {
    const std::vector<Bad> cases{
        Bad{"empty", "", "EOF while parsing a value at line 1 column 0"},
        Bad{"whitespace_only", "   \n  ", "EOF while parsing a value at line 2 column 2"},
        Bad{"byte_order_mark",
            "\xEF\xBB\xBF"
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\"}",
            "expected value at line 1 column 1"},
        Bad{"second_object", "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\"}{}",
            "trailing characters at line 1 column 47"},
        Bad{"text_after_document", "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\"} x",
            "trailing characters at line 1 column 48"},
        Bad{"neither_id_nor_main_class", "{\"libraries\":[]}", "missing field `id` at line 1 column 16"},
        Bad{"id_alone", "{\"id\":\"1.0\"}", "missing field `libraries` at line 1 column 12"},
        Bad{"key_case_differs", "{\"ID\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\"}",
            "missing field `id` at line 1 column 46"},
        Bad{"id_twice_equal", "{\"id\":\"1.0\",\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\"}",
            "duplicate field `id` at line 1 column 16"},
        Bad{"inherits_from_null_then_again",
            "{\"id\":\"1.0\",\"inheritsFrom\":null,\"inheritsFrom\":\"x\",\"libraries\":[],\"mainClass\":"
            "\"Main\"}",
            "duplicate field `inheritsFrom` at line 1 column 46"},
        Bad{"libraries_null", "{\"id\":\"1.0\",\"libraries\":null,\"mainClass\":\"Main\"}",
            "invalid type: null, expected a sequence at line 1 column 28"},
        Bad{"libraries_object", "{\"id\":\"1.0\",\"libraries\":{},\"mainClass\":\"Main\"}",
            "invalid type: map, expected a sequence at line 1 column 24"},
        Bad{"id_null", "{\"id\":null,\"libraries\":[],\"mainClass\":\"Main\"}",
            "invalid type: null, expected a string at line 1 column 10"},
        Bad{"id_number", "{\"id\":5,\"libraries\":[],\"mainClass\":\"Main\"}",
            "invalid type: integer `5`, expected a string at line 1 column 7"},
        Bad{"document_null", "null",
            "invalid type: null, expected struct VersionMetadata at line 1 column 4"},
        Bad{"document_string", "\"1.0\"",
            "invalid type: string \"1.0\", expected struct VersionMetadata at line 1 column 5"},
        Bad{"document_array_too_short", "[null,null,null,\"1.0\"]",
            "invalid length 4, expected struct VersionMetadata with 9 elements at line 1 column 22"},
        Bad{"java_version_empty",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":{}}",
            "missing field `majorVersion` at line 1 column 62"},
        Bad{"java_version_negative",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":{\"majorVersion\":-1}}",
            "invalid value: integer `-1`, expected u64 at line 1 column 78"},
        Bad{"java_version_fraction",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":{\"majorVersion\":17.5}"
            "}",
            "invalid type: floating point `17.5`, expected u64 at line 1 column 80"},
        Bad{"java_version_exponent",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":{\"majorVersion\":1e2}}",
            "invalid type: floating point `100.0`, expected u64 at line 1 column 79"},
        Bad{"java_version_string",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":{\"majorVersion\":"
            "\"17\"}}",
            "invalid type: string \"17\", expected u64 at line 1 column 80"},
        Bad{"java_version_too_large",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":{\"majorVersion\":"
            "18446744073709551616}}",
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 96"},
        Bad{"java_version_empty_array",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":[]}",
            "invalid length 0, expected struct JavaVersion with 1 element at line 1 column 62"},
        Bad{"java_version_long_array",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":[17,18]}",
            "trailing characters at line 1 column 65"},
        Bad{"java_version_string_form",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"javaVersion\":\"17\"}",
            "invalid type: string \"17\", expected struct JavaVersion at line 1 column 64"},
        Bad{"downloads_string",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"downloads\":\"x\"}",
            "invalid type: string \"x\", expected struct Downloads at line 1 column 61"},
        Bad{"downloads_empty_array",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"downloads\":[]}",
            "invalid length 0, expected struct Downloads with 1 element at line 1 column 60"},
        Bad{"client_without_url",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"downloads\":{\"client\":{\"sha1\":"
            "\"a\"}}}",
            "missing field `url` at line 1 column 80"},
        Bad{"client_number",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"downloads\":{\"client\":3}}",
            "invalid type: integer `3`, expected struct Download at line 1 column 69"},
        Bad{"asset_index_without_url",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"assetIndex\":{\"id\":\"5\",\"sha1\":"
            "\"a\"}}",
            "missing field `url` at line 1 column 80"},
        Bad{"asset_index_id_twice",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"assetIndex\":{\"id\":\"5\",\"id\":"
            "\"5\",\"sha1\":\"a\",\"url\":\"u\"}}",
            "duplicate field `id` at line 1 column 73"},
        Bad{"asset_index_url_number",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"assetIndex\":{\"id\":\"5\",\"sha1\":"
            "\"a\",\"url\":7}}",
            "invalid type: integer `7`, expected a string at line 1 column 87"},
        Bad{"asset_index_string",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"assetIndex\":\"5\"}",
            "invalid type: string \"5\", expected struct AssetIndex at line 1 column 62"},
        Bad{"arguments_without_jvm",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[]}}",
            "missing field `jvm` at line 1 column 69"},
        Bad{"arguments_game_twice",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[],\"game\":[],"
            "\"jvm\":[]}}",
            "duplicate field `game` at line 1 column 75"},
        Bad{"arguments_number", "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":5}",
            "invalid type: integer `5`, expected struct Arguments at line 1 column 59"},
        Bad{"argument_number",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[5],\"jvm\":[]}"
            "}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 69"},
        Bad{"argument_boolean",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[\"a\",true],"
            "\"jvm\":[]}}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 76"},
        Bad{"argument_null",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[],\"jvm\":["
            "null]}}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 81"},
        Bad{"guarded_without_rules",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[{\"value\":"
            "\"x\"}],\"jvm\":[]}}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 81"},
        Bad{"guarded_value_with_number",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[{\"value\":["
            "\"a\",1],\"rules\":[]}],\"jvm\":[]}}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 96"},
        Bad{"guarded_with_bad_rule",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[{\"value\":"
            "\"a\",\"rules\":[{\"os\":{}}]}],\"jvm\":[]}}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 101"},
        Bad{"guarded_array_of_one",
            "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\",\"arguments\":{\"game\":[[\"a\"]],"
            "\"jvm\":[]}}",
            "data did not match any variant of untagged enum VariableArgument at line 1 column 73"},
        Bad{"rule_without_action",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"Action\":\"allow\"}]}],"
            "\"mainClass\":\"Main\"}",
            "missing field `action` at line 1 column 68"},
        Bad{"rule_action_null",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":null}]}],"
            "\"mainClass\":\"Main\"}",
            "invalid type: null, expected a string at line 1 column 64"},
        Bad{"rule_os_twice",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\",\"os\":null,"
            "\"os\":{}}]}],\"mainClass\":\"Main\"}",
            "duplicate field `os` at line 1 column 82"},
        Bad{"rule_os_name_twice",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\",\"os\":{"
            "\"name\":\"a\",\"name\":\"a\"}}]}],\"mainClass\":\"Main\"}",
            "duplicate field `name` at line 1 column 91"},
        Bad{"rule_os_arch_number",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\",\"os\":{"
            "\"arch\":64}}]}],\"mainClass\":\"Main\"}",
            "invalid type: integer `64`, expected a string at line 1 column 83"},
        Bad{"feature_number",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\","
            "\"features\":{\"has_custom_resolution\":1}}]}],\"mainClass\":\"Main\"}",
            "invalid type: integer `1`, expected a boolean at line 1 column 105"},
        Bad{"feature_text",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\","
            "\"features\":{\"has_custom_resolution\":\"true\"}}]}],\"mainClass\":\"Main\"}",
            "invalid type: string \"true\", expected a boolean at line 1 column 110"},
        Bad{"features_array",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\","
            "\"features\":[]}]}],\"mainClass\":\"Main\"}",
            "invalid type: sequence, expected a map at line 1 column 79"},
        Bad{"rule_array_of_two",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[[\"allow\",null]]}],\"mainClass\":"
            "\"Main\"}",
            "invalid length 2, expected struct Rule with 3 elements at line 1 column 64"},
        Bad{"rule_array_of_four",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[[\"allow\",null,null,null]]}],"
            "\"mainClass\":\"Main\"}",
            "trailing characters at line 1 column 70"},
        Bad{"os_array_of_one",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\",\"os\":["
            "\"windows\"]}]}],\"mainClass\":\"Main\"}",
            "invalid length 1, expected struct Os with 2 elements at line 1 column 84"},
        Bad{"os_string",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[{\"action\":\"allow\",\"os\":"
            "\"windows\"}]}],\"mainClass\":\"Main\"}",
            "invalid type: string \"windows\", expected struct Os at line 1 column 82"},
        Bad{"rules_object",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":{}}],\"mainClass\":\"Main\"}",
            "invalid type: map, expected a sequence at line 1 column 49"},
        Bad{"rule_string",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"rules\":[\"allow\"]}],\"mainClass\":"
            "\"Main\"}",
            "invalid type: string \"allow\", expected struct Rule at line 1 column 57"},
        Bad{"library_key_case",
            "{\"id\":\"1.0\",\"libraries\":[{\"Name\":\"g:a:1\"}],\"mainClass\":\"Main\"}",
            "missing field `name` at line 1 column 41"},
        Bad{"library_name_null", "{\"id\":\"1.0\",\"libraries\":[{\"name\":null}],\"mainClass\":\"Main\"}",
            "invalid type: null, expected a string at line 1 column 37"},
        Bad{"library_url_twice",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"url\":null,\"url\":\"x\"}],\"mainClass\":"
            "\"Main\"}",
            "duplicate field `url` at line 1 column 57"},
        Bad{"natives_number",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"natives\":{\"windows\":5}}],\"mainClass\":"
            "\"Main\"}",
            "invalid type: integer `5`, expected a string at line 1 column 63"},
        Bad{"natives_array",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"natives\":[\"windows\"]}],\"mainClass\":"
            "\"Main\"}",
            "invalid type: sequence, expected a map at line 1 column 51"},
        Bad{"library_array_of_five",
            "{\"id\":\"1.0\",\"libraries\":[[\"g:a:1\",null,null,null,null]],\"mainClass\":\"Main\"}",
            "invalid length 5, expected struct Library with 6 elements at line 1 column 54"},
        Bad{"library_string", "{\"id\":\"1.0\",\"libraries\":[\"g:a:1\"],\"mainClass\":\"Main\"}",
            "invalid type: string \"g:a:1\", expected struct Library at line 1 column 32"},
        Bad{"downloads_of_library_string",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":\"x\"}],\"mainClass\":"
            "\"Main\"}",
            "invalid type: string \"x\", expected struct LibraryDownloads at line 1 column 56"},
        Bad{"downloads_of_library_array_of_one",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":[null]}],\"mainClass\":"
            "\"Main\"}",
            "invalid length 1, expected struct LibraryDownloads with 2 elements at line 1 column 59"},
        Bad{"downloads_of_library_twice",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":{\"artifact\":null,"
            "\"artifact\":null}}],\"mainClass\":\"Main\"}",
            "duplicate field `artifact` at line 1 column 80"},
        Bad{"classifier_without_url",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":{\"classifiers\":{\"natives-"
            "windows\":{\"sha1\":\"a\"}}}}],\"mainClass\":\"Main\"}",
            "missing field `url` at line 1 column 99"},
        Bad{"download_empty",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":{\"artifact\":{}}}],"
            "\"mainClass\":\"Main\"}",
            "missing field `sha1` at line 1 column 67"},
        Bad{"download_array_of_one",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":{\"artifact\":[\"a\"]}}],"
            "\"mainClass\":\"Main\"}",
            "invalid length 1, expected struct Download with 2 elements at line 1 column 70"},
        Bad{"classifiers_array",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":{\"classifiers\":[]}}],"
            "\"mainClass\":\"Main\"}",
            "invalid type: sequence, expected a map at line 1 column 68"},
        Bad{"artifact_number",
            "{\"id\":\"1.0\",\"libraries\":[{\"name\":\"g:a:1\",\"downloads\":{\"artifact\":3}}],"
            "\"mainClass\":\"Main\"}",
            "invalid type: integer `3`, expected struct Download at line 1 column 66"},
        Bad{"unterminated", "{\"id\":\"1.0\",\"libraries\":[],\"mainClass\":\"Main\"",
            "EOF while parsing an object at line 1 column 45"},
    };
    // A struct may also be written as a JSON array of its fields in order: too few elements give
    // invalid length, and too many give trailing characters. A byte order mark is not skipped, and
    // key names match only in their exact case. An exponent makes a number floating point even
    // when it is whole, as 1e2 is reported as 100.0.
    expect_all_refused(cases, [](const std::string& text) { return VersionMetadata::deserialize(text); });
}

TEST(VersionMetadataDocument, InvalidUtf8InATextIsRefused) {
    // A string value holding invalid UTF-8 is refused, in id as in mainClass, including a sequence
    // cut short by the closing quote.
    EXPECT_FALSE(VersionMetadata::deserialize("{\"id\":\"\xFF\",\"libraries\":[],\"mainClass\":\"Main\"}"));
    EXPECT_FALSE(VersionMetadata::deserialize("{\"id\":\"1\",\"libraries\":[],\"mainClass\":\"\xC3\"}"));
}

// The text the writer gives for the smallest document. Every field is written, absent ones as null
// and libraries as [], in the record's field order rather than alphabetically, with inheritsFrom
// and minecraftArguments last.
constexpr std::string_view MINIMAL_LINE =
    R"({"arguments":null,"assetIndex":null,"downloads":null,"id":"1.0","javaVersion":null,"libraries":[],"mainClass":"Main","inheritsFrom":null,"minecraftArguments":null})";

TEST(VersionMetadataDocument, MinimalDocumentIsWrittenAsTheKnownLine) {
    const VersionMetadata metadata = read_version(R"({"id":"1.0","libraries":[],"mainClass":"Main"})");
    // A document with only the three required keys reads as a default record with id and
    // main_class set.
    EXPECT_EQ(metadata, (VersionMetadata{.id = "1.0", .main_class = "Main"}));
    EXPECT_EQ(metadata.serialize(), MINIMAL_LINE);
    // Reading the written line gives the same record, and writing that record gives the same line,
    // so the form is stable.
    EXPECT_EQ(read_version(MINIMAL_LINE), metadata);
    EXPECT_EQ(read_version(MINIMAL_LINE).serialize(), MINIMAL_LINE);
}

TEST(VersionMetadataDocument, WhitespaceEscapesAndUnknownKeysAreAccepted) {
    const VersionMetadata metadata = read_version(
        "\n  {\r\n\t\"id\" : \"1.0\",\n \"unknown\": {\"deep\": [1, {\"x\": null}]}, \"unknown\": true,\n"
        "  \"libraries\" : [ ],\n  \"main\\u0043lass\": \"Main\", \"MainClass\": 5 }  \n\t ");
    EXPECT_EQ(metadata.serialize(), MINIMAL_LINE);
}

TEST(VersionMetadataDocument, JavaVersionForms) {
    // Wraps a javaVersion value into a full document and returns what was read.
    const auto major = [](std::string_view java) {
        const VersionMetadata metadata =
            read_version(std::string(R"({"id":"1.0","libraries":[],"mainClass":"Main","javaVersion":)") +
                         std::string(java) + "}");
        return metadata.java_version;
    };
    // Keys other than majorVersion are dropped, and the one-element array form gives the same
    // record.
    EXPECT_EQ(major(R"({"component":"java-runtime-gamma","majorVersion":17})"), JavaVersion{17});
    EXPECT_EQ(major("[17]"), JavaVersion{17});
    // The largest 64-bit value is read exactly; one more is refused, as java_version_too_large
    // shows.
    EXPECT_EQ(major(R"({"majorVersion":18446744073709551615})"), JavaVersion{18446744073709551615u});
    EXPECT_EQ(major(R"({"majorVersion":0})"), JavaVersion{0});
    // An explicit null reads as absent, like a missing key.
    EXPECT_EQ(major("null"), std::nullopt);
}

TEST(VersionMetadataDocument, DownloadsForms) {
    const auto read = [](std::string_view downloads) {
        return read_version(std::string(R"({"id":"1.0","libraries":[],"mainClass":"Main","downloads":)") +
                            std::string(downloads) + "}");
    };
    // Each of these leaves client absent: an empty object, an explicit null client, a server
    // download (which is dropped) and the one-element array form.
    for (std::string_view empty :
         {"{}", R"({"client":null})", R"({"server":{"sha1":"a","url":"b"}})", "[null]"}) {
        const VersionMetadata metadata = read(empty);
        EXPECT_EQ(metadata.downloads, Downloads{}) << empty;
        // An empty Downloads is still written as an object with "client":null, unlike an absent
        // one, which is written as null.
        EXPECT_THAT(metadata.serialize(), HasSubstr(R"("downloads":{"client":null},)")) << empty;
    }
    EXPECT_EQ(read("null").downloads, std::nullopt);
    EXPECT_THAT(read("null").serialize(), HasSubstr(R"("downloads":null,)"));
    const VersionMetadata with_client =
        read(R"({"client":{"size":5,"url":"https://c/client.jar","sha1":"ab"}})");
    EXPECT_EQ(with_client.downloads, (Downloads{Download{.sha1 = "ab", .url = "https://c/client.jar"}}));
    EXPECT_THAT(with_client.serialize(),
                HasSubstr(R"("downloads":{"client":{"sha1":"ab","url":"https://c/client.jar"}},)"));
}

TEST(VersionMetadataDocument, EmptyInheritsFromIsPresent) {
    const VersionMetadata metadata =
        read_version(R"({"id":"1.0","libraries":[],"mainClass":"Main","inheritsFrom":""})");
    EXPECT_EQ(metadata.inherits_from, std::optional<std::string>(""));
    EXPECT_THAT(metadata.serialize(), HasSubstr(R"("inheritsFrom":"",)"));
}

TEST(VersionMetadataDocument, AssetIndexKeepsOnlyItsThreeKeys) {
    const VersionMetadata metadata = read_version(
        R"({"assetIndex":{"totalSize":1,"url":"https://a/5.json","id":"5","sha1":"ab","size":2},"id":"1.0","libraries":[],"mainClass":"Main"})");
    EXPECT_EQ(metadata.asset_index, (AssetIndex{.id = "5", .sha1 = "ab", .url = "https://a/5.json"}));
    EXPECT_THAT(metadata.serialize(),
                HasSubstr(R"("assetIndex":{"id":"5","sha1":"ab","url":"https://a/5.json"},)"));
}

Arguments read_arguments(std::string_view arguments) {
    // Builds a full document around the arguments value and requires arguments to be present.
    const VersionMetadata metadata =
        read_version(std::string(R"({"id":"1.0","libraries":[],"mainClass":"Main","arguments":)") +
                     std::string(arguments) + "}");
    EXPECT_TRUE(metadata.arguments) << arguments;
    // An absent value gives empty Arguments once the expectation above has failed.
    return metadata.arguments.value_or(Arguments{});
}

std::string written_arguments(const Arguments& arguments) {
    // Writes Arguments alone, so the checks see only the arguments text.
    return json::to_json(arguments);
}

TEST(ArgumentsDocument, FormsAreKeptAndWrittenInFieldOrder) {
    // null reads as absent arguments.
    EXPECT_EQ(read_version(R"({"id":"1.0","libraries":[],"mainClass":"Main","arguments":null})").arguments,
              std::nullopt);

    const Arguments swapped = read_arguments(R"({"jvm":["-Xmx1G"],"extra":{"a":1},"game":["--demo"]})");
    // Input key order does not matter: game is written before jvm, and the unknown key extra is
    // dropped.
    EXPECT_EQ(written_arguments(swapped), R"({"game":["--demo"],"jvm":["-Xmx1G"]})");

    EXPECT_EQ(written_arguments(read_arguments(R"({"game":[],"jvm":[],"more":[]})")),
              R"({"game":[],"jvm":[]})");

    const Arguments guarded = read_arguments(
        R"({"game":[{"rules":[],"value":"--x","note":"kept out"},{"value":[],"rules":[]}],"jvm":[["-a",[]]]})");
    ASSERT_EQ(guarded.game.size(), 2u);
    EXPECT_EQ(guarded.game[0], VariableArgument(ComplexArgument{.value = ArgumentValue("--x"), .rules = {}}));
    EXPECT_EQ(guarded.game[1], VariableArgument(ComplexArgument{
                                   .value = ArgumentValue(std::vector<std::string>{}), .rules = {}}));
    EXPECT_EQ(
        written_arguments(guarded),
        R"({"game":[{"value":"--x","rules":[]},{"value":[],"rules":[]}],"jvm":[{"value":"-a","rules":[]}]})");
}

TEST(ArgumentsDocument, GuardedEntriesWithRules) {
    // Rules inside guarded arguments are written with all three keys. os and features are null
    // when absent, and a present os is written with both name and arch.
    const Arguments arguments = read_arguments(
        R"({"game":[{"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],"value":["--width","${resolution_width}"]}],"jvm":[{"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"-XX:HeapDumpPath=x"}]})");
    EXPECT_EQ(
        written_arguments(arguments),
        R"({"game":[{"value":["--width","${resolution_width}"],"rules":[{"action":"allow","os":null,"features":{"has_custom_resolution":true}}]}],"jvm":[{"value":"-XX:HeapDumpPath=x","rules":[{"action":"allow","os":{"name":"windows","arch":null},"features":null}]}]})");
}

std::vector<Library> read_libraries(std::string_view libraries) {
    // Puts id and mainClass first, so libraries is read last in the object.
    return read_version(std::string(R"({"id":"1.0","mainClass":"Main","libraries":)") +
                        std::string(libraries) + "}")
        .libraries;
}

TEST(LibraryDocument, FormsAndTheirWrittenText) {
    const std::vector<Library> libraries =
        read_libraries(R"([{"name":"g:a:1"},)"
                       R"({"name":"g:b:1","downloads":{}},)"
                       R"({"name":"g:c:1","rules":[],"downloads":null,"extract":{"exclude":["META-INF/"]}},)"
                       R"({"name":"g:d:1","natives":{"windows":"natives-a","windows":"natives-b"}},)"
                       R"(["g:e:1",null,null,"https://maven.example/",null,null]])");
    ASSERT_EQ(libraries.size(), 5u);
    EXPECT_EQ(libraries[0], Library{.name = "g:a:1"});
    // An empty downloads object is present, with both of its fields absent.
    EXPECT_EQ(libraries[1].downloads, LibraryDownloads{});
    // Empty rules are kept apart from absent rules.
    EXPECT_EQ(libraries[2].rules, std::vector<Rule>{});
    EXPECT_EQ(libraries[2].downloads, std::nullopt);
    // Inside a map a repeated key is no error: the later value replaces the earlier one, unlike a
    // repeated field of a struct.
    EXPECT_EQ(libraries[3].natives, (std::map<std::string, std::string>{{"windows", "natives-b"}}));
    // The array form holds name, downloads, rules, url, sha1 and natives in that order, so url
    // sits at index 3.
    EXPECT_EQ(libraries[4], (Library{.name = "g:e:1", .url = "https://maven.example/"}));
    EXPECT_EQ(
        json::to_json(libraries),
        R"([{"name":"g:a:1","downloads":null,"rules":null,"url":null,"sha1":null,"natives":null},)"
        R"({"name":"g:b:1","downloads":{"artifact":null,"classifiers":null},"rules":null,"url":null,"sha1":null,"natives":null},)"
        R"({"name":"g:c:1","downloads":null,"rules":[],"url":null,"sha1":null,"natives":null},)"
        R"({"name":"g:d:1","downloads":null,"rules":null,"url":null,"sha1":null,"natives":{"windows":"natives-b"}},)"
        R"({"name":"g:e:1","downloads":null,"rules":null,"url":"https://maven.example/","sha1":null,"natives":null}])");
}

TEST(RuleDocument, FormsAndTheirWrittenText) {
    const std::vector<Library> libraries = read_libraries(
        R"([{"name":"g:a:1","rules":[["allow",null,null],{"action":"allow","os":{"name":"osx"}},)"
        R"({"action":"disallow","os":{},"features":{}},{"action":"allow","os":{"version":"^10\\."}},)"
        R"({"action":"allow","os":["windows",null],"features":{"a":true,"a":false}}]}])");
    ASSERT_EQ(libraries.size(), 1u);
    // An empty os object and one holding only unknown keys read alike as Os{}.
    const std::vector<Rule> expected{
        Rule{.action = "allow"},
        Rule{.action = "allow", .os = Os{.name = "osx"}},
        Rule{.action = "disallow", .os = Os{}, .features = FeatureMap{}},
        Rule{.action = "allow", .os = Os{}},
        Rule{.action = "allow", .os = Os{.name = "windows"}, .features = FeatureMap{{"a", false}}},
    };
    EXPECT_EQ(libraries[0].rules, expected);
    // A rule with an os is written with both os keys, arch as null, and with features null.
    EXPECT_EQ(json::to_json(expected[1]),
              R"({"action":"allow","os":{"name":"osx","arch":null},"features":null})");
    // Empty features are written as {} and an empty os with both fields null, so both stay apart
    // from absent ones.
    EXPECT_EQ(json::to_json(expected[2]),
              R"({"action":"disallow","os":{"name":null,"arch":null},"features":{}})");
}

// A record with every kind of value, and texts that need escapes.
const VersionMetadata FULL{
    .arguments =
        Arguments{
            .game = {VariableArgument("--a"),
                     VariableArgument(ComplexArgument{
                         .value = ArgumentValue("x"),
                         .rules = {Rule{.action = "allow",
                                        .features = FeatureMap{{"has_custom_resolution", true}}}}})},
            .jvm = {VariableArgument(
                ComplexArgument{.value = ArgumentValue(std::vector<std::string>{"-a", "-b"}),
                                .rules = {Rule{.action = "allow", .os = Os{.name = "windows"}}}})},
        },
    .asset_index = AssetIndex{.id = "5", .sha1 = "aa", .url = "u"},
    .downloads = Downloads{Download{.sha1 = "cc", .url = "c"}},
    .id = "x\"y\\",
    .java_version = JavaVersion{17},
    .libraries = {Library{
        .name = "g:a:1",
        .downloads = LibraryDownloads{.artifact = Download{.sha1 = "dd", .url = "d"},
                                      .classifiers = std::map<std::string, Download>{{"natives-windows",
                                                                                      Download{.sha1 = "ee",
                                                                                               .url = "e"}}}},
        .rules = std::vector<Rule>{},
        .natives = std::map<std::string, std::string>{{"windows", "natives-windows"}},
    }},
    .main_class = "Main",
    .inherits_from = "",
    .minecraft_arguments = "--x \t\x01\xC3\xA9/",
};

TEST(VersionMetadataDocument, FullRecordIsWrittenCompactAndReadBack) {
    const std::string text = FULL.serialize();
    EXPECT_EQ(
        text,
        R"({"arguments":{"game":["--a",{"value":"x","rules":[{"action":"allow","os":null,"features":{"has_custom_resolution":true}}]}],)"
        R"("jvm":[{"value":["-a","-b"],"rules":[{"action":"allow","os":{"name":"windows","arch":null},"features":null}]}]},)"
        R"("assetIndex":{"id":"5","sha1":"aa","url":"u"},"downloads":{"client":{"sha1":"cc","url":"c"}},)"
        R"("id":"x\"y\\","javaVersion":{"majorVersion":17},)"
        R"("libraries":[{"name":"g:a:1","downloads":{"artifact":{"sha1":"dd","url":"d"},"classifiers":{"natives-windows":{"sha1":"ee","url":"e"}}},)"
        R"("rules":[],"url":null,"sha1":null,"natives":{"windows":"natives-windows"}}],)"
        R"("mainClass":"Main","inheritsFrom":"","minecraftArguments":"--x \t\u0001)"
        "\xC3\xA9"
        R"(/"})");
    // Reading the text gives back FULL, so every kind of value survives the round trip, nested
    // rules and escapes included.
    const VersionMetadata back = read_version(text);
    EXPECT_EQ(back, FULL);
    // Writing the read-back record reproduces the text byte for byte.
    EXPECT_EQ(back.serialize(), text);
}

// Shaped like the documents the game's own catalogue serves.
constexpr std::string_view REAL_DOCUMENT = R"({
    "arguments": {
        "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
            {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
            {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
             "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}],
        "jvm": [
            {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            {"rules": [{"action": "allow", "os": {"name": "windows"}}],
             "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
            {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
            "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
    },
    "assetIndex": {"id": "5", "sha1": "3a7b0d3f5e8b6c1d2e4f5a6b7c8d9e0f1a2b3c4d", "size": 436133, "totalSize": 620000000,
                   "url": "https://piston-meta.example/v1/packages/3a7b/5.json"},
    "assets": "5",
    "complianceLevel": 1,
    "downloads": {
        "client": {"sha1": "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838", "size": 23028140, "url": "https://piston-data.example/client.jar"},
        "server": {"sha1": "84194a2f286ef7c14ed7ce0090dba59902951553", "size": 47163472, "url": "https://piston-data.example/server.jar"}
    },
    "id": "1.20.1",
    "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
    "libraries": [
        {"downloads": {"artifact": {"path": "com/example/core/1.0/core-1.0.jar",
                                    "sha1": "e2f8b1d3c4a5968778695a4b3c2d1e0f9a8b7c6d", "size": 1234,
                                    "url": "https://libraries.example/com/example/core/1.0/core-1.0.jar"}},
         "name": "com.example:core:1.0"},
        {"downloads": {"classifiers": {"natives-windows": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
                                                           "sha1": "1f2e3d4c5b6a79880a9b8c7d6e5f4a3b2c1d0e9f", "size": 5678,
                                                           "url": "https://libraries.example/lwjgl-3.3.1-natives-windows.jar"}}},
         "extract": {"exclude": ["META-INF/"]},
         "name": "org.lwjgl:lwjgl:3.3.1",
         "natives": {"linux": "natives-linux", "osx": "natives-macos", "windows": "natives-windows"},
         "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}]}
    ],
    "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "type": "log4j2-xml"}},
    "mainClass": "net.minecraft.client.main.Main",
    "minimumLauncherVersion": 21,
    "releaseTime": "2023-06-12T13:25:51+00:00",
    "time": "2023-06-12T13:25:51+00:00",
    "type": "release"
})";

TEST(VersionMetadataDocument, RealShapedDocumentReadsAndRoundTrips) {
    // The reader drops the keys it does not model, such as logging, type, assets and the time
    // stamps, as well as sizes and paths inside downloads.
    const VersionMetadata metadata = read_version(REAL_DOCUMENT);
    EXPECT_EQ(metadata.id, "1.20.1");
    EXPECT_EQ(metadata.java_version, JavaVersion{17});
    ASSERT_TRUE(metadata.arguments);
    // game holds four plain strings and two guarded entries; jvm holds three guarded entries and
    // three strings.
    EXPECT_EQ(metadata.arguments->game.size(), 6u);
    EXPECT_EQ(metadata.arguments->jvm.size(), 6u);
    ASSERT_EQ(metadata.libraries.size(), 2u);
    // The natives map keeps every platform's classifier, not only the one for the running system.
    EXPECT_EQ(metadata.libraries[1].natives->at("windows"), "natives-windows");
    const std::string text = metadata.serialize();
    // No kept value holds a space, so the compact text must contain neither a space nor a newline.
    EXPECT_EQ(text.find_first_of(" \n"),
              text.find("-Dos") == std::string::npos ? std::string::npos : text.find(' '));
    EXPECT_EQ(read_version(text), metadata);
    EXPECT_EQ(read_version(text).serialize(), text);
}

TEST(VersionMetadataDocument, EveryTruncationIsAnError) {
    const std::regex positioned(".+ at line [0-9]+ column [0-9]+");
    // Each prefix must fail, from the empty text up to one byte short of the whole, which means
    // about as many parses as the document has bytes.
    for (std::size_t length = 0; length < REAL_DOCUMENT.size(); ++length) {
        const std::string_view prefix = REAL_DOCUMENT.substr(0, length);
        auto parsed = VersionMetadata::deserialize(prefix);
        ASSERT_FALSE(parsed) << "prefix of " << length << " bytes was read";
        // Every cut gives a positioned message: no prefix fails with a reader error that lacks
        // line and column.
        EXPECT_TRUE(std::regex_match(parsed.error().message(), positioned)) << parsed.error().message();
    }
    // The whole document reads, so each failure above comes from the cut alone.
    EXPECT_TRUE(VersionMetadata::deserialize(REAL_DOCUMENT));
}

// ---- the catalogue ---------------------------------------------------------------

TEST(VersionManifestDocument, MalformedCataloguesAreRefusedWhole) {
    // An error in any entry refuses the whole catalogue, even when earlier entries are fine, as
    // the second entry of entry_without_sha1 shows. VersionInfo reads from an array of 7 fields
    // and MetadataInfo from one of 3. inherits_from must be a list when present, and a duplicate
    // id is refused.
    const std::vector<Bad> cases{
        Bad{"versions_missing", "{\"latest\":{}}", "missing field `versions` at line 1 column 13"},
        Bad{"versions_null", "{\"versions\":null}",
            "invalid type: null, expected a sequence at line 1 column 16"},
        Bad{"manifest_empty_array", "[]",
            "invalid length 0, expected struct VersionManifest with 1 element at line 1 column 2"},
        Bad{"entry_without_sha1",
            "{\"versions\":[{\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\"},{\"id\":\"b\",\"url\":\"u\"}]}",
            "missing field `sha1` at line 1 column 65"},
        Bad{"entry_without_id", "{\"versions\":[{\"url\":\"u\",\"sha1\":\"s\"}]}",
            "missing field `id` at line 1 column 35"},
        Bad{"entry_string", "{\"versions\":[\"a\"]}",
            "invalid type: string \"a\", expected struct VersionInfo at line 1 column 16"},
        Bad{"entry_array_of_three", "{\"versions\":[[\"a\",\"u\",\"s\"]]}",
            "invalid length 3, expected struct VersionInfo with 7 elements at line 1 column 26"},
        Bad{"entry_id_twice", "{\"versions\":[{\"id\":\"a\",\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\"}]}",
            "duplicate field `id` at line 1 column 27"},
        Bad{"inherits_from_null",
            "{\"versions\":[{\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\",\"inherits_from\":null}]}",
            "invalid type: null, expected a sequence at line 1 column 64"},
        Bad{"parent_without_url",
            "{\"versions\":[{\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\",\"inherits_from\":[{\"id\":\"p\","
            "\"sha1\":\"s\"}]}]}",
            "missing field `url` at line 1 column 82"},
        Bad{"parent_string",
            "{\"versions\":[{\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\",\"inherits_from\":[\"p\"]}]}",
            "invalid type: string \"p\", expected struct MetadataInfo at line 1 column 64"},
        Bad{"parent_array_of_two",
            "{\"versions\":[{\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\",\"inherits_from\":[[\"p\",\"u\"]]}]}",
            "invalid length 2, expected struct MetadataInfo with 3 elements at line 1 column 70"},
        Bad{"name_number", "{\"versions\":[{\"id\":\"a\",\"url\":\"u\",\"sha1\":\"s\",\"name\":1}]}",
            "invalid type: integer `1`, expected a string at line 1 column 52"},
        Bad{"manifest_trailing", "{\"versions\":[]} {}", "trailing characters at line 1 column 17"},
    };
    // Adapts parse_version_manifest to the Bad list.
    expect_all_refused(cases, [](const std::string& text) { return parse_version_manifest(text); });
}

TEST(VersionManifestDocument, MojangShapedEntriesReadWithoutTheirFurtherKeys) {
    // Extra keys of each entry, such as type, time and complianceLevel, and the latest object are
    // all dropped.
    auto manifest = parse_version_manifest(R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"versions":[
        {"id":"1.20.1","type":"release","url":"https://meta.example/1.20.1.json","time":"2023-06-12T13:25:51+00:00",
         "releaseTime":"2023-06-12T13:25:51+00:00","sha1":"b3bbe4b1a7f4e3e0d7b1e6b5f9c2a1d0e3f4a5b6","complianceLevel":1}]})");
    ASSERT_TRUE(manifest) << manifest.error().message();
    ASSERT_EQ(manifest->versions.size(), 1u);
    const VersionInfo& info = manifest->versions[0];
    // Only id, url and sha1 are set; the other fields are empty.
    EXPECT_EQ(info, (VersionInfo{.id = "1.20.1",
                                 .url = "https://meta.example/1.20.1.json",
                                 .sha1 = "b3bbe4b1a7f4e3e0d7b1e6b5f9c2a1d0e3f4a5b6"}));
    // With no name, the display name falls back to the id.
    EXPECT_EQ(info.display_name(), "1.20.1");
    const MetadataInfo own{.id = info.id, .url = info.url, .sha1 = info.sha1};
    // With no parents, the metadata source is the entry's own id, url and sha1, and the list of
    // sources holds only that.
    EXPECT_EQ(info.metadata_source(), own);
    EXPECT_EQ(info.metadata_sources(), std::vector<MetadataInfo>{own});
}

TEST(VersionManifestDocument, InstanceWithParentsAndExtraMetadata) {
    auto manifest =
        parse_version_manifest(R"({"versions":[{"id":"modpack","url":"https://d/m.json","sha1":"s0",
        "name":"My Pack","inherits_from":[{"id":"1.20.1","url":"https://d/1.json","sha1":"s1"},
        ["fabric-1.20.1","https://d/f.json","s2"]],"extra_metadata_url":"https://d/x.json","extra_metadata_sha1":null}]})");
    ASSERT_TRUE(manifest) << manifest.error().message();
    const VersionInfo& info = manifest->versions.at(0);
    EXPECT_EQ(info.display_name(), "My Pack");
    const MetadataInfo first{.id = "1.20.1", .url = "https://d/1.json", .sha1 = "s1"};
    const MetadataInfo second{.id = "fabric-1.20.1", .url = "https://d/f.json", .sha1 = "s2"};
    const MetadataInfo own{.id = "modpack", .url = "https://d/m.json", .sha1 = "s0"};
    // When parents exist, metadata_source gives the first parent, not the entry itself.
    EXPECT_EQ(info.metadata_source(), first);
    // metadata_sources lists the parents in order, followed by the entry's own source.
    EXPECT_EQ(info.metadata_sources(), (std::vector<MetadataInfo>{first, second, own}));
    EXPECT_EQ(info.extra_metadata_url, "https://d/x.json");
    // A null extra sha1 reads as absent while the url is kept.
    EXPECT_EQ(info.extra_metadata_sha1, std::nullopt);
}

TEST(VersionManifestDocument, VersionInfoIsWrittenWithAllSevenKeysAndReadBack) {
    auto read = [](std::string_view text) { return json::parse<VersionInfo>(text); };
    // name may be null, and inherits_from and the extra fields may be left out.
    auto plain = read(R"({"id":"a","url":"u","sha1":"s","name":null})");
    ASSERT_TRUE(plain);
    const std::string written = json::to_json(*plain);
    EXPECT_EQ(
        written,
        R"({"id":"a","url":"u","sha1":"s","name":null,"inherits_from":[],"extra_metadata_url":null,"extra_metadata_sha1":null})");
    // The written text reads back equal, so a missing inherits_from and an empty one give the same
    // record.
    EXPECT_EQ(read(written).value(), *plain);

    const VersionInfo full{.id = "a",
                           .url = "u",
                           .sha1 = "s",
                           .name = "N",
                           .inherits_from = {MetadataInfo{.id = "p", .url = "pu", .sha1 = "ps"}},
                           .extra_metadata_url = "xu",
                           .extra_metadata_sha1 = "xs"};
    EXPECT_EQ(
        json::to_json(full),
        R"({"id":"a","url":"u","sha1":"s","name":"N","inherits_from":[{"id":"p","url":"pu","sha1":"ps"}],"extra_metadata_url":"xu","extra_metadata_sha1":"xs"})");
    EXPECT_EQ(read(json::to_json(full)).value(), full);
    // The seven-element array form, with parents in their own array form, reads to the same
    // record.
    EXPECT_EQ(read(R"(["a","u","s","N",[["p","pu","ps"]],"xu","xs"])").value(), full);

    VersionInfo unnamed = full;
    unnamed.name.reset();
    // name takes part in equality.
    EXPECT_NE(unnamed, full);
}

TEST(VersionManifestDocument, TextsThatCannotBePathComponentsRefuseTheCatalogue) {
    struct Case {
        std::string entry;
        std::string named;
    };
    const std::vector<Case> cases{
        {R"({"id":"..","url":"u","sha1":"s"})", R"("..")"},
        {R"({"id":"a","url":"u","sha1":"s","name":"my\\pack"})", R"("my\\pack")"},
        {R"({"id":"a/b","url":"u","sha1":"s"})", R"("a/b")"},
        {R"({"id":"","url":"u","sha1":"s"})", R"("")"},
        {R"({"id":"a","url":"u","sha1":"s","name":"C:pack"})", R"("C:pack")"},
        {R"({"id":"a","url":"u","sha1":"s","inherits_from":[{"id":"../x","url":"u","sha1":"s"}]})",
         R"("../x")"},
        // The reader turns \u0000 into a NUL, where the system would end the path.
        {R"({"id":"..\u0000","url":"u","sha1":"s"})", shared::debug_quote(std::string("..\0", 3))},
        {R"({"id":"a","url":"u","sha1":"s","name":"pack\u0007"})", shared::debug_quote("pack\x07")},
        // Names Windows cannot hold, refused on every platform.
        {R"({"id":"a","url":"u","sha1":"s","name":"x."})", R"("x.")"},
        {R"({"id":"a","url":"u","sha1":"s","name":"My pack "})", R"("My pack ")"},
        {R"({"id":"Con","url":"u","sha1":"s"})", R"("Con")"},
        {R"({"id":"a","url":"u","sha1":"s","name":"what?"})", R"("what?")"},
    };
    for (const Case& c : cases) {
        // The valid first entry shows that the refusal comes from the second entry and that one
        // bad entry refuses all of them.
        auto manifest =
            parse_version_manifest(R"({"versions":[{"id":"fine","url":"u","sha1":"s"},)" + c.entry + "]}");
        ASSERT_FALSE(manifest) << c.entry;
        // The message quotes the offending text with debug_quote, so a NUL or other control
        // character is shown escaped.
        EXPECT_THAT(manifest.error().message(), HasSubstr(c.named)) << c.entry;
    }
    EXPECT_TRUE(parse_version_manifest(
        R"({"versions":[{"id":"1.20.1","url":"u","sha1":"s","name":"My Pack 1.0"}]})"));
}

// ---- the asset index -------------------------------------------------------------

TEST(AssetsMetadataDocument, MalformedIndexesAreRefused) {
    // AssetsMetadata reads from an array of one field. Each object must be an object with a hash
    // string, and a repeated hash is refused.
    const std::vector<Bad> cases{
        Bad{"objects_missing", "{\"map_to_resources\":true}", "missing field `objects` at line 1 column 25"},
        Bad{"objects_array", "{\"objects\":[]}",
            "invalid type: sequence, expected a map at line 1 column 11"},
        Bad{"index_array", "[]",
            "invalid length 0, expected struct AssetsMetadata with 1 element at line 1 column 2"},
        Bad{"index_null", "null", "invalid type: null, expected struct AssetsMetadata at line 1 column 4"},
        Bad{"entry_without_hash", "{\"objects\":{\"a.png\":{\"size\":5}}}",
            "missing field `hash` at line 1 column 30"},
        Bad{"hash_number", "{\"objects\":{\"a.png\":{\"hash\":5,\"size\":5}}}",
            "invalid type: integer `5`, expected a string at line 1 column 29"},
        Bad{"entry_string", "{\"objects\":{\"a.png\":\"abc\"}}",
            "invalid type: string \"abc\", expected struct ObjectData at line 1 column 25"},
        Bad{"entry_hash_twice", "{\"objects\":{\"a.png\":{\"hash\":\"ab\",\"hash\":\"ab\"}}}",
            "duplicate field `hash` at line 1 column 39"},
        Bad{"index_trailing", "{\"objects\":{}}x", "trailing characters at line 1 column 15"},
    };
    // Adapts parse_assets_metadata to the Bad list.
    expect_all_refused(cases, [](const std::string& text) { return parse_assets_metadata(text); });
}

TEST(AssetsMetadataDocument, RealShapedIndexGivesItsObjectEntries) {
    auto metadata = parse_assets_metadata(R"({
  "objects": {
    "icons/icon_16x16.png": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 3665},
    "minecraft/lang/ru_ru.json": {"hash": "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", "size": 455432},
    "minecraft/sounds/ambient/cave/cave1.ogg": {"hash": "d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d", "size": 1234},
    "minecraft/sounds/ambient/cave/cave2.ogg": {"hash": "ffffffffffffffffffffffffffffffffffffffff", "size": 1},
    "minecraft/sounds/ambient/cave/cave2.ogg": {"hash": "d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d", "size": 1234}
  },
  "map_to_resources": false,
  "virtual": false
}
)");
    ASSERT_TRUE(metadata) << metadata.error().message();
    ASSERT_EQ(metadata->objects.size(), 4u);
    EXPECT_EQ(metadata->objects.at("minecraft/sounds/ambient/cave/cave2.ogg").hash,
              "d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d");

    const fs::path assets = fs::path("data") / "assets";
    // The last argument becomes verify_existing of every entry.
    auto entries = asset_object_entries(*metadata, assets, DEFAULT_ASSETS_URL, false);
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(entries->size(), 4u);
    const shared::DownloadEntry cave{
        .url = std::string(DEFAULT_ASSETS_URL) + "/d0/d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d",
        .path = assets / "objects" / "d0" / "d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d",
        .sha1 = "d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7a8b9c0d",
        .verify_existing = false,
        .size = 1234,
    };
    // The two objects with one hash give two equal entries: the list is not deduplicated.
    EXPECT_EQ(std::count(entries->begin(), entries->end(), cave), 2);
}

// The size is only a hint: one that is not a whole number of bytes counts as absent.
TEST(AssetsMetadataDocument, ASizeThatIsNotAWholeNumberReadsAsAbsent) {
    // Each case puts one size text into an object's entry; read is what the size must become.
    const struct {
        const char* size;
        std::optional<std::uint64_t> read;
    } cases[] = {
        {"12", 12}, {"0", 0}, {"null", std::nullopt}, {"1.5", std::nullopt}, {"\"12\"", std::nullopt},
        {"-1", std::nullopt}, {"true", std::nullopt}, {"[1]", std::nullopt}, {"{\"n\":1}", std::nullopt},
        // Beyond what a double holds, or 64 bits.
        {"1e400", std::nullopt}, {"-1e400", std::nullopt}, {"1e99999999999", std::nullopt},
        {"18446744073709551616", std::nullopt}, {"18446744073709551615", 18446744073709551615u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto metadata =
            parse_assets_metadata(fmt::format(R"({{"objects":{{"a.png":{{"hash":"ab","size":{}}}}}}})", c.size));
        ASSERT_TRUE(metadata) << metadata.error().message();
        EXPECT_EQ(metadata->objects.at("a.png").hash, "ab");
        // The object is kept in every case. Its size becomes absent when the value is not a whole
        // number from 0 to 18446744073709551615, so that value is read while one more is not.
        EXPECT_EQ(static_cast<const std::optional<std::uint64_t>&>(metadata->objects.at("a.png").size), c.read);
    }
    auto without = parse_assets_metadata(R"({"objects":{"a.png":{"hash":"ab"}}})");
    ASSERT_TRUE(without) << without.error().message();
    // A missing size reads as absent too.
    EXPECT_FALSE(without->objects.at("a.png").size);
    // Still one key once: a repeated size is refused like any repeated key; and still JSON.
    EXPECT_FALSE(parse_assets_metadata(R"({"objects":{"a.png":{"hash":"ab","size":1,"size":1.5}}})"));
    // A leading zero is not valid JSON, so the whole index is refused, not just the size.
    EXPECT_FALSE(parse_assets_metadata(R"({"objects":{"a.png":{"hash":"ab","size":01}}})"));
    // 1e is an exponent without digits and is refused the same way.
    EXPECT_FALSE(parse_assets_metadata(R"({"objects":{"a.png":{"hash":"ab","size":1e}}})"));
}

TEST(AssetsMetadataDocument, EmptyObjectsGiveNoEntries) {
    auto metadata = parse_assets_metadata(R"({"objects":{}})");
    ASSERT_TRUE(metadata);
    // An empty objects map is a valid index.
    EXPECT_TRUE(metadata->objects.empty());
}

// ---- the extra-metadata document -------------------------------------------------

TEST(ExtraVersionMetadataDocument, MalformedDocumentsAreRefused) {
    // auth_backend is an internally tagged enum: its type key picks the variant, and an unknown
    // type lists the four accepted ones. Cases without a position accept any line and column after
    // the reason.
    const std::vector<Bad> cases{
        Bad{"include_without_path", "{\"include\":[{\"overwrite\":false}]}",
            "missing field `path` at line 1 column 31"},
        Bad{"object_without_url",
            "{\"include\":[{\"path\":\"mods\",\"objects\":[{\"path\":\"mods/a.jar\",\"sha1\":\"s\"}]}]}",
            "missing field `url` at line 1 column 70"},
        Bad{"include_twice", "{\"include\":[],\"include\":[]}",
            "duplicate field `include` at line 1 column 23"},
        Bad{"overwrite_number", "{\"include\":[{\"path\":\"mods\",\"overwrite\":1}]}",
            "invalid type: integer `1`, expected a boolean at line 1 column 40"},
        Bad{"include_null", "{\"include\":null}",
            "invalid type: null, expected a sequence at line 1 column 15"},
        Bad{"extra_forge_libs_null", "{\"extra_forge_libs\":null}",
            "invalid type: null, expected a sequence at line 1 column 24"},
        Bad{"include_string", "{\"include\":[\"mods\"]}",
            "invalid type: string \"mods\", expected struct Include at line 1 column 18"},
        Bad{"object_string", "{\"include\":[{\"path\":\"mods\",\"objects\":[\"a\"]}]}",
            "invalid type: string \"a\", expected struct Object at line 1 column 41"},
        Bad{"document_array_string", "\"x\"",
            "invalid type: string \"x\", expected struct ExtraVersionMetadata at line 1 column 3"},
        Bad{"xmx_number", "{\"recommended_xmx\":4096}",
            "invalid type: integer `4096`, expected a string at line 1 column 23"},
        Bad{"backend_without_type", "{\"auth_backend\":{\"auth_base_url\":\"x\"}}",
            "missing field `type` at line 1 column 37"},
        Bad{"backend_unknown_type", "{\"auth_backend\":{\"type\":\"google\"}}",
            "unknown variant `google`, expected one of `telegram`, `ely.by`, `microsoft`, `offline`"},
        Bad{"elyby_without_secret", "{\"auth_backend\":{\"type\":\"ely.by\",\"client_id\":\"c\"}}",
            "missing field `client_secret`"},
        Bad{"telegram_without_address", "{\"auth_backend\":{\"type\":\"telegram\"}}",
            "missing field `auth_base_url`"},
        Bad{"backend_string", "{\"auth_backend\":\"microsoft\"}",
            "invalid type: string \"microsoft\", expected internally tagged enum AuthBackend at line 1 "
            "column 27"},
        Bad{"telegram_address_number", "{\"auth_backend\":{\"type\":\"telegram\",\"auth_base_url\":5}}",
            "invalid type: integer `5`, expected a string"},
    };
    // Adapts parse_extra_version_metadata to the Bad list.
    expect_all_refused(cases, [](const std::string& text) { return parse_extra_version_metadata(text); });
}

TEST(ExtraVersionMetadataDocument, EmptyObjectIsTheEmptyRecord) {
    // Absent lists default to empty and absent optional fields to null. An explicit null for a
    // list is refused instead, as include_null shows.
    auto metadata = parse_extra_version_metadata("{}");
    ASSERT_TRUE(metadata) << metadata.error().message();
    EXPECT_EQ(*metadata, ExtraVersionMetadata{});
    // The written text spells out every key, in field order.
    EXPECT_EQ(
        serialize_extra_version_metadata(*metadata),
        R"({"auth_backend":null,"include":[],"resources_url_base":null,"extra_forge_libs":[],"recommended_xmx":null})");
}

TEST(ExtraVersionMetadataDocument, IncludeDefaultsAreSpelledOutWhenWritten) {
    // An include entry with only a path takes the defaults, and both the unknown size key and the
    // unknown top-level key are dropped.
    auto metadata = parse_extra_version_metadata(R"({"include":[{"path":"config","size":3}],"unknown":[1]})");
    ASSERT_TRUE(metadata) << metadata.error().message();
    ASSERT_EQ(metadata->include.size(), 1u);
    const Include& set = metadata->include[0];
    // The defaults: overwrite and delete_extra true, recursive false, objects empty.
    EXPECT_EQ(
        set,
        (Include{
            .path = "config", .overwrite = true, .delete_extra = true, .recursive = false, .objects = {}}));
    // The writer spells the defaults out, so the text alone fixes every value.
    EXPECT_EQ(
        serialize_extra_version_metadata(*metadata),
        R"({"auth_backend":null,"include":[{"path":"config","overwrite":true,"delete_extra":true,"recursive":false,"objects":[]}],"resources_url_base":null,"extra_forge_libs":[],"recommended_xmx":null})");
}

TEST(ExtraVersionMetadataDocument, FullDocumentRoundTrips) {
    const ExtraVersionMetadata metadata{
        .auth_backend = AuthBackend(ElyByAuthBackend{.client_id = "launcher", .client_secret = "s3cret"}),
        .include = {Include{
            .path = "mods",
            .overwrite = false,
            .delete_extra = false,
            .recursive = true,
            .objects = {Object{.path = "mods/a.jar", .sha1 = "aa", .url = "https://d/a.jar"},
                        Object{.path = "mods\\b.jar", .sha1 = "bb", .url = "https://d/b.jar"}}}},
        .resources_url_base = "https://assets.example/",
        .extra_forge_libs = {Library{.name = "net.example:forge:1.0", .url = "https://maven.example/"}},
        .recommended_xmx = "4G",
    };
    const std::string text = serialize_extra_version_metadata(metadata);
    // Each extra_forge_libs library is written with all six library keys.
    EXPECT_EQ(
        text,
        R"({"auth_backend":{"type":"ely.by","client_id":"launcher","client_secret":"s3cret"},)"
        R"("include":[{"path":"mods","overwrite":false,"delete_extra":false,"recursive":true,"objects":[)"
        R"({"path":"mods/a.jar","sha1":"aa","url":"https://d/a.jar"},{"path":"mods\\b.jar","sha1":"bb","url":"https://d/b.jar"}]}],)"
        R"("resources_url_base":"https://assets.example/",)"
        R"("extra_forge_libs":[{"name":"net.example:forge:1.0","downloads":null,"rules":null,"url":"https://maven.example/","sha1":null,"natives":null}],)"
        R"("recommended_xmx":"4G"})");
    auto back = parse_extra_version_metadata(text);
    ASSERT_TRUE(back) << back.error().message();
    // Reading the text back gives the same record.
    EXPECT_EQ(*back, metadata);
}

TEST(ExtraVersionMetadataDocument, AuthBackendForms) {
    const auto backend = [](std::string_view object) {
        auto metadata =
            parse_extra_version_metadata(std::string(R"({"auth_backend":)") + std::string(object) + "}");
        EXPECT_TRUE(metadata) << object << ": " << metadata.error().message();
        // A parse failure returns absent once the expectation has failed.
        return metadata ? metadata->auth_backend : std::nullopt;
    };
    EXPECT_EQ(backend("null"), std::nullopt);
    // Unknown keys in a variant with no fields are dropped.
    EXPECT_EQ(backend(R"({"type":"microsoft","client_id":"x","extra":{}})"),
              AuthBackend(MicrosoftAuthBackend{}));
    EXPECT_EQ(backend(R"({"type":"offline"})"), AuthBackend(OfflineAuthBackend{}));
    // type may come after the variant's fields.
    EXPECT_EQ(backend(R"({"auth_base_url":"https://t.example","type":"telegram"})"),
              AuthBackend(TelegramAuthBackend{"https://t.example"}));
    EXPECT_EQ(backend(R"({"client_secret":"s","client_id":"c","type":"ely.by"})"),
              AuthBackend(ElyByAuthBackend{"c", "s"}));
    EXPECT_EQ(json::to_json(AuthBackend(TelegramAuthBackend{"https://t.example"})),
              R"({"type":"telegram","auth_base_url":"https://t.example"})");
    // A variant with no fields is written as its type alone.
    EXPECT_EQ(json::to_json(AuthBackend(OfflineAuthBackend{})), R"({"type":"offline"})");
}

TEST(ExtraVersionMetadataDocument, PathsMustStayBelowTheInstanceDirectory) {
    using Parts = std::vector<std::string_view>;
    // Each of these is refused: parent steps anywhere, even mods/.., which ends at the instance
    // directory itself; drive forms; paths starting with a separator; and components that are not
    // plain names, such as a tab, a NUL, a reserved device or a trailing dot.
    for (const std::string& path : std::vector<std::string>{"../x", "..\\x", "mods/../../x", "C:/x", "C:", "/etc/passwd", "\\x", "mods/..",
                                   std::string("..\0", 3), "mods/a\tb", "mods/NUL", "mods/a.jar."}) {
        auto parts = instance_relative_components(path);
        ASSERT_FALSE(parts) << path;
        // The message quotes the whole path given, not just the component at fault.
        EXPECT_EQ(parts.error().message(),
                  "Not a relative path below the instance directory: " + shared::debug_quote(path));
    }
    const std::vector<std::pair<std::string, Parts>> harmless{
        {"mods", {"mods"}},           {"mods/", {"mods"}},          {"./config", {"config"}},
        {"config//a", {"config", "a"}}, {"config\\b.toml", {"config", "b.toml"}}, {"", {}},
        {".", {}},                    {"mods/./a.jar", {"mods", "a.jar"}},
    };
    for (const auto& [path, expected] : harmless) {
        auto parts = instance_relative_components(path);
        ASSERT_TRUE(parts) << path << ": " << parts.error().message();
        EXPECT_EQ(*parts, expected) << path;
    }
}

// The document is read whatever its paths: only the synchronisation refuses them,
// so one bad include does not keep the instance from launching.
TEST(ExtraVersionMetadataDocument, PathsAreTakenAsTheyStand) {
    auto metadata = parse_extra_version_metadata(
        R"({"include":[{"path":"../x","objects":[{"path":"/etc/passwd","sha1":"s","url":"u"}]}]})");
    ASSERT_TRUE(metadata) << metadata.error().message();
    // The path is kept exactly as written.
    EXPECT_EQ(metadata->include.at(0).path, "../x");
}

}  // namespace
