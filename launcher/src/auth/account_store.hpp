#pragma once
// The accounts the player has signed in with, by account backend, and their file
// "auth_data.json" below the launcher data directory.
//
// Two maps of one shape: `stored_accounts`, read from the file at start and
// written back after every change, and `session_accounts`, the accounts that
// signed in or were refreshed successfully in this run (never saved), which tells
// the account panel a ready account from one still to be refreshed.
//
// The file is one compact JSON object: backend identifier, then username, then
// the account ({"access_token":..,"refresh_token":..,"user_info":{..}}). Token
// values are sealed for the signed-in user (platform::protect_for_user), Base64
// encoded and marked with PROTECTED_TOKEN_MARKER; a value without the marker is
// the token itself. On a machine without a protection facility (Linux without a
// secret service) tokens are written as they are, once with a warning; a
// facility that answers but fails to seal fails the save instead, and the old
// file stays. An account whose sealed token does not open in this run (no secret
// service, a locked keyring, a file from another user) is kept aside exactly as
// it was read and written back unchanged at every save; it is not offered for
// sign-in until a run opens it. The file is replaced whole through a temporary
// file (owner-only). A file that could not be read at all when the store was
// loaded is read again by the next save, and its accounts are kept when it reads
// now; one that still cannot be read, or cannot be parsed, is moved aside, each
// copy under a name of its own, before a save would replace it; when it cannot be
// moved the save fails and the file stays. The player is told once, in the log
// and in the account panel, from the load on.
//
// Only the window's thread touches the store; no token is ever logged. A store
// that saves in the background (the window's) hands each save to one writer
// thread, which writes them in the order they were asked for: sealing may wait on
// the secret service (up to its limit when no bus answers), and the window never
// waits on that.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/auth_provider.hpp"
#include "config/runtime_config.hpp"
#include "shared/error.hpp"
#include "shared/json/document_file.hpp"

namespace launcher::auth::account_store {

using auth_provider::AuthData;
using config::runtime_config::Config;

// Backend identifier, then username (the account's `user_info.username` when it
// was recorded), then the account. Keys compare exactly.
using AccountMap = std::unordered_map<std::string, std::unordered_map<std::string, AuthData>>;

inline constexpr std::string_view auth_data_file_name = "auth_data.json";
// Starts every protected token value; no token of any account system begins so.
inline constexpr std::string_view PROTECTED_TOKEN_MARKER = "almaroq-protected:";

// What the player is to be told about the account file: that it could not be read
// at load, where a save moved it, or why a save failed (never a token).
using StoreNotice = shared::json::FileNotice;

// Shared by a store, its copies and the writer thread: what the saves know of the
// file, and what they have to tell.
class SaveState {
public:
    // The file was there at load but could not be read or parsed: the next save
    // reads it again, and moves it aside before it writes when it still does not read.
    void mark_unread();
    bool unread() const;
    // What the player is to be told. That the file could not be read stands until
    // a save reads it or moves it; a failure's news is kept until a save succeeds;
    // where the file was moved is kept for the run, as the window may not have
    // shown it yet.
    std::optional<StoreNotice> notice() const;

    // For the saves.
    void set_read();
    // Whether this news is new (not the same as the one told last).
    bool tell(StoreNotice notice);
    // Clears the notice, or only a notice of kind `only`.
    void clear_notice(std::optional<StoreNotice::Kind> only = std::nullopt);

