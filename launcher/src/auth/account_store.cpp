/*
 * Keeps the launcher's accounts in memory and in one JSON file, sealing tokens when it writes and
 * opening them when it reads. Loading parses the file into accounts that opened and accounts that
 * did not. Recording and removing change the store's maps and then call save, which either writes
 * at once or queues copies of the maps on a single writer thread. A SaveState, shared by the store
 * and the queued jobs through a shared_ptr, carries the unread flag, the player's notice and any
 * accounts recovered by reading a failed file again; take_in_read_again merges those back into the
 * store.
 */
#include "auth/account_store.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/data_protection.hpp"
#include "shared/json/document_file.hpp"
#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "utils/app_dirs.hpp"

namespace launcher::auth::account_store {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view log_target = "launcher::auth::account_store";

using Accounts = std::unordered_map<std::string, AuthData>;

// The file's top level in document order, so that accounts filed under two forms
// of one identifier merge in the order they were written.
struct BackendEntries {
    // Raw identifiers in document order. A repeated identifier keeps only its last value, placed
    // where it last appeared.
    std::vector<std::pair<std::string, Accounts>> entries;
};

}  // namespace

}  // namespace launcher::auth::account_store

// Only reading is used: serialize_auth_data builds the file text with its own Writer calls, not
// through this codec.
template <>
struct shared::json::Codec<launcher::auth::account_store::BackendEntries> {
    using T = launcher::auth::account_store::BackendEntries;
    static bool read(Source& src, T& out) {
        // Returning false from the callback, on a key or value that does not read, fails the whole
        // parse; returning true ends it once the keys run out.
        return src.read_map("a map", [&out](MapAccess& map) {
            for (;;) {
                std::string_view key;
                bool has = false;
                if (!map.next_key(key, has)) return false;
                // has stays false when the map has no further key.
                if (!has) return true;
                std::string id(key);
                launcher::auth::account_store::Accounts accounts;
                if (!map.read_value(accounts)) return false;
                // The same identifier twice: the last one counts, in its own place.
                std::erase_if(out.entries, [&id](const auto& entry) { return entry.first == id; });
                out.entries.emplace_back(std::move(id), std::move(accounts));
            }
        });
    }
    static void write(Writer&, const T&) {}
};

