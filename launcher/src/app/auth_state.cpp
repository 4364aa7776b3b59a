/*
 * Keeps the sign-in panel's account state: it loads the account store on a background task, runs
 * one login task at a time, and draws the account row, the add-account window and the login
 * prompts each frame. show_auth_screen is the per-frame entry. Until poll_auth_task, through
 * take_account_store, moves the loaded store in, it draws only a disabled row. After that it
 * resolves the selected profile and calls check_selected_account whenever the profile changes,
 * which may start a refresh through start_login_task. poll_auth_task takes a finished login's
 * result, records the profile and the account, and sets account_status only when the login's
 * instance is still the selected one. login_instance, login_account and login_from_add_account
 * describe the running login and are cleared together by drop_login or when its result is taken.
 */
#include "app/auth_state.hpp"

#include "auth/auth_replies.hpp"
#include "auth/login_support.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <qrcodegen.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "shared/logs.hpp"
#include "shared/net_errors.hpp"

namespace launcher::app::auth_state {

namespace {

using shared::LangMessage;
using namespace shared::version::extra_version_metadata;

// Every QR picture is stored under this one URI; show_link_qr calls forget_image on it when the
// link changes, so the picture kept for an earlier link is dropped.
constexpr std::string_view QR_IMAGE_URI = "bytes://auth_qr.png";

std::string text(const LangMessage& message, shared::Language language) { return shared::lang_text(message, language); }

// What a report may carry into the log: every link keeps its address but loses
// its query and fragment, where codes and tokens travel.
using auth::login_support::without_link_queries;

ui::Color pick(bool dark, ui::Color dark_colour, ui::Color light_colour) { return dark ? dark_colour : light_colour; }

// The profile recorded for `instance` (the one a login was started for).
void record_profile(Config& config, const std::string& instance, AuthProfile profile, settings_save::SaveFailure& save) {
    // operator[] inserts or replaces the instance's profile, and the settings are saved at once,
    // with the save's outcome kept in `save`.
    config.auth_profiles[instance] = std::move(profile);
    settings_save::save_settings(config, save);
}

bool is_selected(const Config& config, const std::optional<std::string>& instance) {
    // Both sides are optional: a login started with no instance counts as selected while no
    // instance is selected.
    return config.selected_instance_name == instance;
}

}  // namespace

// ---- Hashing and texts ------------------------------------------------------------------

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
    // The state starts from fixed constants and nothing else is mixed in, so the hash depends only
    // on the bytes and is the same on every run.
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;
    // One round of add, rotate and xor steps: it is applied once per 8-byte block and three times
    // at the end, the one and the three of the name.
    const auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    // The length rounded down to a multiple of 8; for 13 bytes, whole is 8, so one block is
    // compressed and 5 bytes are left for the last word.
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        // Bytes are assembled little-endian (byte k goes to bits 8k to 8k+7), so the result does
        // not depend on the host's byte order.
        for (std::size_t k = 0; k < 8; ++k) m |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The last word carries the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it; for 13 bytes, the top byte is 0x0D and bytes 8 to 12 fill bits 0 to 39. A length
    // that is a multiple of 8 leaves only the length byte.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
    for (std::size_t k = 0; whole + k < bytes.size(); ++k) {
        last |= static_cast<std::uint64_t>(bytes[whole + k]) << (8 * k);
    }
    v3 ^= last;
    round();
    v0 ^= last;
    // The finalisation marks v2 before the three closing rounds, and the result folds all four
    // state words into one.
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The id's bytes, followed by one 0xff byte, are hashed; the hash is printed as upper-case hex
// with no padding and cut to its first four digits. The tag tells apart accounts of the same
// provider kind that have different backend ids.
std::string account_tag(std::string_view backend_id) {
    std::vector<std::uint8_t> bytes(backend_id.begin(), backend_id.end());
    bytes.push_back(0xff);
    // Hashes below 0x1000 give fewer digits; the tag is then shorter, never longer.
    return fmt::format("{:X}", siphash13(bytes)).substr(0, 4);
}

bool is_valid_nickname(std::string_view nickname) {
    // Accepts 3 to 16 bytes, each an ASCII letter, digit or underscore: "ab" is too short and
    // "a_b" passes. Each byte is checked on its own, so any non-ASCII UTF-8 text fails.
    if (nickname.size() < 3 || nickname.size() > 16) return false;
    return std::all_of(nickname.begin(), nickname.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string auth_backend_name(shared::Language language, std::uint8_t kind) {
    // Kinds 1 to 3 have their own names; 0 and every value above 3 take the default one, as
    // show_add_account_form also treats kinds above 3 as kind 0.
    switch (kind) {
        case 1:
            return "Ely.by";
        case 2:
            return "Telegram";
        case 3:
            return text(LangMessage::Offline(), language);
        default:
            return "Microsoft";
    }
}

StyledText account_label(std::string_view username, AccountStatus status, shared::Language language, bool dark) {
    const auto with = [&](const LangMessage& message) { return fmt::format("{} ({})", username, text(message, language)); };
    // Ready shows the bare name with no colour; each other status adds its message in parentheses
    // and takes a colour chosen for the dark or the light theme. For example, Pending for "alex"
    // gives "alex (" plus the Authorizing text plus ")".
    switch (status) {
        case AccountStatus::Pending:
            return {with(LangMessage::Authorizing()), pick(dark, ui::rgb(173, 216, 230), ui::rgb(0, 128, 128))};
        case AccountStatus::Ready:
            return {std::string(username), std::nullopt};
        case AccountStatus::Failed:
            return {with(LangMessage::UnknownAuthError()), pick(dark, ui::rgb(255, 0, 0), ui::rgb(128, 0, 0))};
        case AccountStatus::Offline:
            return {with(LangMessage::Offline()), pick(dark, ui::rgb(255, 255, 0), ui::rgb(128, 128, 0))};
        case AccountStatus::TimedOut:
            return {with(LangMessage::AuthTimeout()), pick(dark, ui::rgb(255, 0, 255), ui::rgb(128, 0, 128))};
    }
    // Reached only for a value outside the listed enumerators; it is shown like Ready.
    return {std::string(username), std::nullopt};
}

// ---- QR picture ---------------------------------------------------------------------------

shared::Result<std::vector<std::uint8_t>> build_link_qr_png(std::string_view link) {
    // This copy feeds the zero-byte check and the byte segment below.
    const std::vector<std::uint8_t> bytes(link.begin(), link.end());
    std::optional<qrcodegen::QrCode> symbol;
    try {
        std::vector<qrcodegen::QrSegment> segments;
        // Text that is valid UTF-8 is split into numeric, alphanumeric and byte
        // segments where that is shorter; the link is bytes either way.
        segments = qrcodegen::QrSegment::makeSegments(std::string(link).c_str());
        // The C string passed above ends at the first zero byte, so a link holding one would be
        // cut short: the whole link is then encoded as a single byte segment instead.
        if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) segments = {qrcodegen::QrSegment::makeBytes(bytes)};
        // Medium error correction, any version from 1 to 40, the mask chosen by the library (-1),
        // and no raising of the correction level (false).
        symbol.emplace(qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false));
    } catch (const std::exception&) {
        // Any exception from building the segments or the symbol, such as data that does not fit
        // version 40, is returned as this failure.
        return shared::fail("The link is too long for a QR code");
    }
    const int modules = symbol->getSize();
    // Each module is 8 by 8 pixels, with a quiet border 4 modules wide on every side; 25 modules
    // give (25 + 8) * 8 = 264 pixels per side.
    const int side = (modules + 8) * 8;
    // One grey byte per pixel, all starting white (255); only the dark modules are painted below.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
    for (int r = 0; r < modules; ++r) {
        for (int c = 0; c < modules; ++c) {
            // getModule takes the column first, then the row.
            if (!symbol->getModule(c, r)) continue;
            for (int y = 0; y < 8; ++y) {
                // Module (r, c) covers pixel rows (r + 4) * 8 to (r + 4) * 8 + 7 and the same span
                // of columns starting at (c + 4) * 8, the + 4 being the border.
                std::uint8_t* row = picture.data() + static_cast<std::size_t>((r + 4) * 8 + y) * side + (c + 4) * 8;
                std::fill_n(row, 8, std::uint8_t{0});
            }
        }
    }
    std::vector<std::uint8_t> png;
    // stb calls this with each chunk of encoded output; it appends the chunk to the vector passed
    // as context.
    const auto sink = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), begin, begin + size);
    };
    // One channel, and the row stride is `side` bytes because each pixel is one byte. A failure
    // here is fatal, unlike a link that is too long, which is returned.
    if (stbi_write_png_to_func(sink, &png, side, side, 1, picture.data(), side) == 0) {
        shared::fatal("Failed to encode the QR picture");
    }
    return png;
}