    // The accounts of a file that could not be read at load and read at a save,
    // opened and unopened, less those removed in this run. Every later save writes
    // them beneath the store's own (a store's account of the same backend and name
    // wins), so that none is lost to a save asked for before the store took them in.
    void keep_read_again(AccountMap accounts, AccountMap unopened);
    // `accounts` and `unopened` of a save with those read again added where neither
    // has that backend and name.
    void add_read_again(AccountMap& accounts, AccountMap& unopened) const;
    // The player removed the account: it leaves those read again, and stays out of
    // a later reading.
    void forget(const std::string& backend_id, const std::string& username);

private:
    mutable std::mutex mutex_;
    bool unread_ = false;
    std::optional<StoreNotice> notice_;
    AccountMap read_again_;
    AccountMap read_again_unopened_;
    std::set<std::pair<std::string, std::string>> removed_;
};

struct FoundAccount {
    AuthData auth_data;
    // Signed in or refreshed successfully in this run.
    bool refreshed_this_run = false;
};

class AccountStore {
public:
    AccountMap stored_accounts;
    AccountMap session_accounts;
    // The accounts of the file whose tokens did not open in this run, with their
    // token values as read (still sealed). Written back as they are; an account of
    // the same backend and name recorded in this run takes their place.
    AccountMap unopened_accounts;
    // Saves go to the writer thread instead of being written before the call returns.
    bool background_saves = false;
    std::shared_ptr<SaveState> save_state = std::make_shared<SaveState>();

    // A copy of the account: from this run's accounts when it is there, else from
    // the stored ones.
    std::optional<FoundAccount> find_account(std::string_view backend_id, std::string_view username) const;

    // The usernames under the backend in both maps, each once, in no order.
    std::vector<std::string> account_names_for_backend(std::string_view backend_id) const;

    // Adds every (backend identifier, username) pair of `map` to `keys`.
    static void collect_account_keys(std::set<std::pair<std::string, std::string>>& keys, const AccountMap& map);

    // Puts the account into both maps under its username, replacing any account
    // there, and saves.
    void record_account(std::string_view backend_id, AuthData auth_data, const Config& config);

    // Takes the account out of both maps and out of the unopened ones (a backend
    // left empty goes too) and saves, also when nothing was removed.
    void remove_account(std::string_view backend_id, std::string_view username, const Config& config);

    // Takes in, as if they had loaded, the accounts that a save found in a file that
    // could not be read at load (SaveState::keep_read_again), where this store has
    // none of that backend and name. The window calls it every frame; recording and
    // removing call it first.
    void take_in_read_again();
};

// The backend identifier the store files accounts under: "elyby_<client id>" for
// an Ely.by identifier that carries a further "_" part; every other identifier
// unchanged.
std::string normalize_backend_id(std::string_view id);

// <launcher data dir>/auth_data.json, the directory created when missing, or why
// it cannot be had. Worked out anew from the settings at every call.
shared::Result<std::filesystem::path> auth_data_path(const Config& config);

// The accounts of "auth_data.json": none when the file is missing, unreadable or
// not an account file (a file there that cannot be read is named in a warning and
// marked in the store's save state, so that no save replaces it, and the state's
// notice tells the player).
// Identifiers are normalised; an account whose protected token cannot be opened
// goes to `unopened_accounts`, with a warning that names it.
AccountStore load_account_store(const Config& config);

// Writes `stored_accounts`, and `unopened_accounts` as they were read, as the whole
// new file. A file that `state` marks unread is read again first: when it reads
// now, its accounts are kept in `state` and written too; when it still does not,
// it is moved aside. A failure
// (sealing refused, a file that cannot be moved aside) changes nothing in memory
// or on disk; it is logged as a warning once (a repeat of the same failure is not)
// and kept as the state's notice.
void save_auth_data(const AccountMap& stored_accounts, const Config& config, const AccountMap& unopened_accounts,
                    SaveState& state);

// Waits until every background save asked for so far is written (when the window's
// state goes, before the process ends by itself, and in tests).
void wait_for_background_saves();

// An account of the file whose token did not open, and why (never the token).
struct UnopenedAccount {
    std::string backend_id;
    std::string username;
    std::string reason;
};

// The file read: the accounts that opened, those that did not (tokens as read),
// and a note for each of the latter.
struct ParsedAuthData {
    AccountMap accounts;
    AccountMap unopened;
    std::vector<UnopenedAccount> notes;
};

// The file's text and its reading, without the file. Writing fails when a token
// cannot be sealed where a protection facility answers.
shared::Result<std::string> serialize_auth_data(const AccountMap& accounts, const AccountMap& unopened = {});
shared::Result<ParsedAuthData> parse_auth_data(std::string_view text);

}  // namespace launcher::auth::account_store