namespace launcher::auth::account_store {

namespace {

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters per three bytes, rounded up: 5 bytes reserve (7 / 3) * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes packed into 24 bits, then read out as four 6-bit indexes into the alphabet.
        const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out.push_back(base64_alphabet[v >> 18 & 63]);
        out.push_back(base64_alphabet[v >> 12 & 63]);
        out.push_back(base64_alphabet[v >> 6 & 63]);
        out.push_back(base64_alphabet[v & 63]);
    }
    // One or two leftover bytes are zero-filled. One byte gives two characters plus "==", and two
    // bytes give three characters plus "=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0U);
        out.push_back(base64_alphabet[v >> 18 & 63]);
        out.push_back(base64_alphabet[v >> 12 & 63]);
        out.push_back(rest == 2 ? base64_alphabet[v >> 6 & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Standard alphabet with padding, nothing else: anything else is not ours.
std::optional<std::string> base64_decode(std::string_view text) {
    // Every valid text is whole groups of four. Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    // The table is built on each call. -1 marks every character outside the alphabet, '='
    // included, so padding found anywhere but the last group is rejected.
    std::array<int, 256> value{};
    value.fill(-1);
    for (std::size_t k = 0; k < base64_alphabet.size(); ++k) value[static_cast<unsigned char>(base64_alphabet[k])] = static_cast<int>(k);
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the last two characters of the last group.
        const std::size_t pad = last ? static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '=')) : 0;
        // Example: a last group "AB=C" counts one '=' but ends in 'C', so it is rejected.
        if (pad == 1 && text[i + 3] != '=') return std::nullopt;
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d = 0;
            // The last pad positions must be '='. Their digit stays 0 so that the shifts keep the
            // real bits aligned.
            if (k >= 4 - pad) {
                if (c != '=') return std::nullopt;
            } else {
                d = value[static_cast<unsigned char>(c)];
                if (d < 0) return std::nullopt;
            }
            v = v << 6 | static_cast<unsigned>(d);
        }
        // Three bytes per group, less one per pad character: a group with "==" yields one byte.
        out.push_back(static_cast<char>(v >> 16 & 0xff));
        if (pad < 2) out.push_back(static_cast<char>(v >> 8 & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
    }
    return out;
}

// Said once per run, however many tokens are written.
void warn_unprotected(const platform::DataProtectionFailure& failure) {
    // exchange returns the previous value, so only the first caller logs, whether it runs on the
    // window's thread or the writer thread.
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    shared::logs::warn(log_target, "Account tokens are not protected on this machine and are stored as they are: {}",
                       failure.detail);
}

// A facility that is missing (no secret service on Linux) leaves the token as it
// is, with the warning; one that answers and fails ends the save, so that a token
// is never written in clear where it could have been sealed.
shared::Result<std::string> seal_token(const std::string& token) {
    auto sealed = platform::protect_for_user(token);
    if (!sealed) {
        // Only an unavailable facility falls through to writing the token in clear. Any other
        // failure kind fails the save.
        if (sealed.error().kind != platform::DataProtectionFailure::Kind::unavailable) {
            return shared::fail("Account tokens could not be protected: {}", sealed.error().detail);
        }
        warn_unprotected(sealed.error());
        return token;
    }
    // The marker lets open_token tell a sealed value from a plain token, and Base64 keeps the
    // sealed bytes valid JSON string text.
    return std::string(PROTECTED_TOKEN_MARKER) + base64_encode(*sealed);
}

std::expected<std::string, std::string> open_token(const std::string& value) {
    // A value without the marker is returned unchanged, including a token written in clear on a
    // machine without a facility.
    if (!value.starts_with(PROTECTED_TOKEN_MARKER)) return value;
    auto bytes = base64_decode(std::string_view(value).substr(PROTECTED_TOKEN_MARKER.size()));
    // Neither reason quotes the value, so the notes and warnings built from them carry no token.
    if (!bytes) return std::unexpected(std::string("its protected token is not valid Base64"));
    auto opened = platform::unprotect_for_user(*bytes);
    if (!opened) return std::unexpected("its protected token does not open: " + opened.error().detail);
    return std::move(*opened);
}

// The account with its token values opened, or why one of them does not open.
std::expected<AuthData, std::string> open_account(const AuthData& data) {
    // The account is copied, so on failure the caller still holds the original sealed values to
    // keep as unopened.
    AuthData opened = data;
    auto access = open_token(data.access_token);
    if (!access) return std::unexpected(std::move(access).error());
    opened.access_token = std::move(*access);
    // An absent refresh token stays absent.
    if (data.refresh_token) {
        auto refresh = open_token(*data.refresh_token);
        if (!refresh) return std::unexpected(std::move(refresh).error());
        opened.refresh_token = std::move(*refresh);
    }
    return opened;
}

bool contains_account(const AccountMap& map, const std::string& backend_id, const std::string& username) {
    const auto backend = map.find(backend_id);
    return backend != map.end() && backend->second.contains(username);
}

void erase_account(AccountMap& map, const std::string& backend_id, const std::string& username) {
    const auto backend = map.find(backend_id);
    if (backend == map.end()) return;
    if (const auto account = backend->second.find(username); account != backend->second.end()) {
        backend->second.erase(account);
    }
    // A backend with no accounts left is dropped, so no empty object is written for it later.
    if (backend->second.empty()) map.erase(backend);
}

}  // namespace

// An identifier with the prefix keeps only up to its next '_': prefix + "abc_def" becomes prefix +
// "abc". Prefix + "abc" has no further '_', so find gives npos and substr keeps it whole.
std::string normalize_backend_id(std::string_view id) {
    constexpr std::string_view elyby = "elyby_";
    if (!id.starts_with(elyby)) return std::string(id);
    // The search starts after the prefix, so the prefix's own '_' is not found.
    const std::size_t further = id.find('_', elyby.size());
    return std::string(id.substr(0, further));
}

