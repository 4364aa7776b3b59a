/*
 * Builds the launcher's state once and then, every frame, draws the top bar and the main panel
 * from it, taking the finished results of background jobs on the window's thread. create copies
 * what it needs out of the config and the services before moving them into the state, since the
 * jobs it starts already read from them. show_main_panel keeps a fixed order. First the catalogue
 * result, which may start the selected instance's metadata fetch. Then the new-instance and
 * account results. Last come the metadata, synchronisation and Java results of the selected
 * instance, and after them the launch panel, so the panel sees what this frame took.
 */
#include "app/launcher_app.hpp"

#include <string>
#include <utility>

#include "app/config_dirs.hpp"
#include "app/progress_bar.hpp"
#include "auth/account_store.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"
#include "shared/paths.hpp"
#include "utils/app_dirs.hpp"

namespace launcher::app::launcher_app {

namespace {

using background_task::TakeOutcome;
using config::runtime_config::Config;
using shared::LangMessage;

template <typename T>
bool ready(const std::optional<background_task::BackgroundTask<T>>& task) {
    return task && task->has_result();
}

// Takes the task out of its field and yields its outcome; the task is dropped.
template <typename T>
std::optional<T> take(std::optional<background_task::BackgroundTask<T>>& field) {
    auto task = std::move(*field);
    field.reset();
    return task.take_result();
}

// The synchronisation status after a metadata result: synced only when the
// catalogue was fetched in this run, the metadata is loaded, and the entry is up to date.
void judge_sync_status(LauncherApp& app, const version::instance_storage::LocalInstance& entry) {
    const bool synced = app.manifest_state.status.kind == manifest_state::ManifestStatusKind::Fetched &&
                        app.metadata_state.status == metadata_state::MetadataStatus::Loaded &&
                        entry.status == version::instance_storage::InstanceStatus::UpToDate;
    app.instance_sync_state.status =
        synced ? instance_sync_state::InstanceSyncStatus::Synced : instance_sync_state::InstanceSyncStatus::NotSynced;
}

// The results that need the selected instance (and, for the later ones, its metadata).
void apply_selected_instance_results(LauncherApp& app, const version::instance_storage::LocalInstance& entry,
                                     const gui_context::GuiContextHandle& context) {
    const TakeOutcome metadata = metadata_state::apply_metadata_result(app.metadata_state);
    // Both Taken and Cancelled reach this point. A cancelled fetch still re-judges the status,
    // because the metadata status it leaves behind may no longer be Loaded.
    if (metadata != TakeOutcome::NotReady) {
        judge_sync_status(app, entry);
        if (auto selected = version::instance_storage::find_selected_instance(app.metadata_state.metadata, app.config)) {
            // A cancelled fetch brought nothing new to check Java for.
            if (metadata == TakeOutcome::Taken) {
                java_state::start_java_check(app.java_state, *app.runtime, selected, app.config, context);
            }
            // A memory setting is filled in only for an instance that has none yet, so a value the
            // user chose is never overwritten. The value is the metadata's recommended size, or an
            // empty text when there is none, passed through normalize_memory_size. The config is
            // changed here but not saved.
            if (!app.config.xmx.contains(selected->instance_name)) {
                std::string recommended;
                if (selected->extra_metadata && selected->extra_metadata->recommended_xmx) {
                    recommended = *selected->extra_metadata->recommended_xmx;
                }
                app.config.xmx[selected->instance_name] = instance_settings_state::normalize_memory_size(recommended);
            }
        }
    }

    // The instance is looked up again because the metadata may have changed above. Without a
    // selected instance in the metadata, the synchronisation and Java results stay in their tasks.
    const auto selected = version::instance_storage::find_selected_instance(app.metadata_state.metadata, app.config);
    if (!selected) return;
    // The synchronised instance is marked, not the one selected now.
    if (const auto synced =
            instance_sync_state::apply_sync_result(app.instance_sync_state, app.config.selected_instance_name)) {
        // The window's thread blocks until the instance is marked as downloaded in storage and
        // config.
        app.runtime->block_on(
            [&] { version::instance_storage::mark_version_downloaded(app.instance_storage, *synced, app.config); });
    }
    // A Java status left at Checking with no task running gets a fresh check, so the status cannot
    // stay Checking for good.
    if (!app.java_state.check_task && app.java_state.status == java_state::JavaStatus::Checking) {
        java_state::start_java_check(app.java_state, *app.runtime, selected, app.config, context);
    }
    java_state::take_java_check_result(app.java_state, selected, app.config);
    java_state::take_java_download_result(app.java_state, selected, app.config, app.settings_save);
}

// The language box of the top bar: its face shows the globe and the current
// language's name; each entry names its language in that language.
void language_selector(LauncherApp& app, ui::Ui& ui) {
    const std::string face = "🌐 " + shared::lang_text(LangMessage::LanguageName(), app.config.lang);
    // Starts at the current language, so a frame in which no entry is clicked changes and saves
    // nothing.
    shared::Language chosen = app.config.lang;
    if (ui.begin_combo("language", face, 0)) {
        for (const shared::Language language : {shared::Language::English, shared::Language::Russian}) {
            if (ui.selectable(shared::lang_text(LangMessage::LanguageName(), language), language == app.config.lang)) {
                chosen = language;
            }
        }
        ui.end_combo();
    }
    if (chosen != app.config.lang) {
        app.config.lang = chosen;
        settings_save::save_settings(app.config, app.settings_save);
    }
}

void settings_window(LauncherApp& app, ui::Ui& ui) {
    auto& open = app.settings_state.settings_open;
    if (!open) return;
    // The close button writes false through &open, and the next frame's early return then hides
    // the window.
    if (ui.begin_window("launcher_settings", shared::lang_text(LangMessage::Settings(), app.config.lang), &open)) {
        if (ui.check_box(shared::lang_text(LangMessage::HideLauncherAfterLaunch(), app.config.lang),
                         app.config.hide_launcher_after_launch)) {
            // This uses the settings window's own failure record, shown just below, and not the
            // top bar's.
            settings_save::save_settings(app.config, app.settings_state.settings_window_save);
        }
        settings_save::show_save_failure(app.settings_state.settings_window_save, ui, app.config.lang);
    }
    // end_window is paired with every begin_window, even one that answered false.
    ui.end_window();
}

}  // namespace

LauncherApp::~LauncherApp() {
    runtime.reset();
    // The account saves still queued are written now, while all that a seal uses is
    // there; left to the end of the process they would run during its static
    // destruction, after the secret service's state may be gone.
    auth::account_store::wait_for_background_saves();
}

std::unique_ptr<LauncherApp> LauncherApp::create(Config config, gui_context::GuiContextHandle context, bool launch,
                                                 services::Services services) {
    auto app = std::make_unique<LauncherApp>();
    app->runtime = std::make_unique<background_task::Runtime>();
    // Every fetch the instance screens start goes where the services say.
    const instance_endpoints::InstanceEndpoints endpoints = services.endpoints;
    app->auth_state = auth_state::make_auth_state(context, config, *app->runtime);
    // The source must be set before the fetch starts: start_manifest_fetch copies it into the job
    // when the job is made.
    app->manifest_state.source = {.data_server_url = endpoints.data_server_url, .ca_file = endpoints.ca_file};
    manifest_state::start_manifest_fetch(app->manifest_state, *app->runtime, context);
    app->java_state = java_state::make_java_state(context);
    app->instance_sync_state = instance_sync_state::make_instance_sync_state(context);
    app->instance_sync_state.options = endpoints.sync;
    app->launch_state = launch_state::make_launch_state(context, launch);
    app->new_instance_state.sources = {
        .game_versions_url = endpoints.game_versions_url, .loaders = endpoints.loaders, .ca_file = endpoints.ca_file};
    new_instance_state::start_catalogue_fetch(app->new_instance_state, *app->runtime, context);
    app->instance_storage =
        app->runtime->block_on([&] { return version::instance_storage::load_local_instances(config); });
    // `config` is still the parameter here. The move into the state must stay after every use
    // above, including the blocking read of the local instances.
    version::instance_storage::remove_deletion_leftovers(config);
    app->config = std::move(config);
    app->services = std::move(services);
    return app;
}

void show_top_bar(LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context) {
    ui.add_space(5);
    ui.begin_row(ui::RowDirection::LeftToRight, ui::RowAlign::Center);
    // Last frame's opening result is taken before the button is drawn, so its failure line is
    // current.
    folder_opening::take_opening_result(app.data_folder, "launcher::app::launcher_app");
    if (ui.button("📂", ui::ButtonOptions{.id = "data_folder"})) {
        if (auto data_dir = config_dirs::checked_data_dir_of(app.config)) {
            folder_opening::start_opening(app.data_folder, *app.runtime, app.services, std::move(*data_dir), context);
        } else {
            shared::logs::error("launcher::app::launcher_app", "Failed to open data folder:\n{}",
                                data_dir.error().detailed());
            // The failure line names the configured data folder, or an empty path when none is
            // configured.
            folder_opening::fail_opening(app.data_folder, app.config.data_dir
                                                              ? shared::paths::utf8_path(*app.config.data_dir)
                                                              : std::filesystem::path());
        }
    }
    // The button is greyed while the window is open, so the window cannot be opened twice.
    if (ui.button("⚙", ui::ButtonOptions{.enabled = !app.settings_state.settings_open, .id = "launcher_settings"})) {
        app.settings_state.settings_open = true;
    }
    language_selector(app, ui);
    settings_window(app, ui);
    instance_sync_state::sync_button(ui, *app.runtime, app.config, app.metadata_state, app.instance_sync_state,
                                     context);
    // A refresh checks the account again and replaces the running catalogue fetch. It also drops
    // the metadata cache, so the next catalogue result fetches the metadata anew.
    if (ui.button("🔄", ui::ButtonOptions{.id = "refresh"})) {
        auth_state::check_selected_account(app.auth_state, app.config, *app.runtime, context);
        manifest_state::start_manifest_fetch(app.manifest_state, *app.runtime, context);
        metadata_state::reset_metadata_cache(app.metadata_state);
    }
    ui.end_row();
    folder_opening::show_failure(app.data_folder, ui, app.config.lang);
    settings_save::show_save_failure(app.settings_save, ui, app.config.lang);
    new_instance_state::show_list_notice(ui, app.instance_storage, app.config.lang);
    ui.add_space(5);
}

void show_main_panel(LauncherApp& app, ui::Ui& ui, const gui_context::GuiContextHandle& context) {
    // Only a Taken result starts a metadata fetch, and only when the selected name has a local
    // entry. A Cancelled or NotReady result starts nothing.
    if (manifest_state::apply_manifest_result(app.manifest_state, app.instance_storage, app.config,
                                              app.settings_save) == TakeOutcome::Taken) {
        if (app.config.selected_instance_name) {
            if (auto entry = version::instance_storage::local_instance_status(app.instance_storage,
                                                                              *app.config.selected_instance_name)) {
                metadata_state::start_metadata_fetch(app.metadata_state, *app.runtime, app.config, entry->version_info,
                                                     context);
            }
        }
    }

    new_instance_state::apply_create_result(app.new_instance_state, app.instance_storage, app.config, *app.runtime);

    ui.begin_row(ui::RowDirection::LeftToRight, ui::RowAlign::Center);
    ui.begin_row(ui::RowDirection::RightToLeft, ui::RowAlign::Top);
    new_instance_state::show_new_instance_screen(app, ui, context);
    ui.end_row();
    ui.end_row();

    app.auth_state.accounts.take_in_read_again();
    auth_state::poll_auth_task(app.auth_state, *app.runtime, app.config);

    ui.begin_centered_column();
    instance_sync_state::show_sync_status(ui, *app.runtime, app.config, app.metadata_state, app.instance_sync_state,
                                          context);
    ui.end_centered_column();

    ui.begin_row(ui::RowDirection::LeftToRight, ui::RowAlign::Center);
    ui.begin_row(ui::RowDirection::RightToLeft, ui::RowAlign::Top);
    auth_state::show_auth_screen(ui, *app.runtime, app.config, app.auth_state, app.metadata_state, context,
                                 app.services.open_url);
    ui.end_row();
    ui.end_row();
    // Below the account row, on a row of its own with the panel's width: beside it the
    // line would have the few points the row leaves.
    settings_save::show_save_failure(app.auth_state.settings_save, ui, app.config.lang);
    auth_state::show_account_notice(ui, app.auth_state, app.config.lang);

    // Without a selected name that has a local entry, no metadata, synchronisation or Java result
    // is taken this frame.
    if (app.config.selected_instance_name) {
        if (auto entry = version::instance_storage::local_instance_status(app.instance_storage,
                                                                          *app.config.selected_instance_name)) {
            apply_selected_instance_results(app, *entry, context);
        }
    }

    ui.begin_centered_column();
    // The launch panel is drawn last, after every result above has been applied.
    launch_state::show_launch_panel(app, ui, context);
    ui.end_centered_column();
}

}  // namespace launcher::app::launcher_app
