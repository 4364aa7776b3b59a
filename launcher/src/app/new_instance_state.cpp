/*
 * Draws the instance row and its dialogs, and drives the background work they need. Three tasks
 * are used. One fetch fills the game-version, Forge and NeoForge catalogues together, a second
 * loads the Fabric loaders for the chosen game version, and a third creates the instance. Each
 * frame, show_new_instance_screen first takes any finished catalogue result, then draws the
 * folder, remove and add buttons, the new-instance and delete dialogs, the settings window and the
 * instance selector. The new-instance dialog advances step by step: catalogues, game version,
 * Fabric list, loader and version, then a name checked case-insensitively against local and
 * catalogue names. Changing the selection saves the settings, cancels any sync and starts a
 * metadata fetch for a local instance.
 */
#include "app/new_instance_state.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/config_dirs.hpp"
#include "app/instance_settings_state.hpp"
#include "app/launcher_app.hpp"
#include "platform/file_names.hpp"
#include "shared/http.hpp"
#include "shared/json/json.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"
#include "version/instance_storage.hpp"

namespace launcher::app::new_instance_state {

namespace forge = shared::loader_generator::forge;
namespace fabric = shared::loader_generator::fabric;
using shared::LangMessage;
using shared::Result;

namespace {

// Promotion kinds passed to the Forge promotion lookup; the label and default code try them in
// this order.
constexpr std::string_view recommended = "recommended";
constexpr std::string_view latest = "latest";
// The loader entry that needs no version list; it is always offered first and never gets a version
// row.
constexpr std::string_view vanilla = "Vanilla";

// An empty address fails before any client is made. Otherwise the catalogue is fetched with its
// own client, which uses the configured CA file, and the body is parsed as a VersionManifest; a
// parse error is wrapped into a shared::Error.
Result<VersionManifest> fetch_game_versions(const CatalogueSources& sources, std::stop_token stop) {
    if (sources.game_versions_url.empty()) return shared::fail(shared::Error("No game version catalogue address"));
    ALMAROQ_TRY(const std::shared_ptr<shared::http::Client> client,
                shared::http::Client::create(shared::http::ClientOptions{.ca_file = sources.ca_file}));
    shared::http::RequestOptions options;
    options.stop = std::move(stop);
    ALMAROQ_TRY(const shared::http::Response response, client->get(sources.game_versions_url, options));
    auto manifest = shared::json::parse<VersionManifest>(response.body);
    if (!manifest) return shared::fail(shared::Error(std::move(manifest).error()));
    return std::move(*manifest);
}

// The dialog's catalogues are read whatever the reply's status: only a body that
// is not the expected document fails them.
shared::loader_generator::FetchOptions catalogue_fetch_options(const CatalogueSources& sources, std::stop_token stop) {
    return {.ca_file = sources.ca_file, .stop = std::move(stop), .error_for_status = false};
}

// Stores a request's value where the fetch collects it; the job itself yields nothing.
template <typename T>
shared::ProgressJob<std::monostate> into(T& slot, std::move_only_function<Result<T>(std::stop_token)> request) {
    // The job holds a reference to slot, so slot must outlive the job's run. On success the value
    // is assigned into slot; on failure the error is returned and slot keeps its former value.
    return [&slot, request = std::move(request)](std::stop_token stop) mutable -> Result<std::monostate> {
        ALMAROQ_TRY(slot, request(std::move(stop)));
        return std::monostate{};
    };
}

// A loader request with an address the build or the caller left empty fails at once.
template <typename T>
std::move_only_function<Result<T>(std::stop_token)> loader_request(
    const CatalogueSources& sources, const std::string& base,
    Result<T> (*fetch)(std::string_view, const shared::loader_generator::FetchOptions&)) {
    // sources and base are captured by reference, so the returned function must not outlive them;
    // fetch_new_instance_lists runs it while the caller's sources are still alive.
    return [&sources, &base, fetch](std::stop_token stop) -> Result<T> {
        if (base.empty()) return shared::fail(shared::Error("No loader catalogue address"));
        return fetch(base, catalogue_fetch_options(sources, std::move(stop)));
    };
}

// Takes a finished catalogue task into its state. A task that ended without a result gives
// NotLoaded, a value gives the catalogue, a network error gives the offline state, and any other
// error is logged and gives the error state. It returns true whenever a finished task was taken,
// cancelled ones included.
template <typename T>
bool apply_result(std::optional<background_task::BackgroundTask<Result<T>>>& task, CatalogueState<T>& state) {
    if (!task || !task->has_result()) return false;
    auto taken = std::move(*task);
    task.reset();
    auto result = taken.take_result();
    if (!result) {
        state = CatalogueNotLoaded{};
    } else if (*result) {
        state = std::move(**result);
    } else if (shared::is_network_error(result->error())) {
        state = CatalogueErrorOffline{};
    } else {
        shared::logs::error(log_target, "Error getting metadata:\n{}", result->error().message());
        state = CatalogueError{};
    }
    return true;
}

std::string text(const LangMessage& message, shared::Language language) { return shared::lang_text(message, language); }

// The message (and "Retry") of a catalogue that is not loaded; true when Retry was
// clicked.
template <typename T>
bool catalogue_status(const CatalogueState<T>& state, bool running, shared::Language language, ui::Ui& ui,
                      std::string_view retry_id) {
    // NotLoaded shows the loading text only while a task runs; with no task it shows nothing and
    // no Retry, so nothing is fetched until something starts one.
    if (std::holds_alternative<CatalogueNotLoaded>(state)) {
        if (running) ui.label(text(LangMessage::LoadingMetadata(), language));
        return false;
    }
    if (std::holds_alternative<CatalogueErrorOffline>(state)) {
        ui.label(text(LangMessage::MetadataErrorOffline(), language));
        return ui.button(text(LangMessage::Retry(), language), ui::ButtonOptions{.id = retry_id});
    }
    if (std::holds_alternative<CatalogueError>(state)) {
        ui.label(text(LangMessage::MetadataFetchError(), language));
        return ui.button(text(LangMessage::Retry(), language), ui::ButtonOptions{.id = retry_id});
    }
    // A loaded catalogue needs no status line.
    return false;
}

// A labelled drop-down of texts; the chosen one when the player picked one.
std::optional<std::string> choice_row(ui::Ui& ui, std::string_view label, std::string_view id, std::string_view face,
                                      const std::vector<std::string>& lines,
                                      const std::vector<std::string>* shown = nullptr) {
    // When shown is given it is read index for index alongside lines, so it must be at least as
    // long. The highlight and the returned value use the underlying line, not its label: picking
    // "1.2.3 (latest)" returns "1.2.3".
    std::optional<std::string> chosen;
    ui.begin_row();
    ui.label(label);
    // The rest of the row, so that an empty or short face still makes a box to aim at.
    if (ui.begin_combo(id, face, -1)) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = shown != nullptr ? (*shown)[i] : lines[i];
            if (ui.selectable(line, lines[i] == face)) chosen = lines[i];
        }
        ui.end_combo();
    }
    ui.end_row();
    return chosen;
}

