#include "app/settings_save.hpp"

#include <atomic>

#include "shared/logs.hpp"

namespace launcher::app::settings_save {

namespace {

// Of the one settings file: every window's saves count here.
std::atomic<std::uint64_t> successful_saves{0};

}  // namespace

void take_save_outcome(const shared::Status& saved, SaveFailure& failure) {
    failure.failed = !saved;
    if (saved) {
        ++successful_saves;
        return;
    }
    failure.successes_before = successful_saves;
    shared::logs::error(log_target, "Failed to save settings:\n{}", saved.error().detailed());
}

bool still_failed(const SaveFailure& failure) {
    return failure.failed && failure.successes_before == successful_saves;
}

void save_settings(const config::runtime_config::Config& config, SaveFailure& failure) {
    take_save_outcome(config::runtime_config::save_config(config), failure);
}

void save_settings(const config::runtime_config::Config& config) {
    SaveFailure unshown;
    save_settings(config, unshown);
}

void show_save_failure(const SaveFailure& failure, ui::Ui& ui, shared::Language language) {
    if (!still_failed(failure)) return;
    // Not one of the table's messages: only this line says it, so it keeps its two texts here.
    const std::string_view text =
        language == shared::Language::Russian
            ? "Не удалось сохранить настройки: изменение действует до закрытия"
            : "Could not save the settings: the change holds until the launcher closes";
    ui.wrapped_label(std::string(text), ui::rgb(255, 0, 0));
}

}  // namespace launcher::app::settings_save
