#pragma once
// Saving the settings from the window. A save that fails ends nothing: it is
// logged, the record in memory keeps the change, the file stays as it was, and the
// window where the change was made says so until a later save succeeds. Any later
// success will do, from whichever window: a save writes the whole record, so it
// makes every earlier change durable too.

#include <cstdint>
#include <string_view>

#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "shared/lang.hpp"

namespace launcher::app::settings_save {

inline constexpr std::string_view log_target = "launcher::app::settings_save";

// The latest save made from one window failed.
struct SaveFailure {
    bool failed = false;
    // How many saves had succeeded in this process when it failed: one more since
    // means the change is in the file after all.
    std::uint64_t successes_before = 0;
};

// Takes the outcome of a save made from a window: a failure is logged and kept in
// `failure`; a success clears it, and every other window's failure with it.
void take_save_outcome(const shared::Status& saved, SaveFailure& failure);

// Saves `config` from a window, taking the outcome as above.
void save_settings(const config::runtime_config::Config& config, SaveFailure& failure);

// Saves `config` for a result that arrived by itself, not at a window's asking: a
// failure is logged only.
void save_settings(const config::runtime_config::Config& config);

// Whether `failure` still holds: it failed, and no save has succeeded since.
bool still_failed(const SaveFailure& failure);

// The failure line, while `failure` still holds, in the interface language.
void show_save_failure(const SaveFailure& failure, ui::Ui& ui, shared::Language language);

}  // namespace launcher::app::settings_save