void show_link_qr(ui::Ui& ui, AuthState& state, std::string_view link) {
    // The link is remembered in the state, so the cached picture is forgotten only when the link
    // really changes.
    if (state.qr_link != link) {
        ui.forget_image(QR_IMAGE_URI);
        state.qr_link = std::string(link);
    }
    // The PNG is rebuilt on every frame; when it cannot be built, the error text is shown in place
    // of the picture.
    auto png = build_link_qr_png(link);
    if (!png) {
        ui.label(png.error().message());
        return;
    }
    // The window fits its content and the launcher is 450 points high: a square as
    // wide as the message window would push Cancel off the bottom.
    constexpr float max_side = 240;
    // The picture is square, at most 240 points on a side, and narrower when less width is left.
    const float side = std::min(ui.available_width(), max_side);
    ui.image_png(QR_IMAGE_URI, *png, ui::Size{side, side});
}

// ---- Login task ----------------------------------------------------------------------------

namespace {

// What stands for a store whose reading came to nothing (a failure, or a stop at
// the close): no accounts, and a file there is moved aside, never replaced.
auth::account_store::AccountStore unread_store() {
    auth::account_store::AccountStore store;
    // The unread mark is what makes a later save move an existing file aside, as the comment above
    // states.
    store.save_state->mark_unread();
    return store;
}

}  // namespace

