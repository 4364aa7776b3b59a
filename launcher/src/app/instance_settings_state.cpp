#include "app/instance_settings_state.hpp"

namespace launcher::app::instance_settings_state {

std::string normalize_memory_size(std::string_view /*text*/) { return "4096M"; }

std::string memory_slider_text(double /*fraction*/) { return "4096M"; }

double parse_memory_slider_text(std::string_view /*text*/) { return 0; }

void instance_settings_ui(InstanceSettingsState& /*state*/, ui::Ui& /*ui*/, shared::Language /*language*/,
                          background_task::Runtime& /*runtime*/,
                          const std::shared_ptr<const version::complete_version_metadata::CompleteVersionMetadata>& /*instance*/,
                          config::runtime_config::Config& /*config*/) {}

}  // namespace launcher::app::instance_settings_state