// The names the instance row works with, computed afresh every frame.
struct FrameNames {
    std::set<std::string> local;
    std::vector<std::string> catalogue_only;
    std::vector<std::string> sorted_local;
    std::set<std::string> known;
};

FrameNames frame_names(const version::instance_storage::InstanceStorage& storage) {
    FrameNames names;
    for (const auto& instance : storage.local_instances) names.local.insert(instance.version_info.display_name());
    // Catalogue names with no local instance, in catalogue order.
    names.catalogue_only = remote_only_instance_names(storage.remote_instances, names.local);
    // std::set orders texts by their bytes, a prefix first.
    names.sorted_local.assign(names.local.begin(), names.local.end());
    // known is the union that a new instance's name is checked against.
    names.known = names.local;
    names.known.insert(names.catalogue_only.begin(), names.catalogue_only.end());
    return names;
}

// While a creation runs, the row shows its progress and a Cancel button instead of Create, and
// returns early. Otherwise clicking Create starts a creation built from the dialog's choices at
// that moment. The error line reflects the last finished attempt.
void create_button(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context,
                   const NewInstanceCatalogues& catalogues) {
    NewInstanceState& state = app.new_instance_state;
    const shared::Language language = app.config.lang;
    ui.begin_row();
    if (state.create_task) {
        ui.label(text(LangMessage::CreatingInstance(), language));
        // Dropping the task cancels it; no outcome of it will be taken.
        if (ui.button(text(LangMessage::Cancel(), language), ui::ButtonOptions{.id = "create_cancel"})) {
            state.create_task.reset();
        }
        ui.end_row();
        return;
    }
    if (ui.button(text(LangMessage::CreateInstance(), language), ui::ButtonOptions{.id = "create_instance"})) {
        // The request is a snapshot: edits made to the dialog after the click do not reach the
        // running creation.
        NewInstanceRequest request{
            .mojang_versions = catalogues.version_manifest.versions,
            .game_version = state.game_version,
            .loader = state.loader,
            .loader_version = state.loader_version,
            .instance_name = state.instance_name,
        };
        // Only reached with no creation running, since the branch above returns early. The sources
        // and folder settings are copied into the task.
        state.create_task.emplace(
            *app.runtime,
            [request = std::move(request), folders = config_dirs::FolderSettings(app.config),
             sources = state.sources](std::stop_token stop) mutable -> Result<VersionInfo> {
                // A data folder that cannot be made is the failure of this creation.
                ALMAROQ_TRY(request.base_dir, config_dirs::checked_data_dir_of(folders));
                return generate_new_instance(std::move(request), sources, stop);
            },
            background_task::repaint_callback(context));
    }
    ui.end_row();
    // NoConnection and Failed are set by apply_create_result; NoError shows nothing.
    if (state.create_error == CreateError::NoConnection) {
        ui.label(text(LangMessage::InstanceGenerateErrorOffline(), language));
    } else if (state.create_error == CreateError::Failed) {
        ui.label(text(LangMessage::InstanceGenerateError(), language));
    }
}