AuthState make_auth_state(const gui_context::GuiContextHandle& context, const Config& config,
                          background_task::Runtime& runtime) {
    AuthState state;
    // Each state starts with its own flow state, which start_login_task and drop_login later
    // replace.
    state.auth_flow = auth::auth_flow::AuthFlowState::create(context);
    // The store is loaded on the runtime, which repaints when it is done; a failed load yields
    // unread_store(), so the panel still gets a store, with no accounts.
    state.store_task.emplace(
        runtime, [config](std::stop_token) { return auth::account_store::load_account_store(config); },
        background_task::repaint_callback(context), [](shared::Error) { return unread_store(); });
    return state;
}

void take_account_store(AuthState& state) {
    // Until the load has a result, store_task stays set, show_auth_screen draws only the disabled
    // row, and check_selected_account waits.
    if (!state.store_task || !state.store_task->has_result()) return;
    // The task is moved out and store_task is emptied before the result is read: an empty
    // store_task is the sign that `accounts` holds the store.
    auto task = std::move(*state.store_task);
    state.store_task.reset();
    auto store = task.take_result();
    // A task that yields nothing is treated like a failed load.
    state.accounts = store ? std::move(*store) : unread_store();
    // Background saves are switched on only for the store that has been taken, never for one still
    // loading.
    state.accounts.background_saves = true;
}

AccountStatus classify_auth_error(const shared::Error& outer) {
    // A failed Xbox exchange keeps the transfer's own error inside: a lost network there
    // is offline like anywhere else.
    const auth::auth_replies::XboxAuthError* xbox = outer.as<auth::auth_replies::XboxAuthError>();
    // Only one layer is unwrapped: an exchange error with no inner error is classified as it
    // stands.
    const shared::Error& error = xbox && xbox->inner() ? *xbox->inner() : outer;
    const bool network = shared::is_network_error(error);
    const bool http = error.origin() == shared::ErrorOrigin::http;
    const bool timeout = http && (error.transport() == shared::TransportFailure::timeout ||
                                  error.io_code() == std::errc::timed_out || shared::is_timeout_error(error));
    // A timeout, or a 524 status, gives TimedOut unless the error also counts as a network error,
    // which gives Offline. For example, a transport timeout that is_network_error accepts ends as
    // Offline.
    if (timeout || (http && error.http_status() == 524)) return network ? AccountStatus::Offline : AccountStatus::TimedOut;
    if (network) return AccountStatus::Offline;
    // Failed is the only status that auth_task logs.
    return AccountStatus::Failed;
}

AuthTaskResult auth_task(std::optional<AuthData> stored, AuthBackend backend, std::unique_ptr<AuthProvider> provider,
                         std::shared_ptr<auth::auth_flow::AuthFlowState> flow, std::stop_token stop) {
    auto account = auth::auth_flow::run_auth_loop(std::move(provider), std::move(flow), std::move(stored), stop);
    // The backend goes back with the account, so poll_auth_task can record it under the backend's
    // id.
    if (account) return {std::move(*account), std::move(backend), AccountStatus::Ready};
    const AccountStatus status = classify_auth_error(account.error());
    if (status == AccountStatus::Failed) {
        // The error's detail is logged with its link queries stripped.
        shared::logs::error(log_target, "Auth error:\n{}", without_link_queries(account.error().detailed()));
    }
    return {std::nullopt, std::move(backend), status};
}

