#include "app/settings_save.hpp"

#include <string_view>

#include "shared/logs.hpp"

namespace launcher::app::settings_save {

namespace {

constexpr std::string_view log_target = "launcher::config::runtime_config";

}  // namespace

void take_save_outcome(const shared::Status& saved, SaveFailure& failure) {
    failure.failed = !saved;
    if (!saved) shared::logs::error(log_target, "Failed to save settings:\n{}", saved.error().detailed());
}

void save_settings(const config::runtime_config::Config& config, SaveFailure& failure) {
    take_save_outcome(config::runtime_config::save_config(config), failure);
}

void save_settings(const config::runtime_config::Config& config) {
    SaveFailure unshown;
    save_settings(config, unshown);
}

void show_save_failure(const SaveFailure& failure, ui::Ui& ui, shared::Language language) {
    if (!failure.failed) return;
    // Not one of the table's messages: only this line says it, so it keeps its two texts here.
    const std::string_view text =
        language == shared::Language::Russian
            ? "Не удалось сохранить настройки: изменение действует до закрытия"
            : "Could not save the settings: the change holds until the launcher closes";
    ui.wrapped_label(std::string(text), ui::rgb(255, 0, 0));
}

}  // namespace launcher::app::settings_save