// Labels are built index for index with versions so that choice_row can show them in place of the
// versions.
void loader_version_row(NewInstanceState& state, ui::Ui& ui, shared::Language language,
                        const NewInstanceCatalogues& catalogues, const std::vector<std::string>& versions) {
    std::vector<std::string> labels;
    labels.reserve(versions.size());
    for (const std::string& version : versions) {
        labels.push_back(loader_version_label(catalogues, state.loader, state.game_version, version));
    }
    // An empty choice is refilled with the default on every draw, so clearing it on a loader or
    // game-version change selects the default on the next frame. With no versions and no promotion
    // it stays empty and is recomputed each frame.
    if (state.loader_version.empty()) {
        state.loader_version = default_loader_version(catalogues, state.loader, state.game_version, versions);
    }
    if (auto chosen = choice_row(ui, text(LangMessage::LoaderVersion(), language), "loader_version",
                                 state.loader_version, versions, &labels)) {
        state.loader_version = std::move(*chosen);
    }
}

// Each step returns early until the one before it is satisfied: the game-version catalogues must
// be loaded, then the Fabric list for the chosen game version. This holds whichever loader is
// wanted, and only after the Fabric list come the loader rows and the create button.
void new_instance_dialog(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context,
                         const FrameNames& names) {
    NewInstanceState& state = app.new_instance_state;
    const shared::Language language = app.config.lang;

    ui.begin_row();
    ui.label(text(LangMessage::NewInstanceName(), language));
    ui.text_field("new_instance_name", state.instance_name);
    ui.end_row();

    // Retry starts a fresh catalogue fetch, replacing any running one.
    if (catalogue_status(state.catalogues, state.catalogue_task.has_value(), language, ui, "catalogue_retry")) {
        start_catalogue_fetch(state, *app.runtime, context);
    }
    const auto* catalogues = std::get_if<NewInstanceCatalogues>(&state.catalogues);
    if (catalogues == nullptr) return;

    // Only a choice that differs from the current game version counts. It restarts the Fabric
    // fetch for that version, empties the Fabric state and resets the loader to Vanilla with no
    // version, because every loader's list depends on the game version.
    if (auto chosen = choice_row(ui, text(LangMessage::GameVersion(), language), "game_version", state.game_version,
                                 game_versions(*catalogues));
        chosen && *chosen != state.game_version) {
        state.game_version = std::move(*chosen);
        start_fabric_fetch(state, *app.runtime, state.game_version, context);
        // Set after the fetch starts; the start does not touch fabric_loaders, so the dialog shows
        // the loading text until the new result is taken.
        state.fabric_loaders = CatalogueNotLoaded{};
        state.loader = vanilla;
        state.loader_version.clear();
    }

    if (catalogue_status(state.fabric_loaders, state.fabric_task.has_value(), language, ui, "fabric_retry")) {
        start_fabric_fetch(state, *app.runtime, state.game_version, context);
    }
    const auto* fabric_loaders = std::get_if<FabricLoaders>(&state.fabric_loaders);
    if (fabric_loaders == nullptr) return;

    // The loader names here must match what the rest of the file compares against ("Forge",
    // "NeoForge").
    const std::vector<std::pair<std::string, std::vector<std::string>>> loader_versions{
        {"Fabric", fabric_versions_of(*fabric_loaders)},
        {"Forge", forge_versions_of(*catalogues, state.game_version)},
        {"NeoForge", neoforge_versions_of(*catalogues, state.game_version)},
    };
    std::vector<std::string> loaders{std::string(vanilla)};
    for (const auto& [loader, versions] : loader_versions) {
        // A loader with no builds for this game version is not offered: for a game version with no
        // Forge entry, the list is Vanilla, then Fabric and NeoForge if they have builds.
        if (!versions.empty()) loaders.push_back(loader);
    }
    if (auto chosen = choice_row(ui, text(LangMessage::Loader(), language), "loader", state.loader, loaders);
        chosen && *chosen != state.loader) {
        state.loader = std::move(*chosen);
        state.loader_version.clear();
    }
    // Vanilla is never found here, so it gets no version row.
    const auto listed = std::ranges::find_if(loader_versions, [&](const auto& entry) { return entry.first == state.loader; });
    if (listed != loader_versions.end()) loader_version_row(state, ui, language, *catalogues, listed->second);

    // The checks run in this order: an empty name shows nothing, a non-Vanilla loader absent from
    // the list shows nothing, and an unusable name shows nothing either. Only a name already used
    // gets a message.
    const NameProblem problem = new_instance_name_problem(state.instance_name, names.known);
    if (problem == NameProblem::Empty) return;
    if (state.loader != vanilla && listed == loader_versions.end()) return;
    if (problem == NameProblem::NotUsable) return;
    if (problem == NameProblem::AlreadyUsed) {
        ui.label(text(LangMessage::InstanceNameExists(), language));
        return;
    }
    create_button(app, ui, context, *catalogues);
    // Tested against the loader currently chosen, not the one in the running request.
    if (state.create_task && (state.loader == "Forge" || state.loader == "NeoForge")) {
        ui.label(text(LangMessage::LongTimeWarning(), language));
    }
}