void start_login_task(AuthState& state, background_task::Runtime& runtime, const Config& config,
                      std::optional<AuthData> stored, AuthBackend backend, const gui_context::GuiContextHandle& context) {
    // The new login gets a new flow state. The replaced task keeps the old one it captured, and
    // the screen reads only state.auth_flow, so that task's messages and prompts are no longer
    // shown.
    state.auth_flow = auth::auth_flow::AuthFlowState::create(context);
    auto provider = state.make_provider(backend);
    // The instance selected at the start; poll_auth_task records the profile for it even if the
    // selection has changed since.
    state.login_instance = config.selected_instance_name;
    state.login_from_add_account = false;
    state.login_account.reset();
    // login_account is set only when a stored account is refreshed; remove_account and
    // check_selected_account compare it with their own keys, built the same normalised way.
    if (stored) {
        state.login_account = StoredAccountKey{
            auth::account_store::normalize_backend_id(format_auth_backend_id(backend)), stored->user_info.username};
    }
    // Storing the new task drops (and so cancels) the one it replaces.
    state.login_task.emplace(
        runtime,
        [stored = std::move(stored), backend, provider = std::move(provider),
         flow = state.auth_flow](std::stop_token stop) mutable {
            return auth_task(std::move(stored), std::move(backend), std::move(provider), std::move(flow), stop);
        },
        background_task::repaint_callback(context), [backend](shared::Error error) {
            shared::logs::error(log_target, "Auth error:\n{}", without_link_queries(error.detailed()));
            return AuthTaskResult{std::nullopt, backend, AccountStatus::Failed};
        });
}

namespace {

// The running login is dropped (and so cancelled) with all it was started for.
void drop_login(AuthState& state, const gui_context::GuiContextHandle& context) {
    // The flow state is replaced too, so a message or nickname prompt from the dropped login
    // disappears from the screen.
    state.login_task.reset();
    state.login_instance.reset();
    state.login_from_add_account = false;
    state.login_account.reset();
    state.auth_flow = auth::auth_flow::AuthFlowState::create(context);
}

}  // namespace

void abandon_login(AuthState& state, Config& config, background_task::Runtime& runtime,
                   const gui_context::GuiContextHandle& context) {
    // The status goes back to Pending, and check_selected_account may at once start a refresh of
    // the selected account.
    state.account_status = AccountStatus::Pending;
    drop_login(state, context);
    check_selected_account(state, config, runtime, context);
}

void remove_account(AuthState& state, Config& config, const gui_context::GuiContextHandle& context,
                    const AuthProfile& profile) {
    // The id is normalised so that this key compares equal to login_account, which
    // start_login_task builds the same way.
    const StoredAccountKey removed{auth::account_store::normalize_backend_id(profile.auth_backend_id), profile.username};
    if (state.login_task && state.login_account == removed) {
        // Its result would bring the account back, to memory and to the file.
        drop_login(state, context);
    }
    // The account leaves the store and the selected profile is cleared, with the settings save's
    // outcome kept in the state.
    state.accounts.remove_account(profile.auth_backend_id, profile.username, config);
    settings_save::take_save_outcome(config::runtime_config::clear_selected_auth_profile(config), state.settings_save);
}

void poll_auth_task(AuthState& state, background_task::Runtime& runtime, Config& config) {
    take_account_store(state);
    // The store is taken on every call, even when no login is running.
    if (!state.login_task || !state.login_task->has_result()) return;
    // The message is cleared on the runtime, where the flow state is used.
    runtime.block_on([&] { state.auth_flow->clear_auth_message(); });
    auto task = std::move(*state.login_task);
    state.login_task.reset();
    auto result = task.take_result();
    // Reading and clearing the login's fields in one step leaves no trace of the finished login,
    // whatever the result turns out to be.
    const std::optional<std::string> instance = std::exchange(state.login_instance, std::nullopt);
    const bool from_add_account = std::exchange(state.login_from_add_account, false);
    state.login_account.reset();
    const bool selected = is_selected(config, instance);
    if (!selected) {
        // The selected instance's own account was left waiting for this login:
        // the next frame checks it.
        state.last_auth_profile.reset();
    }
    // A task that yielded nothing leaves the status at Pending.
    if (!result) {
        state.account_status = AccountStatus::Pending;
        return;
    }
    if (result->status != AccountStatus::Ready) {
        // A failed or offline login changes the shown status only when its instance is still the
        // selected one.
        if (selected) state.account_status = result->status;
        return;
    }
    const std::string id = format_auth_backend_id(result->auth_backend);
    AuthData account = std::move(*result->auth_data);
    const std::string username = account.user_info.username;
    // The profile is recorded for the login's instance even when another instance is now selected;
    // a login started with no instance records no profile.
    if (instance) record_profile(config, *instance, AuthProfile{id, username}, state.settings_save);
    state.accounts.record_account(id, std::move(account), config);
    // A login started from the add-account form closes that window once it succeeds.
    if (from_add_account) state.add_account_open = false;
    if (selected) state.account_status = AccountStatus::Ready;
}

