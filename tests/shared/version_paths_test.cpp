/*
 * Checks the pure functions that turn version and asset metadata into file paths, download entries
 * and launch arguments. Library names of the form group:artifact:version[:classifier] become
 * repository paths below a libraries directory or a BadLibraryName error. library_download_entries
 * combines that path with classifier_download_path for one platform's native archive.
 * dedupe_platform_library filters through rules and a shared SeenLibraries map,
 * effective_arguments picks one of two argument forms, and asset_object_entries maps hashes to
 * prefix directories.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/errors.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/version_metadata.hpp"

namespace {

namespace fs = std::filesystem;
using namespace shared::version::version_metadata;
using shared::DownloadEntry;
using shared::version::asset_metadata::asset_object_entries;
using shared::version::asset_metadata::AssetsMetadata;
using shared::version::asset_metadata::DEFAULT_ASSETS_URL;
using shared::version::asset_metadata::ObjectData;

// Platform used by most cases; its x86_64 architecture adds no suffix to the natives key, so
// natives are looked up under plain "windows".
const platform::GamePlatform WINDOWS{.os_name = "windows", .arch = "x86_64"};
// Relative root that every expected library path is joined onto, so results compare as plain path
// values.
const fs::path LIBS = fs::path("base") / "libraries";

// Library with only its name set; every other member keeps its default, so the name alone decides
// the path.
Library named(std::string name) {
    return Library{.name = std::move(name)};
}

// ---- library_path_from_name ----------------------------------------------------

struct NameCase {
    const char* name;
    std::optional<const char*> path;  // none: refused with BadLibraryName
};
// Prints only the name, so a failing case shows its input instead of gtest's byte dump of the
// struct.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class LibraryPathFromName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LibraryPathFromName, FollowsTheRepositoryLayout) {
    const NameCase& c = GetParam();
    // The result holds either a path or an error, and it tests true only when a path was built.
    auto path = library_path_from_name(c.name);
    if (c.path) {
        ASSERT_TRUE(path) << c.name << ": " << path.error().message();
        EXPECT_EQ(*path, *c.path);
    } else {
        // The streamed message, and so *path, is only evaluated when the assertion fails, that is
        // when a path was wrongly produced.
        ASSERT_FALSE(path) << c.name << " gave " << *path;
        // as<T>() gives the error as its concrete type, and null when it is some other kind of
        // error, which the next assertion rejects.
        const auto* bad = path.error().as<shared::BadLibraryName>();
        ASSERT_NE(bad, nullptr) << path.error().message();
        EXPECT_EQ(bad->name, c.name);
        // The message is a fixed prefix plus the name exactly as given, e.g. "Bad library name:
        // net.example:core:" for a name whose version is empty.
        EXPECT_EQ(path.error().message(), std::string("Bad library name: ") + c.name);
    }
}

// Group dots become directories, and a classifier after the third colon is appended with a dash.
// An "@ext" on the version is dropped ("@jar" and "@jarX" both end in .jar), but an "@" inside the
// classifier stays. Parts past the fourth are ignored, and an empty classifier adds nothing.
// Refused: ".." parts, slashes or backslashes, an empty group, artifact or version, and a group
// with leading, trailing or doubled dots. Fewer than three parts is refused too. Cases are named
// "case" plus index because gtest allows only letters, digits and underscores in names.
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryPathFromName,
    ::testing::Values(
        NameCase{"net.example:core:1.2.3", "net/example/core/1.2.3/core-1.2.3.jar"},
        NameCase{"net.example:core:1.2.3:natives-windows",
                 "net/example/core/1.2.3/core-1.2.3-natives-windows.jar"},
        NameCase{"net.example:core:1.2.3@jar", "net/example/core/1.2.3/core-1.2.3.jar"},
        NameCase{"net.example:core:1.2.3@jarX", "net/example/core/1.2.3/core-1.2.3.jar"},
        NameCase{"net.example:core:1.2.3:extra:more", "net/example/core/1.2.3/core-1.2.3-extra.jar"},
        NameCase{"net.example:core.api:1.0", "net/example/core.api/1.0/core.api-1.0.jar"},
        NameCase{"net.example:core:1.0:", "net/example/core/1.0/core-1.0.jar"},
        NameCase{"single:core:1.0", "single/core/1.0/core-1.0.jar"},
        NameCase{"net.example:core:1.0:natives@jar", "net/example/core/1.0/core-1.0-natives@jar.jar"},
        NameCase{"net.example:..:1.0", std::nullopt}, NameCase{"net.example:core:1.0:a\\b", std::nullopt},
        NameCase{"net.example:core:..", std::nullopt}, NameCase{"net.example:core:1.0:..", std::nullopt},
        NameCase{"net.example:core:@jar", std::nullopt}, NameCase{"net.example:core:", std::nullopt},
        NameCase{"net.example::1.0", std::nullopt}, NameCase{"net/example:core:1.0", std::nullopt},
        NameCase{"net\\example:core:1.0", std::nullopt}, NameCase{".net.example:core:1.0", std::nullopt},
        NameCase{"net..example:core:1.0", std::nullopt}, NameCase{"net.example.:core:1.0", std::nullopt},
        NameCase{":core:1.0", std::nullopt}, NameCase{"net.example:core", std::nullopt},
        NameCase{"net.example", std::nullopt}, NameCase{"", std::nullopt}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return "case" + std::to_string(param.index); });

// ---- library_path, library_base_url, natives_os_key ---------------------------

TEST(LibraryPath, FollowsTheNameUnlessTheLibraryHasNoMainJar) {
    // A name-only library has a main jar at its repository path below LIBS.
    Library plain = named("net.example:core:1.0");
    EXPECT_EQ(library_path(plain, LIBS).value(), LIBS / "net/example/core/1.0/core-1.0.jar");

    // An artifact whose URL points elsewhere does not move the file: the local path still comes
    // from the name, not from the address.
    Library with_artifact = plain;
    with_artifact.downloads =
        LibraryDownloads{.artifact = Download{.sha1 = "aa", .url = "https://x/other/path.jar"}};
    EXPECT_EQ(library_path(with_artifact, LIBS).value(), LIBS / "net/example/core/1.0/core-1.0.jar");

    // Downloads present but without an artifact means no main jar, which library_path reports as a
    // successful empty optional, not as an error.
    Library classifiers_only = plain;
    classifiers_only.downloads =
        LibraryDownloads{.artifact = std::nullopt, .classifiers = std::map<std::string, Download>{}};
    EXPECT_EQ(library_path(classifiers_only, LIBS).value(), std::nullopt);

    // The name check still applies, so a ".." artifact is an error rather than an empty optional.
    auto refused = library_path(named("net.example:..:1.0"), LIBS);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().as<shared::BadLibraryName>(), nullptr);
}

TEST(LibraryBaseUrl, IsTheLibrarysOwnOrTheDefault) {
    // Without a url member the second argument decides, and it defaults to DEFAULT_LIBRARIES_URL.
    Library library = named("g:a:1");
    EXPECT_EQ(library_base_url(library), DEFAULT_LIBRARIES_URL);
    EXPECT_EQ(library_base_url(library, "http://127.0.0.1:1/"), "http://127.0.0.1:1/");
    // An empty but present url is returned as is: the presence of the member decides, not its
    // content.
    library.url = "";
    EXPECT_EQ(library_base_url(library), "");
    library.url = "https://maven.example/";
    EXPECT_EQ(library_base_url(library), "https://maven.example/");
    // The default is an https address ending in a slash; the download entry test appends a
    // repository path to it directly.
    EXPECT_TRUE(DEFAULT_LIBRARIES_URL.starts_with("https://"));
    EXPECT_TRUE(DEFAULT_LIBRARIES_URL.ends_with("/"));
}

// Only the lower-case architectures arm64 and arm32 add a "-arch" suffix; x86 variants keep the
// plain OS name.
TEST(NativesOsKey, AddsOnlyArmArchitectures) {
    EXPECT_EQ(natives_os_key("windows", "x86_64"), "windows");
    EXPECT_EQ(natives_os_key("windows", "x86"), "windows");
    EXPECT_EQ(natives_os_key("windows", "arm64"), "windows-arm64");
    EXPECT_EQ(natives_os_key("windows", "arm32"), "windows-arm32");
    // Matching is case-sensitive, so "ARM64" counts as no ARM architecture.
    EXPECT_EQ(natives_os_key("linux", "ARM64"), "linux");
}

// ---- classifier_download_path --------------------------------------------------

struct ClassifierCase {
    const char* classifier;
    const char* url;
    std::optional<const char*> relative;  // below LIBS; none: refused
};
// Prints only the URL, the part that differs most between cases.
void PrintTo(const ClassifierCase& c, std::ostream* out) {
    *out << c.url;
}

class ClassifierDownloadPath : public ::testing::TestWithParam<ClassifierCase> {};

TEST_P(ClassifierDownloadPath, LiesInTheClassifierDirectory) {
    const ClassifierCase& c = GetParam();
    // The library name is fixed; the classifier gives the subdirectory and the URL's last segment
    // gives the file name.
    auto path = classifier_download_path("net.example:core:1.0", LIBS, c.classifier, c.url);
    if (c.relative) {
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, LIBS / *c.relative);
    } else {
        // path->string() is only evaluated when the assertion fails, that is when a path was
        // wrongly produced.
        ASSERT_FALSE(path) << path->string();
        // A refusal needs only a non-empty message here; unlike bad names, no specific error type
        // is checked.
        EXPECT_FALSE(path.error().message().empty());
    }
}

// Result is LIBS / name directory / classifier / last URL segment, and a bare "file.jar" is used
// whole. Refused: a last segment that is empty, ".." or ".", any backslash, a drive-qualified "C:"
// name, and a classifier that is "..", holds a slash or is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifierDownloadPath,
    ::testing::Values(ClassifierCase{"natives-windows", "https://h/x/core-1.0-natives-windows.jar",
                                     "net/example/core/1.0/natives-windows/core-1.0-natives-windows.jar"},
                      ClassifierCase{"natives-windows", "file.jar",
                                     "net/example/core/1.0/natives-windows/file.jar"},
                      // The address names no file: refused rather than aim at the directory itself.
                      ClassifierCase{"natives-windows", "https://h/x/", std::nullopt},
                      ClassifierCase{"natives-windows", "https://h/x/..", std::nullopt},
                      ClassifierCase{"natives-windows", "https://h/x/.", std::nullopt},
                      ClassifierCase{"natives-windows", "https://h/x\\..\\..\\evil.jar", std::nullopt},
                      ClassifierCase{"natives-windows", "https://h/C:evil.jar", std::nullopt},
                      ClassifierCase{"..", "https://h/x/a.jar", std::nullopt},
                      ClassifierCase{"a/b", "https://h/x/a.jar", std::nullopt},
                      ClassifierCase{"", "https://h/x/a.jar", std::nullopt}),
    [](const ::testing::TestParamInfo<ClassifierCase>& param) {
        return "case" + std::to_string(param.index);
    });

// The library name is also checked here, so a ".." artifact gives BadLibraryName even with a valid
// classifier and address.
TEST(ClassifierDownloadPathName, RefusesABadLibraryName) {
    auto path = classifier_download_path("net.example:..:1.0", LIBS, "natives-windows", "https://h/a.jar");
    ASSERT_FALSE(path);
    EXPECT_NE(path.error().as<shared::BadLibraryName>(), nullptr);
}

// ---- library_download_entries --------------------------------------------------

Library native_library() {
    // Library with a main artifact, two classifier archives and a natives map; each test copies it
    // and removes or damages one piece.
    Library library = named("net.example:native:2.0");
    library.downloads = LibraryDownloads{
        .artifact =
            Download{.sha1 = "1111111111111111111111111111111111111111", .url = "https://h/native-2.0.jar"},
        .classifiers =
            std::map<std::string, Download>{
                {"natives-windows", Download{.sha1 = "2222222222222222222222222222222222222222",
                                             .url = "https://h/n/native-2.0-win.jar"}},
                {"natives-linux", Download{.sha1 = "3333333333333333333333333333333333333333",
                                           .url = "https://h/n/native-2.0-linux.jar"}},
            },
    };
    // natives maps a natives_os_key result to a key of downloads.classifiers; both links must hold
    // for a native archive to be listed.
    library.natives =
        std::map<std::string, std::string>{{"windows", "natives-windows"}, {"linux", "natives-linux"}};
    return library;
}

TEST(LibraryDownloadEntries, MainFileThenNativeArchive) {
    // The order is fixed: main jar first, then the platform's native archive in its classifier
    // subdirectory.
    auto entries = library_download_entries(native_library(), LIBS, WINDOWS);
    ASSERT_TRUE(entries) << entries.error().message();
    const std::vector<DownloadEntry> expected{
        {.url = "https://h/native-2.0.jar",
         .path = LIBS / "net/example/native/2.0/native-2.0.jar",
         .sha1 = "1111111111111111111111111111111111111111"},
        {.url = "https://h/n/native-2.0-win.jar",
         .path = LIBS / "net/example/native/2.0/natives-windows/native-2.0-win.jar",
         .sha1 = "2222222222222222222222222222222222222222"},
    };
    // Vector equality checks the order and every field of each entry.
    EXPECT_EQ(*entries, expected);
}

TEST(LibraryDownloadEntries, NativesFollowTheGivenPlatform) {
    // On linux the natives map picks natives-linux, which becomes the second entry.
    auto entries = library_download_entries(native_library(), LIBS, {.os_name = "linux", .arch = "x86_64"});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].url, "https://h/n/native-2.0-linux.jar");

    // arm64 makes the key "windows-arm64", which the natives map lacks; that is a success with one
    // entry, not an error.
    auto none = library_download_entries(native_library(), LIBS, {.os_name = "windows", .arch = "arm64"});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 1u);  // "windows-arm64" names no classifier
}

TEST(LibraryDownloadEntries, NativesOnlyLibraryHasOnlyTheArchive) {
    Library library = native_library();
    // Without an artifact the main jar is skipped, but the native archive is still listed.
    library.downloads->artifact.reset();
    auto entries = library_download_entries(library, LIBS, WINDOWS);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, LIBS / "net/example/native/2.0/natives-windows/native-2.0-win.jar");
}

TEST(LibraryDownloadEntries, NoNativeEntryWithoutAMatchingClassifier) {
    Library no_classifier = native_library();
    no_classifier.downloads->classifiers->erase("natives-windows");
    Library no_classifiers = native_library();
    no_classifiers.downloads->classifiers.reset();
    Library no_natives = native_library();
    no_natives.natives.reset();
    // Each copy breaks the natives-to-classifier chain at a different link: the classifier key,
    // the whole classifiers map, or the natives map. Each one leaves only the main jar, with no
    // error.
    for (const Library& library : {no_classifier, no_classifiers, no_natives}) {
        auto entries = library_download_entries(library, LIBS, WINDOWS);
        ASSERT_TRUE(entries);
        EXPECT_EQ(entries->size(), 1u);
    }
}

TEST(LibraryDownloadEntries, WithoutDownloadsUsesTheRepositoryWithOneSlash) {
    struct Case {
        std::optional<std::string> url;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"https://maven.example/", "https://maven.example/g/a/1/a-1.jar"},
        {"https://maven.example//", "https://maven.example/g/a/1/a-1.jar"},
        {"https://maven.example", "https://maven.example/g/a/1/a-1.jar"},
        {std::nullopt, "http://127.0.0.1:9/repo/g/a/1/a-1.jar"},
    };
    for (const Case& c : cases) {
        Library library = named("g:a:1");
        library.url = c.url;
        // The fourth argument supplies the base only when library.url is absent, as the nullopt
        // case shows.
        auto entries = library_download_entries(library, LIBS, WINDOWS, "http://127.0.0.1:9/repo/");
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].url, c.expected);
        EXPECT_EQ((*entries)[0].path, LIBS / "g/a/1/a-1.jar");
        // With no downloads and no library sha1 the entry carries no hash.
        EXPECT_EQ((*entries)[0].sha1, std::nullopt);
    }

    // A top-level sha1 on the library is carried into the entry, and with no fourth argument the
    // base is DEFAULT_LIBRARIES_URL.
    Library with_sha = named("g:a:1");
    with_sha.sha1 = "4444444444444444444444444444444444444444";
    auto entries = library_download_entries(with_sha, LIBS, WINDOWS);
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[0].url, std::string(DEFAULT_LIBRARIES_URL) + "g/a/1/a-1.jar");
    EXPECT_EQ((*entries)[0].sha1, with_sha.sha1);
}

TEST(LibraryDownloadEntries, RefusedNamesAndAddressesGiveNoEntries) {
    auto bad_name = library_download_entries(named("g:..:1"), LIBS, WINDOWS);
    ASSERT_FALSE(bad_name);
    EXPECT_NE(bad_name.error().as<shared::BadLibraryName>(), nullptr);

    // An address ending in "/" names no file, so the whole call fails instead of dropping the
    // native entry.
    Library bad_native = native_library();
    (*bad_native.downloads->classifiers)["natives-windows"].url = "https://h/n/";
    EXPECT_FALSE(library_download_entries(bad_native, LIBS, WINDOWS));

    // The natives map may name any classifier, and a ".." one that exists in classifiers is still
    // refused as a directory name.
    Library bad_classifier = native_library();
    (*bad_classifier.natives)["windows"] = "..";
    (*bad_classifier.downloads->classifiers)[".."] = Download{.sha1 = "x", .url = "https://h/a.jar"};
    EXPECT_FALSE(library_download_entries(bad_classifier, LIBS, WINDOWS));
}

// ---- dedupe_platform_library ---------------------------------------------------

TEST(DedupePlatformLibrary, FirstVersionOfAKeyWins) {
    // The key is group:artifact: plus classifier, with the version left out, and the first version
    // seen for a key is stored. g:a:1 stores "g:a:" as "1" and is kept, g:a:2 is dropped, and
    // g:a:1 again is kept because it equals the winner. g:a:1:natives-windows opens key
    // "g:a:natives-windows", g:a:3 under it is dropped, and g:b:2 is new.
    SeenLibraries seen;
    std::vector<std::string> kept;
    for (const char* name :
         {"g:a:1", "g:a:2", "g:a:1", "g:a:1:natives-windows", "g:a:3:natives-windows", "g:b:2"}) {
        if (auto library = dedupe_platform_library(seen, named(name), WINDOWS)) kept.push_back(library->name);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"g:a:1", "g:a:1", "g:a:1:natives-windows", "g:b:2"}));
    EXPECT_EQ(seen.at("g:a:"), "1");
    EXPECT_EQ(seen.at("g:a:natives-windows"), "1");
}

// Rules are judged before the name, so a library its rules exclude leaves seen untouched and
// cannot block a later version.
TEST(DedupePlatformLibrary, RulesAreJudgedBeforeTheName) {
    SeenLibraries seen;
    Library osx_only = named("g:a:1");
    osx_only.rules = std::vector<Rule>{Rule{.action = "allow", .os = Os{.name = "osx"}}};
    EXPECT_EQ(dedupe_platform_library(seen, osx_only, WINDOWS), std::nullopt);
    EXPECT_TRUE(seen.empty());

    Library empty_rules = named("g:a:1");
    // An empty rules list excludes the library, unlike an absent one, matching rules_allow's
    // empty-list case.
    empty_rules.rules = std::vector<Rule>{};
    EXPECT_EQ(dedupe_platform_library(seen, empty_rules, WINDOWS), std::nullopt);

    // g:a:2 now wins key "g:a:", so the rule-allowed g:a:2 after it passes and comes back equal to
    // the input.
    EXPECT_TRUE(dedupe_platform_library(seen, named("g:a:2"), WINDOWS));
    Library windows_only = named("g:a:2");
    windows_only.rules = std::vector<Rule>{Rule{.action = "allow", .os = Os{.name = "windows"}}};
    EXPECT_EQ(dedupe_platform_library(seen, windows_only, WINDOWS), windows_only);
}

// Names with fewer than three parts, even empty ones, pass every time, duplicates included; the
// path functions above refuse such names.
TEST(DedupePlatformLibrary, ShortNamesAreKeptForTheNextStepToRefuse) {
    SeenLibraries seen;
    EXPECT_TRUE(dedupe_platform_library(seen, named("lonely"), WINDOWS));
    EXPECT_TRUE(dedupe_platform_library(seen, named("lonely"), WINDOWS));
    EXPECT_TRUE(dedupe_platform_library(seen, named(""), WINDOWS));
}

// ---- effective_arguments -------------------------------------------------------

VersionMetadata document() {
    // Minimal document with neither argument form set.
    return VersionMetadata{.id = "1.0", .main_class = "Main"};
}

// Wraps each string as a plain VariableArgument, the form in which bare strings are stored.
std::vector<VariableArgument> plain(std::vector<std::string> texts) {
    std::vector<VariableArgument> list;
    for (auto& text : texts) list.emplace_back(std::move(text));
    return list;
}

// When arguments is present it wins and minecraft_arguments is ignored; both lists come back
// unchanged, including a complex jvm entry with an empty value and no rules.
TEST(EffectiveArguments, ModernFormIsTakenAsItIs) {
    VersionMetadata metadata = document();
    Arguments arguments{
        .game = plain({"--username", "${auth_player_name}"}),
        .jvm = {VariableArgument(
            ComplexArgument{.value = ArgumentValue(std::vector<std::string>{}), .rules = {}})},
    };
    metadata.arguments = arguments;
    metadata.minecraft_arguments = "--ignored yes";
    const EffectiveArguments effective = effective_arguments(metadata);
    EXPECT_EQ(effective.game, arguments.game);
    EXPECT_EQ(effective.jvm, arguments.jvm);
}

TEST(EffectiveArguments, OneLineFormIsSplitAtUnicodeWhitespace) {
    VersionMetadata metadata = document();
    // Tab, newline, U+3000, U+00A0 and U+2003 all separate items, and leading or trailing runs add
    // no empty items.
    metadata.minecraft_arguments =
        "  --username ${auth_player_name}\t--version\n${version_name}\u3000--a\u00a0b\u2003c  ";
    const EffectiveArguments effective = effective_arguments(metadata);
    EXPECT_EQ(effective.game,
              plain({"--username", "${auth_player_name}", "--version", "${version_name}", "--a", "b", "c"}));
    // The one-line form brings no JVM arguments of its own, so the defaults fill in.
    EXPECT_EQ(effective.jvm, DEFAULT_JVM_ARGUMENTS());

    // Whitespace alone gives an empty game list, still with the default JVM arguments.
    metadata.minecraft_arguments = "   ";
    EXPECT_EQ(effective_arguments(metadata),
              (EffectiveArguments{.game = {}, .jvm = DEFAULT_JVM_ARGUMENTS()}));

    // Non-ASCII text that is no whitespace stays whole.
    metadata.minecraft_arguments = "--name \xd0\x98\xd0\xbc\xd1\x8f";
    EXPECT_EQ(effective_arguments(metadata).game, plain({"--name", "\xd0\x98\xd0\xbc\xd1\x8f"}));
}

TEST(EffectiveArguments, NeitherFormGivesNoGameArgumentsAndTheDefaults) {
    // With neither form there are no game arguments and the JVM list is the defaults.
    EXPECT_EQ(effective_arguments(document()),
              (EffectiveArguments{.game = {}, .jvm = DEFAULT_JVM_ARGUMENTS()}));
}

TEST(DefaultJvmArguments, AreTheSevenKnownOnes) {
    const auto& defaults = DEFAULT_JVM_ARGUMENTS();
    // Each call returns a reference to the same object, as the equal addresses show, so callers
    // share one list.
    EXPECT_EQ(&defaults, &DEFAULT_JVM_ARGUMENTS());
    ASSERT_EQ(defaults.size(), 7u);
    const std::vector<Rule> windows{
        Rule{.action = "allow", .os = Os{.name = "windows", .arch = std::nullopt}}};
    // The first two defaults apply only on windows through their rules; the first holds one string
    // (ARGUMENT_SINGLE) and the second a list of two.
    EXPECT_EQ(defaults[0],
              VariableArgument(ComplexArgument{
                  .value = ArgumentValue(std::in_place_index<ARGUMENT_SINGLE>,
                                         "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_"
                                         "javaw.exe_minecraft.exe.heapdump"),
                  .rules = windows}));
    EXPECT_EQ(defaults[1], VariableArgument(ComplexArgument{.value = ArgumentValue(std::vector<std::string>{
                                                                "-Dos.name=Windows 10", "-Dos.version=10.0"}),
                                                            .rules = windows}));
    // The remaining five are plain strings, some with ${...} placeholders.
    EXPECT_EQ(
        std::vector<VariableArgument>(defaults.begin() + 2, defaults.end()),
        plain({"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
               "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"}));
}

// ---- asset_object_entries ------------------------------------------------------

const fs::path ASSETS = fs::path("base") / "assets";

// Each object gives one entry, even when two share a hash. The first two hash characters form a
// directory under "objects" and a URL segment, e.g. "bdf48...", which lands under objects/bd/.
// verify_existing follows the overwrite flag.
TEST(AssetObjectEntries, OneEntryPerObjectBelowItsPrefix) {
    AssetsMetadata metadata;
    metadata.objects["minecraft/sounds/a.ogg"] = ObjectData{"bdf48ef6b5d0d23bbb02e17d04865216179f510a"};
    metadata.objects["minecraft/lang/b.json"] = ObjectData{"0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"};
    metadata.objects["same-as-a"] = ObjectData{"bdf48ef6b5d0d23bbb02e17d04865216179f510a"};

    for (bool overwrite : {false, true}) {
        auto entries = asset_object_entries(metadata, ASSETS, "http://127.0.0.1:9", overwrite);
        ASSERT_TRUE(entries) << entries.error().message();
        ASSERT_EQ(entries->size(), 3u);
        const DownloadEntry a{
            .url = "http://127.0.0.1:9/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a",
            .path = ASSETS / "objects" / "bd" / "bdf48ef6b5d0d23bbb02e17d04865216179f510a",
            .sha1 = "bdf48ef6b5d0d23bbb02e17d04865216179f510a",
            .verify_existing = overwrite,
        };
        // Equal hashes give two identical entries; no merging happens here.
        EXPECT_EQ(std::count(entries->begin(), entries->end(), a), 2);
        const DownloadEntry b{
            .url = "http://127.0.0.1:9/0a/0a1b2c3d4e5f60718293a4b5c6d7e8f901234567",
            .path = ASSETS / "objects" / "0a" / "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567",
            .sha1 = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567",
            .verify_existing = overwrite,
        };
        EXPECT_EQ(std::count(entries->begin(), entries->end(), b), 1);
    }
}

// The base is joined with a slash and is not trimmed, so a trailing slash yields "//", unlike the
// trimmed library URLs.
TEST(AssetObjectEntries, BaseAddressIsUsedAsGiven) {
    AssetsMetadata metadata;
    metadata.objects["x"] = ObjectData{"abcdef"};
    auto entries = asset_object_entries(metadata, ASSETS, "https://assets.example/", false);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->at(0).url, "https://assets.example//ab/abcdef");

    // The default has no trailing slash, which suits that untrimmed join.
    EXPECT_EQ(DEFAULT_ASSETS_URL.size(), 40u);
    EXPECT_TRUE(DEFAULT_ASSETS_URL.starts_with("https://"));
    EXPECT_FALSE(DEFAULT_ASSETS_URL.ends_with("/"));
}

// An empty index is a success with no entries.
TEST(AssetObjectEntries, EmptyIndexGivesNoEntries) {
    auto entries = asset_object_entries(AssetsMetadata{}, ASSETS, DEFAULT_ASSETS_URL, true);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

// One bad hash fails the whole call, even beside a good one. A hash must be a plain name of at
// least two characters with no separator or drive colon. "..abcdef" is refused because its
// two-character prefix directory would be "..".
TEST(AssetObjectEntries, RefusesHashesThatAreNoPlainNameOrTooShort) {
    for (const char* hash : {"..", ".", "", "a", "ab/cd", "ab\\cd", "C:abcd", "..abcdef"}) {
        AssetsMetadata metadata;
        metadata.objects["good"] = ObjectData{"abcdef0123"};
        metadata.objects["bad"] = ObjectData{hash};
        auto entries = asset_object_entries(metadata, ASSETS, DEFAULT_ASSETS_URL, false);
        ASSERT_FALSE(entries) << hash;
        // The message quotes the hash through debug_quote, so even an empty hash shows up in it.
        EXPECT_EQ(entries.error().message(), "Bad asset hash: " + shared::debug_quote(hash));
    }
}

}  // namespace
