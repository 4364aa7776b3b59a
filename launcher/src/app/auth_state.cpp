#include "app/auth_state.hpp"

namespace launcher::app::auth_state {

AuthState make_auth_state(const gui_context::GuiContextHandle& /*context*/, const std::filesystem::path& /*data_dir*/) {
    return {};
}

void poll_auth_task(AuthState& /*state*/, background_task::Runtime& /*runtime*/,
                    config::runtime_config::Config& /*config*/) {}

void check_selected_account(AuthState& /*state*/, config::runtime_config::Config& /*config*/,
                            background_task::Runtime& /*runtime*/, const gui_context::GuiContextHandle& /*context*/) {}

void show_auth_screen(ui::Ui& /*ui*/, background_task::Runtime& /*runtime*/, config::runtime_config::Config& /*config*/,
                      AuthState& /*state*/, metadata_state::MetadataState& /*metadata*/,
                      const gui_context::GuiContextHandle& /*context*/) {}

}  // namespace launcher::app::auth_state