void forget_instance_login(AuthState& state, const std::string& name) {
    // The login keeps running, but its result will no longer be recorded as this instance's
    // profile.
    if (state.login_instance == name) state.login_instance.reset();
}

void check_selected_account(AuthState& state, Config& config, background_task::Runtime& runtime,
                            const gui_context::GuiContextHandle& context) {
    // The status stays Pending whenever no profile, or no stored account for it, is found below.
    state.account_status = AccountStatus::Pending;
    // Not read yet: the account is not missing, only unknown. The panel checks it
    // once the store is there.
    if (state.store_task) return;
    auto profile = config::runtime_config::selected_auth_profile(config);
    // A profile that names an account missing from the store is cleared from the settings, and the
    // profile is read again from the changed config.
    if (profile && !state.accounts.find_account(profile->auth_backend_id, profile->username)) {
        settings_save::take_save_outcome(config::runtime_config::clear_selected_auth_profile(config),
                                         state.settings_save);
        profile = config::runtime_config::selected_auth_profile(config);
    }
    if (!profile) return;
    auto found = state.accounts.find_account(profile->auth_backend_id, profile->username);
    if (!found) return;
    // The status shown is the selected account's: a refresh of another one (stalled,
    // perhaps) gives way, and its result would speak for an account no longer chosen.
    const StoredAccountKey selected{auth::account_store::normalize_backend_id(profile->auth_backend_id),
                                    profile->username};
    if (state.login_task && state.login_account && *state.login_account != selected) drop_login(state, context);
    // An account already refreshed in this run is shown as Ready without a new login.
    if (found->refreshed_this_run) {
        state.account_status = AccountStatus::Ready;
        return;
    }
    // A login for this same account, or one with no account key, is left running rather than
    // restarted.
    if (state.login_task) return;
    AuthBackend backend = parse_auth_backend_id(profile->auth_backend_id);
    // The backends are compared by their formatted ids; when the instance's backend has the same
    // id, its full value replaces the one parsed back from the id.
    if (state.instance_backend && format_auth_backend_id(*state.instance_backend) == format_auth_backend_id(backend)) {
        backend = *state.instance_backend;
    }
    start_login_task(state, runtime, config, std::move(found->auth_data), std::move(backend), context);
}

// ---- Views -------------------------------------------------------------------------------------

namespace {

// Bundles the references each view helper needs; a Frame lives only for one call of
// show_auth_screen.
struct Frame {
    ui::Ui& ui;
    background_task::Runtime& runtime;
    Config& config;
    AuthState& state;
    const gui_context::GuiContextHandle& context;
    const std::function<bool(std::string_view)>& open_url;
    shared::Language language;
};

void set_profile(Config& config, AuthState& state, std::string id, std::string username) {
    settings_save::take_save_outcome(
        config::runtime_config::set_selected_auth_profile(config, AuthProfile{std::move(id), std::move(username)}),
        state.settings_save);
}

void account_list_buttons(Frame& f, const std::optional<AuthBackend>& backend) {
    const auto profile = config::runtime_config::selected_auth_profile(f.config);
    // The has_value check repeats the enabled flag, so a click can never reach remove_account
    // without a profile.
    if (f.ui.button("-", ui::ButtonOptions{.enabled = profile.has_value(), .id = "account_remove"}) && profile) {
        remove_account(f.state, f.config, f.context, *profile);
    }
    if (f.ui.button("+", ui::ButtonOptions{.id = "account_add"})) {
        // With the instance's own backend, "+" starts a new login at once; otherwise it opens the
        // add-account window with kind 0 and every field cleared.
        if (backend) {
            f.state.account_status = AccountStatus::Pending;
            start_login_task(f.state, f.runtime, f.config, std::nullopt, *backend, f.context);
        } else {
            f.state.add_account_open = true;
            f.state.add_account_kind = 0;
            f.state.client_id_input.clear();
            f.state.client_secret_input.clear();
            f.state.auth_base_url_input.clear();
            f.state.nickname_input.clear();
        }
    }
}

// The colour is returned through `colour`: with no profile, a fixed hint colour and the "select
// account" text are used.
std::string chooser_face(const Frame& f, const std::optional<AuthProfile>& profile, bool dark, std::optional<ui::Color>& colour) {
    if (profile) {
        StyledText label = account_label(profile->username, f.state.account_status, f.language, dark);
        colour = label.color;
        return label.text;
    }
    colour = pick(dark, ui::rgb(255, 255, 224), ui::rgb(128, 128, 0));
    return text(LangMessage::SelectAccount(), f.language);
}

// While the account file is read: the row as it will stand, the choice the settings
// name (still to be checked), and nothing to pick or press.
void show_row_until_read(Frame& f) {
    (void)f.ui.button("-", ui::ButtonOptions{.enabled = false, .id = "account_remove"});
    (void)f.ui.button("+", ui::ButtonOptions{.enabled = false, .id = "account_add"});
    std::optional<ui::Color> colour;
    const std::string face =
        chooser_face(f, config::runtime_config::selected_auth_profile(f.config), f.ui.dark_mode(), colour);
    // The combo is opened but given no rows, so nothing can be picked; end_combo is called only
    // when it opened.
    if (f.ui.begin_colored_combo("account", face, colour, f.ui.available_width())) f.ui.end_combo();
}

void account_name_rows(ui::Ui& ui, std::vector<std::string> names, bool instance_selected,
                       std::optional<std::string>& pick_name) {
    // With no instance selected, the list stays empty.
    if (!instance_selected) return;
    // The names arrive by value, so sorting them changes only this copy.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (ui.selectable(name, pick_name == name)) pick_name = name;
    }
}