// The closed face of the instance selector: the selected name with the catalogue's
// status, or the prompt.
std::pair<std::string, std::optional<ui::Color>> selector_face(const launcher_app::LauncherApp& app, bool dark) {
    const shared::Language language = app.config.lang;
    // No selection shows the prompt in the prompt's colours.
    if (!app.config.selected_instance_name) {
        return {text(LangMessage::SelectInstance(), language),
                ui::ColorPair{ui::argb(0xFFFFFFE0), ui::argb(0xFF808000)}.pick(dark)};
    }
    const std::string& name = *app.config.selected_instance_name;
    // For example, a selection "pack" while fetching reads as "pack (" followed by the
    // FetchingRemote text and ")".
    const auto with = [&](const LangMessage& message) { return name + " (" + text(message, language) + ")"; };
    switch (app.manifest_state.status.kind) {
        case manifest_state::ManifestStatusKind::Fetching:
            return {with(LangMessage::FetchingRemote()),
                    ui::ColorPair{ui::argb(0xFFADD8E6), ui::argb(0xFF008080)}.pick(dark)};
        case manifest_state::ManifestStatusKind::NoConnection:
            return {with(LangMessage::Offline()), ui::ColorPair{ui::argb(0xFFFFFF00), ui::argb(0xFF808000)}.pick(dark)};
        case manifest_state::ManifestStatusKind::Error:
            return {with(LangMessage::ErrorFetchingRemote()),
                    ui::ColorPair{ui::argb(0xFFFF0000), ui::argb(0xFF800000)}.pick(dark)};
        case manifest_state::ManifestStatusKind::Fetched:
            break;
    }
    // A fetched catalogue shows the bare name, with no colour override.
    return {name, std::nullopt};
}

