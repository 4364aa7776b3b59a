#pragma once
// The account panel: the selected instance's account, the login task, the login
// views, and the check of the selected account.

#include <cstdint>
#include <filesystem>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/metadata_state.hpp"
#include "app/ui.hpp"
#include "config/runtime_config.hpp"

namespace launcher::app::auth_state {

inline constexpr std::string_view log_target = "launcher::app::auth_state";

enum class AccountStatus : std::uint8_t { Pending, Ready, Failed, Offline, TimedOut };

struct AuthState {
    AccountStatus status = AccountStatus::Pending;
};

// The record the launcher starts with: a new login exchange, the account store
// read from "auth_data.json" in `data_dir`, no login task.
AuthState make_auth_state(const gui_context::GuiContextHandle& context, const std::filesystem::path& data_dir);

// Takes a finished login of the account panel and applies it.
void poll_auth_task(AuthState& state, background_task::Runtime& runtime, config::runtime_config::Config& config);

// Checks the selected instance's account again (a refresh when it was not
// confirmed in this run).
void check_selected_account(AuthState& state, config::runtime_config::Config& config,
                            background_task::Runtime& runtime, const gui_context::GuiContextHandle& context);

void show_auth_screen(ui::Ui& ui, background_task::Runtime& runtime, config::runtime_config::Config& config,
                      AuthState& state, metadata_state::MetadataState& metadata,
                      const gui_context::GuiContextHandle& context);

}  // namespace launcher::app::auth_state