using AccountKey = std::pair<std::string, std::string>;

void account_pair_rows(ui::Ui& ui, const std::vector<AccountKey>& pairs, bool instance_selected,
                       std::optional<AccountKey>& pick_pair, const ProviderFactory& make_provider) {
    if (!instance_selected) return;
    for (const AccountKey& pair : pairs) {
        // A provider is made for each row only for its display name; the tag from the backend id
        // tells apart rows whose provider names are the same.
        const auto provider = make_provider(parse_auth_backend_id(pair.first));
        const std::string entry =
            fmt::format("{} ({} #{})", pair.second, provider->display_name(), account_tag(pair.first));
        if (ui.selectable(entry, pick_pair == pair)) pick_pair = pair;
    }
}

void show_sign_in_button(Frame& f, bool enabled, const AuthBackend& backend) {
    const auto provider = f.state.make_provider(backend);
    // The offline backend gets its own caption; every other backend names its provider.
    const std::string caption = std::holds_alternative<OfflineAuthBackend>(backend)
                                    ? text(LangMessage::AddOfflineAccount(), f.language)
                                    : text(LangMessage::AuthorizeUsing(provider->display_name()), f.language);
    if (!f.ui.button(caption, ui::ButtonOptions{.enabled = enabled, .style = ui::TextStyle::Large, .min_size = {-1, 50}, .id = "sign_in"})) {
        return;
    }
    // When the selected profile has a stored account, its data goes to the login; otherwise the
    // login starts from nothing.
    std::optional<AuthData> stored;
    if (const auto profile = config::runtime_config::selected_auth_profile(f.config)) {
        if (auto found = f.state.accounts.find_account(profile->auth_backend_id, profile->username)) {
            stored = std::move(found->auth_data);
        }
    }
    f.state.account_status = AccountStatus::Pending;
    start_login_task(f.state, f.runtime, f.config, std::move(stored), backend, f.context);
}

void show_add_account_form(Frame& f) {
    auto& state = f.state;
    f.ui.label(text(LangMessage::SelectAccount(), f.language));
    if (f.ui.begin_combo("add_account_kind", auth_backend_name(f.language, state.add_account_kind))) {
        for (std::uint8_t kind = 0; kind < 4; ++kind) {
            // A kind above 3 marks kind 0's row as the current one, in line with the combo's face,
            // which shows kind 0's name.
            const bool current = kind == state.add_account_kind || (kind == 0 && state.add_account_kind > 3);
            if (f.ui.selectable(auth_backend_name(f.language, kind), current) && !current) state.add_account_kind = kind;
        }
        f.ui.end_combo();
    }
    const auto field_row = [&](std::string_view label, std::string& value, bool secret) {
        f.ui.begin_row();
        f.ui.label(label);
        // The label doubles as the field's id, so the two field labels must differ.
        f.ui.text_field(label, value, ui::TextFieldOptions{.hint = {}, .password = secret, .width = 0});
        f.ui.end_row();
    };
    if (state.add_account_kind == 1) {
        field_row("Client ID:", state.client_id_input, false);
        field_row("Client Secret:", state.client_secret_input, true);
    } else if (state.add_account_kind == 2) {
        field_row("Auth Base URL:", state.auth_base_url_input, false);
    }
    if (f.ui.button(text(LangMessage::AddAndAuthenticate(), f.language), ui::ButtonOptions{.id = "add_and_authenticate"})) {
        // Kind 0 and any unknown kind give the default backend.
        AuthBackend backend = MicrosoftAuthBackend{};
        if (state.add_account_kind == 1) {
            backend = ElyByAuthBackend{.client_id = state.client_id_input, .client_secret = state.client_secret_input};
        } else if (state.add_account_kind == 2) {
            backend = TelegramAuthBackend{.auth_base_url = state.auth_base_url_input};
        } else if (state.add_account_kind == 3) {
            backend = OfflineAuthBackend{};
        }
        state.account_status = AccountStatus::Pending;
        start_login_task(state, f.runtime, f.config, std::nullopt, std::move(backend), f.context);
        // Set after start_login_task, which clears it; poll_auth_task uses it to close the window
        // once the login succeeds.
        state.login_from_add_account = true;
        state.add_account_open = false;
    }
}

