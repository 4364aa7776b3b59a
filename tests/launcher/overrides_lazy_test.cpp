// Kept apart from the other override tests: it needs a process in which nothing has
// looked at the override document yet.
#include <vector>

#include <gtest/gtest.h>

#include "support/version_documents.hpp"
#include "version/overrides.hpp"

namespace {

namespace ov = launcher::version::overrides;
namespace vm = shared::version::version_metadata;
using test_support::version_document;

TEST(OverrideDocument, IsParsedOnlyForAVersionTheMapKnows) {
    const std::vector<vm::VersionMetadata> chain{
        version_document("1.21.2", {vm::Library{.name = "org.lwjgl:lwjgl:3.3.3"}}),
        version_document("fabric-loader-0.16.0-1.21.2",
                         {vm::Library{.name = "com.mojang:text2speech:1.10.3"}}),
    };
    const auto libraries = ov::collect_overridden_libraries(chain, {"windows", "x86_64"});
    EXPECT_EQ(libraries.size(), 2u);
    EXPECT_FALSE(ov::detail::library_overrides_parsed());

    const std::vector<vm::VersionMetadata> known{version_document("1.21.1", {})};
    EXPECT_FALSE(ov::collect_overridden_libraries(known, {"windows", "x86_64"}).empty());
    EXPECT_TRUE(ov::detail::library_overrides_parsed());
}

}  // namespace