std::optional<FoundAccount> AccountStore::find_account(std::string_view backend_id, std::string_view username) const {
    const std::string id = normalize_backend_id(backend_id);
    const std::string name(username);
    // This run's map is searched first, so a refreshed account wins over its stored copy.
    // refreshed_this_run is true only for a hit in session_accounts.
    for (const auto* map : {&session_accounts, &stored_accounts}) {
        const auto backend = map->find(id);
        if (backend == map->end()) continue;
        const auto account = backend->second.find(name);
        if (account == backend->second.end()) continue;
        return FoundAccount{account->second, map == &session_accounts};
    }
    return std::nullopt;
}

std::vector<std::string> AccountStore::account_names_for_backend(std::string_view backend_id) const {
    const std::string id = normalize_backend_id(backend_id);
    // The set collapses a name present in both maps into one entry.
    std::set<std::string> names;
    for (const auto* map : {&session_accounts, &stored_accounts}) {
        const auto backend = map->find(id);
        if (backend == map->end()) continue;
        for (const auto& [name, data] : backend->second) names.insert(name);
    }
    return {names.begin(), names.end()};
}

namespace {

// One thread that runs the background saves in order. Made on first use; at the
// end of the process it finishes what is queued before it goes.
class SaveThread {
public:
    // thread_ is declared last, so every other member is constructed before run starts on the new
    // thread.
    SaveThread() : thread_([this] { run(); }) {}
    // stopping_ only ends run once the queue is empty, so the join waits for every queued save to
    // be written.
    ~SaveThread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    SaveThread(const SaveThread&) = delete;
    SaveThread& operator=(const SaveThread&) = delete;