bool is_web_link(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

void show_qr_login(Frame& f, const LangMessage& message) {
    const std::optional<std::string_view> url = message.url();
    // A message shown here must carry a link; one without is fatal.
    if (!url) shared::fatal("A login message without a link");
    f.ui.wrapped_label(text(message, f.language));
    if (f.ui.link(*url)) {
        // Links come from servers: only web addresses go to the browser.
        if (!is_web_link(*url) || !f.open_url || !f.open_url(*url)) {
            shared::logs::warn(log_target, "Could not open the login link");
        }
    }
    show_link_qr(f.ui, f.state, *url);
    if (f.ui.button(text(LangMessage::Cancel(), f.language), ui::ButtonOptions{.id = "login_cancel"})) {
        abandon_login(f.state, f.config, f.runtime, f.context);
    }
}

void show_nickname_prompt(Frame& f, const std::shared_ptr<auth::auth_flow::AuthFlowState>& flow) {
    f.ui.begin_centered_column();
    f.ui.begin_row();
    f.ui.label(text(LangMessage::EnterNickname(), f.language));
    f.ui.text_field("nickname", f.state.nickname_input);
    f.ui.end_row();
    if (f.ui.button(text(LangMessage::AddAccount(), f.language),
                    ui::ButtonOptions{.enabled = is_valid_nickname(f.state.nickname_input), .id = "nickname_send"})) {
        // The nickname is handed to the flow on the runtime; the button stays disabled while the
        // nickname is invalid.
        f.runtime.block_on([&] { flow->send_input(f.state.nickname_input); });
    }
    f.ui.end_centered_column();
}

}  // namespace

void show_account_notice(ui::Ui& ui, const AuthState& state, shared::Language language) {
    const auto notice = state.accounts.save_state->notice();
    // Nothing is drawn while the store has no notice.
    if (!notice) return;
    // Not one of the table's messages: only this line says it, so it keeps its two texts here.
    const bool russian = language == shared::Language::Russian;
    using Kind = auth::account_store::StoreNotice::Kind;
    // This default text covers every notice kind other than the two handled below.
    std::string_view pattern = russian ? "Учётные записи не сохранены: {}" : "Accounts were not saved: {}";
    if (notice->kind == Kind::moved_aside) {
        pattern = russian ? "Файл учётных записей не читается; он перемещён в {}"
                          : "The account file could not be read; it was moved to {}";
    } else if (notice->kind == Kind::unreadable) {
        pattern = russian ? "Файл учётных записей не читается, поэтому его учётные записи не показаны; файл сохранён: {}"
                          : "The account file could not be read, so its accounts are not shown; the file is kept: {}";
    }
    // fmt::runtime is needed because the pattern is chosen at run time rather than fixed at
    // compile time.
    ui.wrapped_label(fmt::format(fmt::runtime(pattern), notice->detail),
                     pick(ui.dark_mode(), ui::rgb(255, 0, 0), ui::rgb(128, 0, 0)));
}

