#include "app/new_instance_state.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "shared/http.hpp"
#include "shared/json/json.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"

namespace launcher::app::new_instance_state {

namespace forge = shared::loader_generator::forge;
namespace fabric = shared::loader_generator::fabric;
using shared::Result;

namespace {

constexpr std::string_view recommended = "recommended";
constexpr std::string_view latest = "latest";

Result<VersionManifest> fetch_game_versions(const CatalogueSources& sources, std::stop_token stop) {
    ALMAROQ_TRY(const std::shared_ptr<shared::http::Client> client,
                shared::http::Client::create(shared::http::ClientOptions{.ca_file = sources.ca_file}));
    shared::http::RequestOptions options;
    options.stop = std::move(stop);
    ALMAROQ_TRY(const shared::http::Response response, client->get(sources.game_versions_url, options));
    auto manifest = shared::json::parse<VersionManifest>(response.body);
    if (!manifest) return shared::fail(shared::Error(std::move(manifest).error()));
    return std::move(*manifest);
}

// Stores a request's value where the fetch collects it; the job itself yields nothing.
template <typename T>
shared::ProgressJob<std::monostate> into(T& slot, std::move_only_function<Result<T>(std::stop_token)> request) {
    return [&slot, request = std::move(request)](std::stop_token stop) mutable -> Result<std::monostate> {
        ALMAROQ_TRY(slot, request(std::move(stop)));
        return std::monostate{};
    };
}

shared::loader_generator::FetchOptions fetch_options(const CatalogueSources& sources, std::stop_token stop) {
    return shared::loader_generator::FetchOptions{.ca_file = sources.ca_file, .stop = std::move(stop)};
}

}  // namespace

std::string_view default_game_versions_url() noexcept { return ALMAROQ_VERSION_MANIFEST_URL; }

Result<NewInstanceCatalogues> fetch_new_instance_lists(const CatalogueSources& sources, std::stop_token stop) {
    NewInstanceCatalogues lists;
    std::vector<shared::ProgressJob<std::monostate>> jobs;
    jobs.push_back(into<VersionManifest>(lists.version_manifest, [&sources](std::stop_token token) {
        return fetch_game_versions(sources, std::move(token));
    }));
    jobs.push_back(into<ForgeVersionMap>(lists.forge_versions, [&sources](std::stop_token token) {
        return forge::fetch_forge_versions(sources.loaders.forge_files, fetch_options(sources, std::move(token)));
    }));
    jobs.push_back(into<ForgePromotions>(lists.forge_promotions, [&sources](std::stop_token token) {
        return forge::fetch_forge_promotions(sources.loaders.forge_files, fetch_options(sources, std::move(token)));
    }));
    jobs.push_back(into<std::vector<std::string>>(lists.neoforge_versions, [&sources](std::stop_token token) {
        return forge::fetch_neoforge_versions(sources.loaders.neoforge_maven, fetch_options(sources, std::move(token)));
    }));
    const std::size_t count = jobs.size();
    ALMAROQ_TRY_STATUS(shared::run_with_progress(std::move(jobs), count, shared::null_progress(), std::move(stop)));
    return lists;
}

Result<FabricLoaders> fetch_fabric_loaders_task(const CatalogueSources& sources, std::string game_version,
                                                std::stop_token stop) {
    return fabric::fetch_fabric_versions(sources.loaders.fabric_meta, game_version,
                                         fetch_options(sources, std::move(stop)));
}

std::vector<std::string> game_versions(const NewInstanceCatalogues& catalogues) {
    std::vector<std::string> names;
    names.reserve(catalogues.version_manifest.versions.size());
    for (const VersionInfo& info : catalogues.version_manifest.versions) names.push_back(info.display_name());
    return names;
}

std::vector<std::string> forge_versions_of(const NewInstanceCatalogues& catalogues, std::string_view game_version) {
    const auto listed = catalogues.forge_versions.find(std::string(game_version));
    if (listed == catalogues.forge_versions.end()) return {};
    return forge::forge_versions_for_minecraft(listed->second, game_version);
}

std::vector<std::string> neoforge_versions_of(const NewInstanceCatalogues& catalogues, std::string_view game_version) {
    return forge::neoforge_versions_for_minecraft(catalogues.neoforge_versions, game_version);
}

std::vector<std::string> fabric_versions_of(const FabricLoaders& loaders) {
    std::vector<std::string> versions;
    versions.reserve(loaders.size());
    for (const FabricVersionMeta& meta : loaders) versions.push_back(meta.loader.version);
    return versions;
}

std::vector<std::string> remote_only_instance_names(const std::optional<std::vector<VersionInfo>>& catalogue,
                                                    const std::set<std::string>& local_names) {
    std::vector<std::string> names;
    if (!catalogue) return names;
    for (const VersionInfo& info : *catalogue) {
        if (!local_names.contains(info.display_name())) names.push_back(info.display_name());
    }
    return names;
}

NameProblem new_instance_name_problem(std::string_view name, const std::set<std::string>& known_names) {
    if (name.empty()) return NameProblem::Empty;
    // The name becomes the instance's folder and its extra-metadata file.
    if (!shared::paths::is_plain_name(name)) return NameProblem::NotUsable;
    if (known_names.contains(std::string(name))) return NameProblem::AlreadyUsed;
    return NameProblem::None;
}

std::string loader_version_label(const NewInstanceCatalogues& catalogues, std::string_view loader,
                                 std::string_view game_version, std::string_view version) {
    std::string label(version);
    if (loader != "Forge") return label;
    // "latest" comes second, so a version promoted both ways ends up labelled with it.
    for (const std::string_view kind : {recommended, latest}) {
        const auto promoted = forge::promoted_forge_version(catalogues.forge_promotions.promos, game_version, kind);
        if (promoted && *promoted == version) label = std::string(version) + " (" + std::string(kind) + ")";
    }
    return label;
}

std::string default_loader_version(const NewInstanceCatalogues& catalogues, std::string_view loader,
                                   std::string_view game_version, const std::vector<std::string>& versions) {
    if (loader == "Forge") {
        for (const std::string_view kind : {recommended, latest}) {
            auto promoted = forge::promoted_forge_version(catalogues.forge_promotions.promos, game_version, kind);
            if (promoted && !promoted->empty()) return std::move(*promoted);
        }
    }
    return versions.empty() ? std::string() : versions.front();
}

Result<VersionInfo> generate_new_instance(shared::generate::NewInstanceRequest request,
                                          const CatalogueSources& sources, std::stop_token stop) {
    shared::loader_generator::GenerateOptions options;
    options.endpoints = sources.loaders;
    options.ca_file = sources.ca_file;
    options.stop = std::move(stop);
    return shared::generate::generate_new_instance(std::move(request), options);
}

}  // namespace launcher::app::new_instance_state