    void add(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // queued_ counts every job ever added. Together with finished_ it lets wait aim at a
            // snapshot.
            ++queued_;
        }
        wake_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        // Example: with 5 queued and 3 finished, wait returns once 5 have finished, whatever is
        // added meanwhile. One thread runs the jobs in FIFO order, so reaching the count means
        // every earlier job is done.
        const std::uint64_t target = queued_;
        done_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            // The predicate covers spurious wakeups. When stopping_ is set and jobs remain, the
            // loop keeps draining them.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The lock is released while a job runs, so add and wait never block behind sealing
            // that waits on the secret service.
            lock.unlock();
            job();
            lock.lock();
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Function-local static: built on the first save or wait, and destroyed, with its join, at static
// destruction.
SaveThread& save_thread() {
    static SaveThread instance;
    return instance;
}

void save(const AccountStore& store, const Config& config) {
    if (!store.background_saves) {
        save_auth_data(store.stored_accounts, config, store.unopened_accounts, *store.save_state);
        return;
    }
    // The maps and config are captured by copy, so later changes to the store do not reach a
    // queued save. The shared_ptr keeps the SaveState alive after the store is gone.
    save_thread().add([accounts = store.stored_accounts, unopened = store.unopened_accounts, config,
                       state = store.save_state] { save_auth_data(accounts, config, unopened, *state); });
}

}  // namespace

void SaveState::mark_unread() {
    const std::lock_guard lock(mutex_);
    unread_ = true;
}

bool SaveState::unread() const {
    const std::lock_guard lock(mutex_);
    return unread_;
}

void SaveState::set_read() {
    const std::lock_guard lock(mutex_);
    unread_ = false;
}

std::optional<StoreNotice> SaveState::notice() const {
    const std::lock_guard lock(mutex_);
    return notice_;
}

bool SaveState::tell(StoreNotice notice) {
    const std::lock_guard lock(mutex_);
    // An equal notice returns false, which refuse_save uses to log a repeated failure only once.
    if (notice_ == notice) return false;
    notice_ = std::move(notice);
    return true;
}

void SaveState::clear_notice(std::optional<StoreNotice::Kind> only) {
    const std::lock_guard lock(mutex_);
    // With only set, a notice of another kind, such as moved_aside, survives.
    if (!only || (notice_ && notice_->kind == *only)) notice_.reset();
}

void SaveState::keep_read_again(AccountMap accounts, AccountMap unopened) {
    const std::lock_guard lock(mutex_);
    // Accounts removed earlier in this run are filtered out before the read-again accounts are
    // kept, so they do not come back.
    for (const auto& [backend_id, username] : removed_) {
        erase_account(accounts, backend_id, username);
        erase_account(unopened, backend_id, username);
    }
    read_again_ = std::move(accounts);
    read_again_unopened_ = std::move(unopened);
}

void SaveState::add_read_again(AccountMap& accounts, AccountMap& unopened) const {
    const std::lock_guard lock(mutex_);
    const auto add = [&](const AccountMap& from, AccountMap& to) {
        for (const auto& [id, entries] : from) {
            for (const auto& [name, data] : entries) {
                // The pair is checked in both targets, so a read-again account never shadows an
                // opened or unopened one the store already has. emplace never overwrites.
                if (contains_account(accounts, id, name) || contains_account(unopened, id, name)) continue;
                to[id].emplace(name, data);
            }
        }
    };
    add(read_again_, accounts);
    add(read_again_unopened_, unopened);
}

void SaveState::forget(const std::string& backend_id, const std::string& username) {
    const std::lock_guard lock(mutex_);
    // The pair goes into removed_ so that a reading done later on the writer thread also leaves it
    // out.
    removed_.emplace(backend_id, username);
    erase_account(read_again_, backend_id, username);
    erase_account(read_again_unopened_, backend_id, username);
}

void wait_for_background_saves() { save_thread().wait(); }

void AccountStore::collect_account_keys(std::set<std::pair<std::string, std::string>>& keys, const AccountMap& map) {
    for (const auto& [backend, accounts] : map) {
        for (const auto& [name, data] : accounts) keys.emplace(backend, name);
    }
}

void AccountStore::record_account(std::string_view backend_id, AuthData auth_data, const Config& config) {
    // Taken in first, so the maps a save copies already hold the read-again accounts. Taken in
    // again after the save, so accounts a synchronous save just read again join the store at once.
    take_in_read_again();
    const std::string id = normalize_backend_id(backend_id);
    const std::string name = auth_data.user_info.username;
    session_accounts[id].insert_or_assign(name, auth_data);
    // Removing the sealed copy keeps the opened and unopened maps disjoint for the same backend
    // and name.
    erase_account(unopened_accounts, id, name);
    stored_accounts[id].insert_or_assign(name, std::move(auth_data));
    save(*this, config);
    take_in_read_again();
}

void AccountStore::remove_account(std::string_view backend_id, std::string_view username, const Config& config) {
    take_in_read_again();
    const std::string id = normalize_backend_id(backend_id);
    const std::string name(username);
    // forget runs before the save copies anything, so neither the read-again maps nor a later
    // reading bring the account back.
    save_state->forget(id, name);
    erase_account(session_accounts, id, name);
    erase_account(stored_accounts, id, name);
    erase_account(unopened_accounts, id, name);
    save(*this, config);
    take_in_read_again();
}

void AccountStore::take_in_read_again() { save_state->add_read_again(stored_accounts, unopened_accounts); }

shared::Result<fs::path> auth_data_path(const Config& config) {
    std::optional<fs::path> data_dir;
    if (config.data_dir) data_dir = shared::paths::utf8_path(*config.data_dir);
    ALMAROQ_TRY(const fs::path dir, utils::checked::launcher_data_dir(data_dir));
    return shared::paths::checked::ensure_parent_dir(dir / auth_data_file_name);
}

// Example: two raw identifiers that normalise to the same one merge, and for a name under both,
// the one read later wins.
shared::Result<ParsedAuthData> parse_auth_data(std::string_view text) {
    auto parsed = shared::json::parse<BackendEntries>(text);
    if (!parsed) return shared::fail(shared::Error(std::move(parsed).error()));
    ParsedAuthData out;
    for (auto& [raw_id, entries] : parsed->entries) {
        const std::string id = normalize_backend_id(raw_id);
        for (auto& [name, data] : entries) {
            // Of one name under two forms of an identifier, the one read later counts.
            erase_account(out.accounts, id, name);
            erase_account(out.unopened, id, name);
            std::erase_if(out.notes, [&](const UnopenedAccount& n) { return n.backend_id == id && n.username == name; });
            if (auto opened = open_account(data)) {
                out.accounts[id].insert_or_assign(name, std::move(*opened));
            } else {
                // The sealed data is kept unchanged for writing back, and the note carries only
                // the reason.
                out.notes.push_back({id, name, std::move(opened).error()});
                out.unopened[id].insert_or_assign(name, std::move(data));
            }
        }
    }
    return out;
}

namespace {

shared::Status write_account(shared::json::Writer& w, const std::string& name, const AuthData& data) {
    AuthData sealed = data;
    // On a sealing failure, nothing of this account is written and serialize_auth_data stops with
    // that failure.
    ALMAROQ_TRY(sealed.access_token, seal_token(data.access_token));
    if (data.refresh_token) {
        ALMAROQ_TRY(auto refresh, seal_token(*data.refresh_token));
        sealed.refresh_token = std::move(refresh);
    }
    w.key(name);
    shared::json::Codec<AuthData>::write(w, sealed);
    return {};
}

}  // namespace

shared::Result<std::string> serialize_auth_data(const AccountMap& accounts, const AccountMap& unopened) {
    shared::json::Writer w;
    w.begin_object();
    // A std::set orders the backends, so they are written sorted. Names within a backend follow
    // unordered_map order.
    std::set<std::string> ids;
    for (const auto& [id, entries] : accounts) ids.insert(id);
    for (const auto& [id, entries] : unopened) ids.insert(id);
    for (const std::string& id : ids) {
        w.key(id);
        w.begin_object();
        if (const auto backend = accounts.find(id); backend != accounts.end()) {
            for (const auto& [name, data] : backend->second) ALMAROQ_TRY_STATUS(write_account(w, name, data));
        }
        if (const auto backend = unopened.find(id); backend != unopened.end()) {
            for (const auto& [name, data] : backend->second) {
                // An opened account of the same backend and name wins, so the object never gets
                // the name twice.
                if (contains_account(accounts, id, name)) continue;
                // Still sealed, exactly as read: a later run may open it.
                w.key(name);
                shared::json::Codec<AuthData>::write(w, data);
            }
        }
        w.end_object();
    }
    w.end_object();
    return w.take();
}

namespace {

void warn_unopened(const std::vector<UnopenedAccount>& notes) {
    for (const UnopenedAccount& note : notes) {
        shared::logs::warn(log_target,
                           "Account {} ({}) cannot be opened in this run ({}); it is kept in the file as it is and "
                           "not offered for sign-in",
                           note.username, note.backend_id, note.reason);
    }
}

}  // namespace

AccountStore load_account_store(const Config& config) {
    AccountStore store;
    const auto found = auth_data_path(config);
    if (!found) {
        // No path is known, so nothing is marked unread and a save will not try to read this file
        // again.
        shared::logs::warn(log_target, "Accounts could not be loaded: {}", found.error().detailed());
        return store;
    }
    const fs::path& path = *found;
    // A read failure is the error case. A missing file is the empty inner value, which leaves the
    // store empty without a notice.
    auto text = shared::json::read_document_file_if_present(path);
    if (!text) {
        // It may hold every account: it is read again at the next save, and moved
        // aside then when it still does not read, never replaced.
        shared::logs::warn(log_target,
                           "Account file {} could not be read: {}; it is read again at the next save and kept aside "
                           "if it still cannot be read",
                           shared::paths::utf8_text(path), text.error().message());
        // The next save reads the file again, and moves it aside when it still does not read.
        store.save_state->mark_unread();
        store.save_state->tell(StoreNotice{StoreNotice::Kind::unreadable, shared::paths::utf8_text(path)});
        return store;
    }
    if (!*text) return store;
    auto parsed = parse_auth_data(**text);
    if (!parsed) {
        // The reader's words are left out: they could quote a token.
        shared::logs::warn(log_target,
                           "Account file {} is damaged and was not loaded; it is kept aside at the next save",
                           shared::paths::utf8_text(path));
        store.save_state->mark_unread();
        store.save_state->tell(StoreNotice{StoreNotice::Kind::unreadable, shared::paths::utf8_text(path)});
        return store;
    }
    // Unopened accounts are logged by name and kept for writing back.
    warn_unopened(parsed->notes);
    store.stored_accounts = std::move(parsed->accounts);
    store.unopened_accounts = std::move(parsed->unopened);
    return store;
}

namespace {

// A failed save: the file stays as it was; the player is told, once per reason. No path
// is known when the data folder itself could not be made.
void refuse_save(SaveState& state, const fs::path& path, const std::string& reason) {
    // The same reason twice is logged once; a different reason is logged again.
    if (!state.tell(StoreNotice{StoreNotice::Kind::not_saved, reason})) return;
    // An empty path marks a failure to work out the data folder.
    if (path.empty()) {
        shared::logs::warn(log_target, "Failed to save accounts: {}", reason);
    } else {
        shared::logs::warn(log_target, "Failed to save accounts to {}: {}", shared::paths::utf8_text(path), reason);
    }
}

// A file that could not be read at load may read now (the program that held it
// has let go): its accounts are kept as if they had loaded, and nothing is set aside.
void read_again(const fs::path& path, SaveState& state) {
    auto text = shared::json::read_document_file_if_present(path);
    // Any failure returns quietly with unread still set, so the save that follows moves the file
    // aside.
    if (!text || !*text) return;
    auto parsed = parse_auth_data(**text);
    if (!parsed) return;
    warn_unopened(parsed->notes);
    state.keep_read_again(std::move(parsed->accounts), std::move(parsed->unopened));
    // Cleared only after the accounts are kept, so the same save does not move a file that has
    // just read.
    state.set_read();
    shared::logs::info(log_target, "Account file {} could be read again; its accounts are kept",
                       shared::paths::utf8_text(path));
}

}  // namespace

// The order matters: the file is read again before the merge so that its accounts enter this text,
// and the text is built, sealing included, before anything is moved, so a sealing failure leaves
// the file where it was.
void save_auth_data(const AccountMap& stored_accounts, const Config& config, const AccountMap& unopened_accounts,
                    SaveState& state) {
    const auto found = auth_data_path(config);
    if (!found) {
        refuse_save(state, fs::path{}, found.error().detailed());
        return;
    }
    const fs::path& path = *found;
    if (state.unread()) read_again(path, state);
    AccountMap accounts = stored_accounts;
    AccountMap unopened = unopened_accounts;
    // The read-again accounts fill only pairs these copies lack.
    state.add_read_again(accounts, unopened);
    auto text = serialize_auth_data(accounts, unopened);
    if (!text) {
        refuse_save(state, path, text.error().message());
        return;
    }
    // A file that could not be read may still hold accounts: it is kept aside.
    // The reason is not logged, as the reader's words could quote a token.
    auto aside = shared::json::set_aside_before_save(
        path, "Account file", log_target, state.unread(), [](std::string_view existing) -> std::optional<std::string> {
            if (shared::json::parse<BackendEntries>(existing)) return std::nullopt;
            return std::string("not an account file");
        });
    if (!aside) {
        refuse_save(state, path,
                    fmt::format("the account file could not be read and could not be moved aside: {}",
                                aside.error().message()));
        return;
    }
    // Once the file is set aside, later saves neither read it again nor move it.
    state.set_read();
    auto written = shared::json::write_document_file(path, *text, shared::json::FileAccess::owner_only);
    if (!written) {
        refuse_save(state, path, written.error().message());
        return;
    }
    if (*aside) {
        // The notice names where the file went and is kept for the run.
        state.tell(StoreNotice{StoreNotice::Kind::moved_aside, shared::paths::utf8_text(**aside)});
    } else {
        // Read again, or gone: nothing of the file is left untold.
        state.clear_notice(StoreNotice::Kind::unreadable);
        state.clear_notice(StoreNotice::Kind::not_saved);
    }
}

}  // namespace launcher::auth::account_store