std::optional<std::string> instance_selector(const launcher_app::LauncherApp& app, ui::Ui& ui,
                                             const FrameNames& names) {
    // Starts from the current selection and returns it unchanged unless a name is clicked, so the
    // caller detects a change by comparing. The selector offers no way back to no selection.
    std::optional<std::string> working = app.config.selected_instance_name;
    const auto [face, color] = selector_face(app, ui.dark_mode());
    if (ui.begin_colored_combo("instance_selector", face, color, ui.available_width())) {
        for (const std::string& name : names.sorted_local) {
            if (ui.selectable(name, working == name)) working = name;
        }
        // Catalogue-only names are shown in italic after the sorted local ones.
        for (const std::string& name : names.catalogue_only) {
            if (ui.styled_selectable(name, working == name, ui::TextStyle::Italic)) working = name;
        }
        if (names.sorted_local.empty() && names.catalogue_only.empty()) {
            ui.label(text(LangMessage::NoInstances(), app.config.lang));
        }
        ui.end_combo();
    }
    return working;
}

void instance_settings_window(launcher_app::LauncherApp& app, ui::Ui& ui) {
    auto& settings = app.settings_state;
    // Looked up from the metadata cache and the config, so the settings button stays disabled
    // until the selected instance's metadata has been cached.
    const auto selected = version::instance_storage::find_selected_instance(app.metadata_state.metadata, app.config);
    // The button is enabled only when selected is non-null, which makes the dereference in the
    // call below reach only a found instance.
    if (ui.button("\xE2\x9A\x99",
                  ui::ButtonOptions{.enabled = selected != nullptr && !settings.is_open, .id = "open_instance_settings"})) {
        instance_settings_state::open_instance_settings(settings, selected->instance_name, app.config);
    }
    // Runs every frame, with the current selection or none.
    instance_settings_state::close_unless_selected(
        settings, selected ? std::optional<std::string>(selected->instance_name) : std::nullopt);
    if (!settings.is_open) return;
    if (ui.begin_window("instance_settings", text(LangMessage::InstanceSettings(), app.config.lang), &settings.is_open)) {
        instance_settings_state::instance_settings_ui(settings, ui, app.config.lang, *app.runtime, selected, app.config,
                                                      app.services.choose_file);
    }
    // end_window follows begin_window whatever it returned, as for the other windows in this file.
    ui.end_window();
}

}  // namespace


// The four catalogues are fetched as separate jobs, each writing into its own field of lists. Any
// job's error fails the whole result, so a value is returned only when all four were filled. The
// jobs refer to lists and sources, which both live until run_with_progress has returned.
Result<NewInstanceCatalogues> fetch_new_instance_lists(const CatalogueSources& sources, std::stop_token stop) {
    NewInstanceCatalogues lists;
    std::vector<shared::ProgressJob<std::monostate>> jobs;
    jobs.push_back(into<VersionManifest>(lists.version_manifest, [&sources](std::stop_token token) {
        return fetch_game_versions(sources, std::move(token));
    }));
    // Forge versions and promotions come from the same base address; NeoForge has its own.
    jobs.push_back(into<ForgeVersionMap>(lists.forge_versions,
                                         loader_request(sources, sources.loaders.forge_files, &forge::fetch_forge_versions)));
    jobs.push_back(into<ForgePromotions>(
        lists.forge_promotions, loader_request(sources, sources.loaders.forge_files, &forge::fetch_forge_promotions)));
    jobs.push_back(into<std::vector<std::string>>(
        lists.neoforge_versions,
        loader_request(sources, sources.loaders.neoforge_maven, &forge::fetch_neoforge_versions)));
    const std::size_t count = jobs.size();
    ALMAROQ_TRY_STATUS(shared::run_with_progress(std::move(jobs), count, shared::null_progress(), std::move(stop)));
    return lists;
}

Result<FabricLoaders> fetch_fabric_loaders_task(const CatalogueSources& sources, std::string game_version,
                                                std::stop_token stop) {
    // An empty address fails at once, as for the other loader catalogues.
    if (sources.loaders.fabric_meta.empty()) return shared::fail(shared::Error("No loader catalogue address"));
    return fabric::fetch_fabric_versions(sources.loaders.fabric_meta, game_version,
                                         catalogue_fetch_options(sources, std::move(stop)));
}

