#pragma once
// The generator of a plain game version: its published document, unchanged, is
// the instance's only version document. Log target: shared::loader_generator::vanilla.

#include <filesystem>
#include <string>

#include "shared/generate/loader_generator.hpp"

namespace shared::loader_generator::vanilla {

class VanillaGenerator final : public LoaderGenerator {
public:
    VanillaGenerator(std::string name, VersionInfo version_info)
        : name_(std::move(name)), version_info_(std::move(version_info)) {}

    const std::string& name() const noexcept { return name_; }
    const VersionInfo& version_info() const noexcept { return version_info_; }

    // Makes sure the game version's document lies at
    // <base_dir>/versions/<id>/<id>.json with its expected SHA-1 (downloading it
    // only when it is missing or differs) and returns it as the only document.
    Result<GeneratorOutput> generate(const std::filesystem::path& base_dir,
                                     const GenerateOptions& options = {}) const override;

private:
    std::string name_;
    VersionInfo version_info_;
};

}  // namespace shared::loader_generator::vanilla
