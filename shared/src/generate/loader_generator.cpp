/*
 * Supplies the default catalogue and metadata addresses from the build settings, the display and
 * lower-case names of the two Forge kinds, and the factory that turns a loader name into a
 * generator. The factory only builds the generator; nothing is fetched or written until that
 * generator's generate is called.
 */
#include "shared/generate/loader_generator.hpp"

#include <utility>

#include "build_settings.hpp"
#include "shared/generate/fabric.hpp"
#include "shared/generate/forge.hpp"
#include "shared/generate/vanilla.hpp"
#include "shared/logs.hpp"

namespace shared::loader_generator {

std::string_view default_fabric_meta_url() noexcept { return build_settings::FABRIC_META_URL; }
std::string_view default_forge_files_url() noexcept { return build_settings::FORGE_FILES_URL; }
std::string_view default_forge_maven_url() noexcept { return build_settings::FORGE_MAVEN_URL; }
std::string_view default_neoforge_maven_url() noexcept { return build_settings::NEOFORGE_MAVEN_URL; }

std::string_view forge_kind_name(ForgeKind kind) noexcept {
    // Any kind other than Forge gets the name Neoforge.
    return kind == ForgeKind::Forge ? "Forge" : "Neoforge";
}

std::string_view forge_kind_lower(ForgeKind kind) noexcept {
    return kind == ForgeKind::Forge ? "forge" : "neoforge";
}

Result<std::unique_ptr<LoaderGenerator>> make_generator(std::string_view loader_name, std::string instance_name,
                                                        VersionInfo version_info, std::string loader_version) {
    std::unique_ptr<LoaderGenerator> generator;
    // Names are matched exactly and with case, so "NeoForge" is accepted here even though
    // forge_kind_name spells it "Neoforge".
    if (loader_name == "Vanilla") {
        if (!loader_version.empty()) {
            // A loader version given for vanilla only draws a warning and is then dropped; it is
            // not an error.
            logs::warn("launcher::app::new_instance_state", "Ignoring loader version for vanilla version");
        }
        generator = std::make_unique<vanilla::VanillaGenerator>(std::move(instance_name), std::move(version_info));
    } else if (loader_name == "Fabric") {
        generator = std::make_unique<fabric::FabricGenerator>(std::move(instance_name), std::move(version_info),
                                                              std::move(loader_version));
    } else if (loader_name == "Forge" || loader_name == "NeoForge") {
        const ForgeKind kind = loader_name == "Forge" ? ForgeKind::Forge : ForgeKind::Neoforge;
        // A Forge generator is given null_progress() and the kind chosen from the name.
        generator = std::make_unique<forge::ForgeGenerator>(std::move(instance_name), std::move(version_info),
                                                            std::move(loader_version), null_progress(), kind);
    } else {
        // Any other name fails before a generator is built.
        return fail(Error("Unknown loader"));
    }
    return generator;
}

}  // namespace shared::loader_generator