void start_catalogue_fetch(NewInstanceState& state, background_task::Runtime& runtime,
                           const gui_context::GuiContextHandle& context) {
    // Replaces any running catalogue fetch. The sources are copied so the task reads nothing from
    // state.
    state.catalogue_task.emplace(
        runtime, [sources = state.sources](std::stop_token stop) { return fetch_new_instance_lists(sources, stop); },
        background_task::repaint_callback(context));
}

void start_fabric_fetch(NewInstanceState& state, background_task::Runtime& runtime, std::string game_version,
                        const gui_context::GuiContextHandle& context) {
    // Replaces any running Fabric fetch, so a result for an older game version is never taken.
    state.fabric_task.emplace(
        runtime,
        [sources = state.sources, game_version = std::move(game_version)](std::stop_token stop) {
            return fetch_fabric_loaders_task(sources, game_version, stop);
        },
        background_task::repaint_callback(context));
}

bool apply_catalogue_result(std::optional<background_task::BackgroundTask<Result<NewInstanceCatalogues>>>& task,
                            CatalogueState<NewInstanceCatalogues>& state) {
    return apply_result(task, state);
}

bool apply_catalogue_result(std::optional<background_task::BackgroundTask<Result<FabricLoaders>>>& task,
                            CatalogueState<FabricLoaders>& state) {
    return apply_result(task, state);
}

bool apply_create_result(NewInstanceState& state, version::instance_storage::InstanceStorage& storage,
                         const config::runtime_config::Config& config, background_task::Runtime& runtime) {
    // Returns false while no creation has finished.
    if (!state.create_task || !state.create_task->has_result()) return false;
    auto task = std::move(*state.create_task);
    state.create_task.reset();
    auto result = task.take_result();
    // A creation that ended without a result leaves the dialog open with no error shown.
    if (!result) {
        state.create_error = CreateError::NoError;
    } else if (!*result) {
        shared::logs::error(log_target, "Error creating instance:\n{}", result->error().detailed());
        // Detailed causes go to the log, while the dialog only tells a connection failure from any
        // other.
        state.create_error = shared::is_network_error(result->error()) ? CreateError::NoConnection : CreateError::Failed;
    } else {
        state.new_dialog_open = false;
        state.create_error = CreateError::NoError;
        // On success the dialog closes, and the new instance is added through runtime.block_on,
        // which holds this frame until the storage has taken it.
        runtime.block_on(
            [&] { version::instance_storage::add_local_instance(storage, std::move(**result), config); });
    }
    return true;
}

std::vector<std::string> game_versions(const NewInstanceCatalogues& catalogues) {
    std::vector<std::string> names;
    names.reserve(catalogues.version_manifest.versions.size());
    // Display names in catalogue order, which is the order the game-version drop-down shows.
    for (const VersionInfo& info : catalogues.version_manifest.versions) names.push_back(info.display_name());
    return names;
}

std::vector<std::string> forge_versions_of(const NewInstanceCatalogues& catalogues, std::string_view game_version) {
    const auto listed = catalogues.forge_versions.find(std::string(game_version));
    // A game version with no Forge entry yields an empty list, and then Forge is not offered.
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
    // Without a catalogue there are no catalogue-only names. A name listed twice in the catalogue
    // is listed twice here.
    if (!catalogue) return names;
    for (const VersionInfo& info : *catalogue) {
        if (!local_names.contains(info.display_name())) names.push_back(info.display_name());
    }
    return names;
}

NameProblem new_instance_name_problem(std::string_view name, const std::set<std::string>& known_names) {
    // The checks run in this order: empty, not a plain name, then a clash with any known name.
    if (name.empty()) return NameProblem::Empty;
    // The name becomes the instance's folder and its extra-metadata file.
    if (!shared::paths::is_plain_name(name)) return NameProblem::NotUsable;
    // A file system that ignores case (Windows') would give "pack" the folder and
    // the files of "Pack".
    const auto same = [name](const std::string& known) { return platform::same_file_name(name, known); };
    // The comparison goes through platform::same_file_name against every local and catalogue-only
    // name.
    if (std::ranges::any_of(known_names, same)) {
        return NameProblem::AlreadyUsed;
    }
    return NameProblem::None;
}