void show_auth_screen(ui::Ui& ui, background_task::Runtime& runtime, Config& config, AuthState& state,
                      metadata_state::MetadataState& metadata, const gui_context::GuiContextHandle& context,
                      const std::function<bool(std::string_view)>& open_url) {
    Frame f{ui, runtime, config, state, context, open_url, config.lang};
    // Until the store is loaded, only the disabled row is drawn and nothing is checked.
    if (state.store_task) {
        show_row_until_read(f);
        return;
    }

    std::optional<AuthBackend> backend;
    if (const auto selected = version::instance_storage::find_selected_instance(metadata.metadata, config)) {
        if (selected->extra_metadata && selected->extra_metadata->auth_backend) {
            backend = *selected->extra_metadata->auth_backend;
        }
    }
    // Kept on every frame so that check_selected_account can use the instance's full backend.
    state.instance_backend = backend;
    const std::optional<AuthProfile> current = config::runtime_config::selected_auth_profile(config);
    // With an instance backend and no profile yet, the first stored name for that backend is
    // selected.
    if (backend && !current) {
        const std::string id = format_auth_backend_id(*backend);
        const auto names = state.accounts.account_names_for_backend(id);
        if (!names.empty()) set_profile(config, state, id, names.front());
    }
    // The comparison uses the profile read before that automatic pick, so a profile set just above
    // is checked on the next frame.
    if (current != state.last_auth_profile) {
        check_selected_account(state, config, runtime, context);
        state.last_auth_profile = current;
    }
    const bool dark = ui.dark_mode();
    // Read again, because the automatic pick above may have changed it.
    const std::optional<AuthProfile> profile = config::runtime_config::selected_auth_profile(config);
    const bool instance_selected = config.selected_instance_name.has_value();

    std::optional<ui::Color> face_colour;
    if (backend) {
        const std::string id = format_auth_backend_id(*backend);
        const auto names = state.accounts.account_names_for_backend(id);
        if (!names.empty()) {
            account_list_buttons(f, backend);
            const std::string face = chooser_face(f, profile, dark, face_colour);
            std::optional<std::string> pick_name;
            if (profile) pick_name = profile->username;
            if (ui.begin_colored_combo("account", face, face_colour, ui.available_width())) {
                account_name_rows(ui, names, instance_selected, pick_name);
                ui.end_combo();
            }
            // Picking a different name saves it as the profile; the next frame sees the change and
            // checks that account.
            if (pick_name && (!profile || *pick_name != profile->username))
                set_profile(config, state, id, *pick_name);
        } else {
            // No stored account for this backend: the sign-in button is shown instead, disabled
            // while a login runs.
            show_sign_in_button(f, !state.login_task.has_value(), *backend);
        }
    } else {
        account_list_buttons(f, std::nullopt);
        // The set merges stored and session accounts, drops duplicates and orders them by backend
        // id, then by name.
        std::set<AccountKey> keys;
        auth::account_store::AccountStore::collect_account_keys(keys, state.accounts.stored_accounts);
        auth::account_store::AccountStore::collect_account_keys(keys, state.accounts.session_accounts);
        const std::vector<AccountKey> pairs(keys.begin(), keys.end());
        const std::string face = chooser_face(f, profile, dark, face_colour);
        std::optional<AccountKey> pick_pair;
        if (profile) pick_pair = AccountKey{profile->auth_backend_id, profile->username};
        if (ui.begin_colored_combo("account", face, face_colour, ui.available_width())) {
            account_pair_rows(ui, pairs, instance_selected, pick_pair, state.make_provider);
            ui.end_combo();
        }
        // A different pair, or any pick when no profile is set, becomes the selected profile.
        if (pick_pair && (!profile || pick_pair->first != profile->auth_backend_id ||
                          pick_pair->second != profile->username)) {
            set_profile(config, state, pick_pair->first, pick_pair->second);
        }
    }
    if (state.add_account_open) {
        bool open = true;
        if (ui.begin_window("add_account", text(LangMessage::AddAccount(), f.language), &open)) {
            show_add_account_form(f);
        }
        ui.end_window();
        // The window's close button clears `open`, which closes the form.
        if (!open) state.add_account_open = false;
    }

    const auto flow = state.auth_flow;
    // The flow's current message is read on the runtime each frame; while there is one, the login
    // window is shown.
    const std::optional<LangMessage> message = runtime.block_on([&] { return flow->current_auth_message(); });
    if (message) {
        // Wide enough that the message keeps to two or three lines in either language.
        if (ui.begin_window("auth_message", text(LangMessage::Authorization(), f.language), nullptr,
                            ui::WindowOptions{.auto_resize = true, .centered = true, .vertical = 0.5F,
                                              .min_width = 440})) {
            show_qr_login(f, *message);
        }
        ui.end_window();
    }
    // The nickname prompt is shown only while the flow asks for input.
    const bool wants_input = runtime.block_on([&] { return state.auth_flow->input_requested(); });
    if (wants_input) {
        bool open = true;
        const auto prompt_flow = state.auth_flow;
        if (ui.begin_window("auth_nickname", text(LangMessage::Authorization(), f.language), &open)) {
            show_nickname_prompt(f, prompt_flow);
        }
        ui.end_window();
        // Closing the nickname window abandons the login, as the Cancel button in the link window
        // does.
        if (!open) abandon_login(state, config, runtime, context);
    }
}

}  // namespace launcher::app::auth_state
