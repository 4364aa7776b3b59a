#pragma once
// The instance settings dialog (Java path, memory) and the memory-size helpers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/background_task.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"
#include "shared/lang.hpp"
#include "version/complete_version_metadata.hpp"

namespace launcher::app::instance_settings_state {

struct InstanceSettingsState {
    bool is_open = false;
    std::optional<std::string> java_path_text;
    double memory_fraction = 0;
    // The launcher's own "Settings" window (the top bar's).
    bool settings_open = false;
};

// A heap size with an optional "M" or "G" suffix as megabytes followed by "M",
// 4096 when it does not read, capped at the machine's memory.
std::string normalize_memory_size(std::string_view text);
std::string memory_slider_text(double fraction);
double parse_memory_slider_text(std::string_view text);

void instance_settings_ui(InstanceSettingsState& state, ui::Ui& ui, shared::Language language,
                          background_task::Runtime& runtime,
                          const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& instance,
                          config::runtime_config::Config& config);

}  // namespace launcher::app::instance_settings_state