std::string loader_version_label(const NewInstanceCatalogues& catalogues, std::string_view loader,
                                 std::string_view game_version, std::string_view version) {
    std::string label(version);
    // Only Forge versions carry a promotion suffix; other loaders' labels are the bare version.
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
        // Recommended is tried before latest, and an empty promoted string is skipped. A promoted
        // version is returned even when it is not among versions.
        for (const std::string_view kind : {recommended, latest}) {
            auto promoted = forge::promoted_forge_version(catalogues.forge_promotions.promos, game_version, kind);
            if (promoted && !promoted->empty()) return std::move(*promoted);
        }
    }
    // Without a promotion, the first listed version is the default, or an empty string when the
    // list is empty.
    return versions.empty() ? std::string() : versions.front();
}

Result<VersionInfo> generate_new_instance(shared::generate::NewInstanceRequest request,
                                          const CatalogueSources& sources, std::stop_token stop) {
    // The creation uses the same loader addresses and CA file as the catalogues, and stops with
    // the task.
    shared::loader_generator::GenerateOptions options;
    options.endpoints = sources.loaders;
    options.ca_file = sources.ca_file;
    options.stop = std::move(stop);
    return shared::generate::generate_new_instance(std::move(request), options);
}


void show_new_instance_screen(launcher_app::LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context) {
    NewInstanceState& state = app.new_instance_state;
    const shared::Language language = app.config.lang;
    // Computed before anything else this frame, so a deletion made below still shows the deleted
    // name in this frame's selector.
    const FrameNames names = frame_names(app.instance_storage);

    // Finished results are taken before drawing, so this frame shows them.
    apply_catalogue_result(state.catalogue_task, state.catalogues);
    // Any finished Fabric task, whether loaded, failed or cancelled, puts the loader back to
    // Vanilla.
    if (apply_catalogue_result(state.fabric_task, state.fabric_loaders)) state.loader = vanilla;

    if (const auto& selected = app.config.selected_instance_name) {
        // The button is drawn whenever a selection exists. A click acts only when the name is
        // plain and an opener service is present.
        if (ui.button("\xF0\x9F\x93\x82", ui::ButtonOptions{.id = "instance_folder"}) && shared::paths::is_plain_name(*selected) && app.services.open_folder) {
            // Asked off the window's thread, which never waits for the system's opener; a
            // failure to open is not reported on the screen. A folder that cannot be made
            // is logged and leaves the launcher running.
            auto data_dir = config_dirs::checked_data_dir_of(app.config);
            // The data folder and the instance folder are resolved here on the window's thread; a
            // failure of either is logged below.
            auto folder = data_dir ? shared::paths::checked::instance_dir(std::move(*data_dir), *selected)
                                   : shared::Result<std::filesystem::path>(std::unexpected(data_dir.error()));
            if (folder) {
                // The opener and the folder are copied into the spawned job, and its result is
                // discarded.
                app.runtime->spawn([open = app.services.open_folder, folder = std::move(*folder)](std::stop_token) {
                    (void)open(folder);
                });
            } else {
                shared::logs::error(log_target, "Could not open the folder of {}:\n{}", *selected,
                                    folder.error().detailed());
            }
        }
    }
    if (ui.button("-", ui::ButtonOptions{.id = "instance_remove"})) state.delete_dialog_open = true;
    if (ui.button("+", ui::ButtonOptions{.id = "instance_add"})) state.new_dialog_open = true;

    if (state.new_dialog_open) {
        if (ui.begin_window("new_instance", text(LangMessage::NewInstance(), language), &state.new_dialog_open)) {
            new_instance_dialog(app, ui, context, names);
        }
        ui.end_window();
    }

    // A default outcome, so nothing is deleted in a frame where the dialog is closed or not drawn.
    DeleteDialogOutcome deletion;
    if (state.delete_dialog_open) {
        if (ui.begin_window("delete_instance", text(LangMessage::DeleteInstance(), language),
                            &state.delete_dialog_open)) {
            deletion = delete_instance_dialog(state, names.sorted_local, language, ui, app.config);
        }
        ui.end_window();
        if (deletion.close) state.delete_dialog_open = false;
    }
    // Deletion runs after the window is ended, outside the dialog's drawing.
    if (deletion.delete_name) delete_instance(app, *deletion.delete_name);

    instance_settings_window(app, ui);

    const std::optional<std::string> working = instance_selector(app, ui, names);
    // The delete dialog clears the selection itself, so a deletion does not trigger the save and
    // fetch below.
    if (working == app.config.selected_instance_name) return;
    app.config.selected_instance_name = working;
    settings_save::save_settings(app.config, app.settings_save);
    // Any running sync is cancelled, since it belongs to the previous selection.
    if (app.instance_sync_state.task) app.instance_sync_state.task->cancel();
    if (working) {
        // Only a local instance starts a metadata fetch; choosing a catalogue-only name starts
        // none.
        if (const auto entry = version::instance_storage::local_instance_status(app.instance_storage, *working)) {
            metadata_state::start_metadata_fetch(app.metadata_state, *app.runtime, app.config, entry->version_info,
                                                 context);
        }
    }
}

