#pragma once
// The account panel: the selected instance's account, the login task, the login
// views, and the check of the selected account.
//
// A login runs as one background task that drives the account system's provider
// through the login loop; the panel and the task meet only in the task's result
// slot and the login exchange (the link to show, the nickname to send). The task
// remembers the instance it was started for: its account becomes that instance's
// profile, and the panel's status follows it only while that instance is selected.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/background_task.hpp"
#include "app/gui_context.hpp"
#include "app/metadata_state.hpp"
#include "app/settings_save.hpp"
#include "app/ui.hpp"
#include "auth/account_store.hpp"
#include "auth/auth_flow.hpp"
#include "auth/auth_provider.hpp"
#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "shared/lang.hpp"
#include "shared/version/auth_backend.hpp"

namespace launcher::app::auth_state {

inline constexpr std::string_view log_target = "launcher::app::auth_state";

using auth::auth_provider::AuthData;
using auth::auth_provider::AuthProvider;
using config::runtime_config::AuthProfile;
using config::runtime_config::Config;
using shared::version::extra_version_metadata::AuthBackend;

enum class AccountStatus : std::uint8_t { Pending, Ready, Failed, Offline, TimedOut };

struct AuthTaskResult {
    // Present exactly with Ready.
    std::optional<AuthData> auth_data;
    AuthBackend auth_backend;
    AccountStatus status = AccountStatus::Failed;
};

// The provider a login drives; tests give scripted ones.
using ProviderFactory = std::function<std::unique_ptr<AuthProvider>(const AuthBackend&)>;

// A stored account: its normalised backend identifier and its username.
using StoredAccountKey = std::pair<std::string, std::string>;

struct AuthState {
    std::string client_id_input;
    std::string client_secret_input;
    std::string auth_base_url_input;
    std::string nickname_input;
    std::optional<AuthProfile> last_auth_profile;
    std::shared_ptr<auth::auth_flow::AuthFlowState> auth_flow;
    auth::account_store::AccountStore accounts;
    // The reading of "auth_data.json" (opening a token may wait on the keyring) until
    // it lands in `accounts`. Meanwhile the panel offers no account and starts no login,
    // so that nothing is saved over accounts not read yet.
    std::optional<background_task::BackgroundTask<auth::account_store::AccountStore>> store_task;
    std::optional<background_task::BackgroundTask<AuthTaskResult>> login_task;
    bool add_account_open = false;
    // 0 Microsoft, 1 Ely.by, 2 Telegram, 3 offline.
    std::uint8_t add_account_kind = 0;
    AccountStatus account_status = AccountStatus::Pending;
    // The instance selected when the running login started; none without one, or
    // once that instance is deleted (its account is still stored, but becomes no
    // instance's choice).
    std::optional<std::string> login_instance;
    // The stored account the running login refreshes; none for a new login. The
    // player's removal of that account ends the login, whose result would bring it
    // back.
    std::optional<StoredAccountKey> login_account;
    // Whether the running login was started from the "Add account" window: only
    // such a login closes the window when it succeeds, never a refresh.
    bool login_from_add_account = false;
    // The selected instance's account system as the panel last saw it: an Ely.by
    // identifier carries no client secret, and a refresh that falls back to a full
    // login takes it from here when the client is the same.
    std::optional<AuthBackend> instance_backend;
    // The link whose QR picture the toolkit holds now.
    std::optional<std::string> qr_link;
    ProviderFactory make_provider = auth::auth_provider::auth_provider_for_backend;
    // The latest save of the panel's account choice, shown below the account row when
    // it failed.
    settings_save::SaveFailure settings_save;
};

// The record the launcher starts with: a new login exchange, no login task, and the
// account store for `config` being read on `runtime`.
AuthState make_auth_state(const gui_context::GuiContextHandle& context, const Config& config,
                          background_task::Runtime& runtime);

// Puts the account store in place once it has been read (poll_auth_task does, every frame).
void take_account_store(AuthState& state);

// ---- Login task -------------------------------------------------------------------

// The login task's body: the login loop, its outcome as a status. Only Failed is
// logged, without tokens, codes or link queries.
AuthTaskResult auth_task(std::optional<AuthData> stored, AuthBackend backend, std::unique_ptr<AuthProvider> provider,
                         std::shared_ptr<auth::auth_flow::AuthFlowState> flow, std::stop_token stop);

// The status a failed login ends with.
AccountStatus classify_auth_error(const shared::Error& error);

// A fresh exchange and a new login task in place of a running one.
void start_login_task(AuthState& state, background_task::Runtime& runtime, const Config& config,
                      std::optional<AuthData> stored, AuthBackend backend, const gui_context::GuiContextHandle& context);

// Gives the running login up and checks the selected account again.
void abandon_login(AuthState& state, Config& config, background_task::Runtime& runtime,
                   const gui_context::GuiContextHandle& context);

// The "-" button: the account goes from memory and from the file, and the
// instance's profile is cleared. A login refreshing that account is cancelled;
// other logins run on.
void remove_account(AuthState& state, Config& config, const gui_context::GuiContextHandle& context,
                    const AuthProfile& profile);

// Takes the read account store, and a finished login, and applies them.
void poll_auth_task(AuthState& state, background_task::Runtime& runtime, Config& config);

// The instance `name` is being deleted: a login running for it records no profile
// when it ends, so a later instance of that name does not inherit the account.
void forget_instance_login(AuthState& state, const std::string& name);

// Checks the selected instance's account again (a refresh when it was not
// confirmed in this run). A refresh of another account that still runs is dropped;
// a new login the player started runs on.
void check_selected_account(AuthState& state, Config& config, background_task::Runtime& runtime,
                            const gui_context::GuiContextHandle& context);

// ---- Views ----------------------------------------------------------------------------

// The four characters that tell accounts of same-named account systems apart:
// SipHash-1-3 (zero key) of the identifier's bytes and 0xFF, upper-case hex, first four.
std::string account_tag(std::string_view backend_id);
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// 3 to 16 ASCII letters, digits or underscores.
bool is_valid_nickname(std::string_view nickname);

// The chooser name of an "Add account" kind.
std::string auth_backend_name(shared::Language language, std::uint8_t kind);

// The selected account's name with its status, in the status colour (none: the
// theme's text colour).
struct StyledText {
    std::string text;
    std::optional<ui::Color> color;
};
StyledText account_label(std::string_view username, AccountStatus status, shared::Language language, bool dark);

// The QR code of `link` at level M as an 8-bit greyscale PNG: 8 x 8 pixels per
// module, a 4-module light border. Fails only for a link too long for any version.
shared::Result<std::vector<std::uint8_t>> build_link_qr_png(std::string_view link);

// The picture of `link` under "bytes://auth_qr.png", uploaded once per link.
void show_link_qr(ui::Ui& ui, AuthState& state, std::string_view link);

// What the account file's latest save has to tell the player (moved aside, not
// saved), as a line in the error colour; nothing when there is nothing to tell.
void show_account_notice(ui::Ui& ui, const AuthState& state, shared::Language language);

void show_auth_screen(ui::Ui& ui, background_task::Runtime& runtime, Config& config, AuthState& state,
                      metadata_state::MetadataState& metadata, const gui_context::GuiContextHandle& context,
                      const std::function<bool(std::string_view)>& open_url = {});

}  // namespace launcher::app::auth_state