DeleteDialogOutcome delete_instance_dialog(NewInstanceState& state, const std::vector<std::string>& sorted_local_names,
                                           shared::Language language, ui::Ui& ui,
                                           config::runtime_config::Config& config) {
    DeleteDialogOutcome outcome;
    ui.label(text(LangMessage::SelectInstanceToDelete(), language));
    // With nothing chosen, the face shows the NotSelected text.
    const std::string face =
        state.delete_selection.empty() ? text(LangMessage::NotSelected(), language) : state.delete_selection;
    if (ui.begin_combo("delete_selection", face, -1)) {
        for (const std::string& name : sorted_local_names) {
            if (ui.selectable(name, name == state.delete_selection)) state.delete_selection = name;
        }
        ui.end_combo();
    }
    ui.check_box(text(LangMessage::ConfirmDelete(), language), state.delete_confirmed);
    ui.begin_row();
    // Delete is enabled only with a chosen name and the confirmation box ticked.
    const bool ready = !state.delete_selection.empty() && state.delete_confirmed;
    if (ui.button(text(LangMessage::Delete(), language), ui::ButtonOptions{.enabled = ready, .id = "delete_chosen_instance"})) {
        // The name is handed out and the selection emptied in one step; the confirmation is
        // unticked so the next deletion asks again. The selection is cleared in config before
        // delete_instance saves the settings.
        outcome.delete_name = std::exchange(state.delete_selection, {});
        state.delete_confirmed = false;
        outcome.close = true;
        config.selected_instance_name.reset();
    }
    ui.end_row();
    return outcome;
}

void delete_instance(launcher_app::LauncherApp& app, const std::string& name) {
    // The login profile is removed and the settings saved first.
    app.config.auth_profiles.erase(name);
    settings_save::save_settings(app.config, app.settings_save);
    // Neither its synchronisation nor its metadata may reach an instance that takes
    // the name later.
    instance_sync_state::forget_instance_sync(app.instance_sync_state, name);
    // The per-name records are cleared before the files are removed, so none of them is left for a
    // later instance of the same name.
    metadata_state::forget_instance_metadata(app.metadata_state, name);
    auth_state::forget_instance_login(app.auth_state, name);
    // Removal runs through runtime.block_on, holding this frame until it finishes.
    app.runtime->block_on(
        [&] { version::instance_storage::delete_local_instance(app.instance_storage, app.config, name); });
    // Both statuses are reset because the selection was cleared by the delete dialog.
    app.instance_sync_state.status = instance_sync_state::InstanceSyncStatus::NotSynced;
    app.metadata_state.status = metadata_state::MetadataStatus::NotLoaded;
}

void show_list_notice(ui::Ui& ui, const version::instance_storage::InstanceStorage& storage,
                      shared::Language language) {
    using Kind = shared::json::FileNotice::Kind;
    // No notice, or a not_saved notice, shows nothing here.
    if (!storage.notice || storage.notice->kind == Kind::not_saved) return;
    // Not one of the table's messages: only this line says it, so it keeps its two texts here.
    const bool russian = language == shared::Language::Russian;
    const std::string_view pattern =
        storage.notice->kind == Kind::moved_aside
            ? (russian ? "Список версий не читается; он перемещён в {}"
                       : "The instance list could not be read; it was moved to {}")
            : (russian ? "Список версий не читается, поэтому его версии не показаны; файл сохранён: {}"
                       : "The instance list could not be read, so its instances are not shown; the file is kept: {}");
    // fmt::runtime is needed because the pattern is picked at run time; the notice's detail fills
    // its single placeholder.
    ui.wrapped_label(fmt::format(fmt::runtime(pattern), storage.notice->detail), ui::rgb(255, 0, 0));
}

}  // namespace launcher::app::new_instance_state
