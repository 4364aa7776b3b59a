// The account store and "auth_data.json", with tokens sealed by a real secret
// service (a private one, started by the test).

#ifndef _WIN32

#include "auth/account_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/data_protection.hpp"
#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_file.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::auth::account_store::AccountStore;
using launcher::auth::account_store::AuthData;
using launcher::auth::account_store::Config;
using launcher::auth::account_store::load_account_store;
using launcher::auth::account_store::PROTECTED_TOKEN_MARKER;
using shared::json::to_json;
using test_support::read_file;
using test_support::write_file;

// Builds the stored record for one account. The uuid is "uuid-" followed by the name and the
// username is the name; for example, account("Bob", "Bob") has uuid "uuid-Bob". The refresh token
// is absent unless one is given.
AuthData account(std::string name, std::string token, std::optional<std::string> refresh = std::nullopt) {
    return AuthData{std::move(token), std::move(refresh), {.uuid = "uuid-" + name, .username = name}};
}

// The file's JSON as it is, tokens still sealed.
shared::json::Value file_json(const fs::path& path) {
    // If the file does not parse, the expectation fails and prints the raw text. An empty Value is
    // then returned so the caller can still run.
    auto value = shared::json::parse_value(read_file(path));
    EXPECT_TRUE(value) << read_file(path);
    return value ? *value : shared::json::Value();
}

// Returns the first member with that key, or null when the value is not an object or the key is
// missing. The pointer points into the object, so it is valid only while that object is alive.
const shared::json::Value* member(const shared::json::Value& object, std::string_view key) {
    if (object.kind() != shared::json::Value::Kind::object) return nullptr;
    for (const auto& m : object.as_object()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// Keeps the order of the file, so comparing against a vector checks the names, their count and
// their order.
std::vector<std::string> keys(const shared::json::Value& object) {
    std::vector<std::string> out;
    for (const auto& m : object.as_object()) out.push_back(m.key);
    return out;
}

// Each test gets its own empty directory as the data directory. The secret service that seals the
// tokens is shared by the whole suite.
class AccountStoreFile : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. If the service cannot start, the failure
    // carries the service's own error text.
    static void SetUpTestSuite() {
        service_ = new test_support::PrivateSecretService();
        if (!service_->start()) FAIL() << service_->error();
    }
    // The service is left running: it ends with the process.
    static test_support::PrivateSecretService* service_;

    // The data directory is set again for each test, so every store in a test reads and writes
    // this test's directory only.
    void SetUp() override { config_.data_dir = dir_.path().string(); }

    fs::path file() const { return dir_ / "auth_data.json"; }

    test_support::TempDir dir_;
    Config config_;
};

test_support::PrivateSecretService* AccountStoreFile::service_ = nullptr;

TEST_F(AccountStoreFile, AFirstLoginWritesOneAccountWithSealedTokensOwnerOnly) {
    // A new directory has no file, and loading it gives an empty store rather than an error.
    AccountStore store = load_account_store(config_);
    EXPECT_TRUE(store.stored_accounts.empty());
    // Recording saves at once: the file is read right after this call with no other step in
    // between.
    store.record_account("microsoft", account("Steve", "mc-access", "ms-refresh"), config_);

    const std::string text = read_file(file());
    EXPECT_EQ(text.find("mc-access"), std::string::npos);
    EXPECT_EQ(text.find("ms-refresh"), std::string::npos);
    // Neither a space nor a newline appears anywhere, so the JSON is written without any
    // indentation.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "written compactly";
    const auto json = file_json(file());
    EXPECT_EQ(keys(json), std::vector<std::string>{"microsoft"});
    const auto* steve = member(*member(json, "microsoft"), "Steve");
    ASSERT_NE(steve, nullptr);
    // The order in the file is fixed: access token, then refresh token, then user info.
    EXPECT_EQ(keys(*steve), (std::vector<std::string>{"access_token", "refresh_token", "user_info"}));
    EXPECT_TRUE(member(*steve, "access_token")->as_string().starts_with(PROTECTED_TOKEN_MARKER));
    EXPECT_EQ(shared::json::to_json(*member(*steve, "user_info")), R"({"uuid":"uuid-Steve","username":"Steve"})");

    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The file mode is read and write for the owner only, 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    // A new run reads it back, not yet refreshed.
    const AccountStore again = load_account_store(config_);
    const auto found = again.find_account("microsoft", "Steve");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->auth_data, account("Steve", "mc-access", "ms-refresh"));
    EXPECT_FALSE(found->refreshed_this_run);
    // The store that recorded the account marks it as refreshed in this run; a store loaded from
    // the file does not.
    EXPECT_TRUE(store.find_account("microsoft", "Steve")->refreshed_this_run);
}

TEST_F(AccountStoreFile, AFileThatDoesNotReadGivesNoAccountsAndIsKeptAsideAtTheNextSave) {
    // The cases are: an array, null, an object cut short, valid JSON with text after it, an
    // account without user_info, and an account with a repeated key and user_info given as an
    // array. Each one must load as an empty store.
    const std::string cases[] = {
        "[]",
        "null",
        R"({"offline":{"Alex":{"access_token":"Alex","user_info":{"uuid":"u","username":"Alex"}})",
        R"({"offline":{}} x)",
        R"({"offline":{"Alex":{"access_token":"Alex"}}})",
        R"({"offline":{"Alex":{"access_token":"a","access_token":"b","user_info":["u","Alex"]}}})",
    };
    for (const auto& content : cases) {
        SCOPED_TRACE(content);
        // Removing the previous case's copy means the check below sees only this case's content.
        fs::remove(dir_ / "auth_data.json.bad");
        write_file(file(), content);
        AccountStore store = load_account_store(config_);
        EXPECT_TRUE(store.stored_accounts.empty());
        // Loading never rewrites or moves a damaged file; only the next save does.
        EXPECT_EQ(read_file(file()), content) << "loading leaves the file alone";
        store.record_account("offline", account("Bob", "Bob"), config_);
        // The save moves the damaged text, byte for byte, into the .bad copy, and a new readable
        // file takes its place.
        EXPECT_EQ(read_file(dir_ / "auth_data.json.bad"), content);
        EXPECT_TRUE(load_account_store(config_).find_account("offline", "Bob"));
    }
    // An empty object is a valid store with no accounts, not a damaged file.
    write_file(file(), "{}");
    EXPECT_TRUE(load_account_store(config_).stored_accounts.empty());
}

TEST_F(AccountStoreFile, PlainTokensArrayFormsAndMissingRefreshTokensLoadAndAreWrittenBackSealed) {
    // Two older forms that must still load. One is an array of the access token, a null refresh
    // token and a [uuid, username] pair. The other is an object with an unknown extra member and
    // no refresh token.
    write_file(file(), R"({ "microsoft": { "Steve": ["plain-access", null, ["uuid-Steve", "Steve"]] },
                           "offline": { "Alex": { "access_token": "Alex", "extra": 1,
                                                  "user_info": { "uuid": "uuid-Alex", "username": "Alex" } } } })");
    AccountStore store = load_account_store(config_);
    EXPECT_EQ(store.find_account("microsoft", "Steve")->auth_data, account("Steve", "plain-access"));
    EXPECT_EQ(store.find_account("offline", "Alex")->auth_data, account("Alex", "Alex"));

    // Removing a name that is not present still saves, so here it is used only to force the file
    // to be written again.
    store.remove_account("offline", "nobody", config_);
    const auto json = file_json(file());
    const auto* steve = member(*member(json, "microsoft"), "Steve");
    EXPECT_TRUE(member(*steve, "access_token")->as_string().starts_with(PROTECTED_TOKEN_MARKER));
    // A missing refresh token is written back as an explicit null.
    EXPECT_TRUE(member(*steve, "refresh_token")->is_null());
    EXPECT_EQ(load_account_store(config_).find_account("microsoft", "Steve")->auth_data, account("Steve", "plain-access"));
}

TEST_F(AccountStoreFile, LongElyByIdentifiersMergeIntoTheShortOne) {
    auto entry = [](const std::string& name, const std::string& token) {
        return "\"" + name + R"(":{"access_token":")" + token + R"(","refresh_token":null,"user_info":{"uuid":"u","username":")" +
               name + "\"}}";
    };
    // Two keys share the short prefix, and name A appears under both of them. A third key contains
    // underscores but does not start with that prefix.
    write_file(file(), "{\"elyby_client_old\":{" + entry("A", "a-old") + "," + entry("B", "b") + "},\"elyby_client\":{" +
                           entry("A", "a-new") + "},\"telegram_https://t.example/x_y\":{" + entry("C", "c") + "}}");
    AccountStore store = load_account_store(config_);
    // When the same name appears under both, the entry under the short key wins: A keeps "a-new".
    EXPECT_EQ(store.find_account("elyby_client", "A")->auth_data.access_token, "a-new");
    // A lookup with any key that starts with the short key followed by an underscore is answered
    // from the short key's accounts.
    EXPECT_EQ(store.find_account("elyby_client_anything", "B")->auth_data.access_token, "b");
    EXPECT_TRUE(store.find_account("telegram_https://t.example/x_y", "C"));

    // Recording under a long key stores the account under the short key, so the file ends with
    // just two backend keys.
    store.record_account("elyby_client_other", account("D", "d"), config_);
    auto written = keys(file_json(file()));
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"elyby_client", "telegram_https://t.example/x_y"}));
    auto names = store.account_names_for_backend("elyby_client");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "D"}));
}

TEST_F(AccountStoreFile, AnAccountWhoseSealedTokenDoesNotOpenIsKeptInTheFileUntilRemoved) {
    const test_support::TempDir logs;
    shared::logs::init_logging(logs / "launcher.log");
    // Copied into a std::string so it can be joined to the record text with +.
    const std::string marker(PROTECTED_TOKEN_MARKER);
    // Not Base64; Base64 of bytes sealed with no key of this user; a good one.
    const std::string bad1 = R"("Bad1":{"access_token":")" + marker + R"(!!!","refresh_token":null,"user_info":{"uuid":"u","username":"Bad1"}})";
    const std::string bad2 = R"("Bad2":{"access_token":"x","refresh_token":")" + marker +
                             R"(AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","user_info":{"uuid":"u","username":"Bad2"}})";
    write_file(file(), R"({"offline":{)" + bad1 + "," + bad2 +
                           R"(,"Good":{"access_token":"Good","user_info":{"uuid":"u","username":"Good"}}}})");
    AccountStore store = load_account_store(config_);
    // An account whose token does not open is hidden from both the name list and lookups, while
    // the other accounts still load.
    EXPECT_EQ(store.account_names_for_backend("offline"), std::vector<std::string>{"Good"});
    EXPECT_FALSE(store.find_account("offline", "Bad1"));

    const std::string log = read_file(logs / "launcher.log");
    EXPECT_NE(log.find("Account Bad1 (offline) cannot be opened"), std::string::npos) << log;
    EXPECT_NE(log.find("Account Bad2 (offline) cannot be opened"), std::string::npos) << log;
    // The log names the account and its backend, but no part of the sealed text.
    EXPECT_EQ(log.find("AQAAAAAA"), std::string::npos) << "no token in the log";

    // Every save writes them back exactly as they were read.
    store.record_account("offline", account("New", "New"), config_);
    store.remove_account("offline", "Good", config_);
    // The exact record text is searched for, which shows that each save writes the hidden records
    // back with the same bytes and the same key order.
    for (const std::string& record : {bad1, bad2}) {
        EXPECT_NE(read_file(file()).find(record), std::string::npos) << read_file(file());
    }
    auto again = load_account_store(config_);
    // After a reload they are still hidden: only the new account is listed, because Good was
    // removed.
    EXPECT_EQ(again.account_names_for_backend("offline"), std::vector<std::string>{"New"});

    // Until the player removes one, or signs in anew under its name.
    again.remove_account("offline", "Bad1", config_);
    // Recording a fresh account under the same name replaces the hidden record, just as removing
    // the name drops it.
    again.record_account("offline", account("Bad2", "fresh"), config_);
    EXPECT_EQ(read_file(file()).find(bad1), std::string::npos);
    EXPECT_EQ(read_file(file()).find(bad2), std::string::npos);
    EXPECT_EQ(load_account_store(config_).find_account("offline", "Bad2")->auth_data.access_token, "fresh");
}

TEST_F(AccountStoreFile, AnAccountSealedInOneRunSurvivesARunWithoutTheServiceAndOpensInTheNext) {
    AccountStore store = load_account_store(config_);
    store.record_account("microsoft", account("Steve", "mc-access", "ms-refresh"), config_);
    // The sealed form of the entry is kept here to compare against after the other process has
    // saved.
    const std::string sealed = to_json(*member(*member(file_json(file()), "microsoft"), "Steve"));

    // A run of its own (the key is read once per process), where no secret service
    // answers: it adds an account and saves.
    {
        const test_support::ScopedEnv dir("ALMAROQ_TEST_ACCOUNT_DIR", dir_.path().string());
        // Pointing the session bus at a socket that does not exist means no secret service can
        // answer in the child process.
        const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        const test_support::ScopedEnv display("DISPLAY", std::nullopt);
        // Runs this same test binary again through /proc/self/exe. The filter selects only the
        // disabled test, and the path is quoted for the shell.
        const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() +
                                    "' --gtest_also_run_disabled_tests "
                                    "--gtest_filter=AccountStoreRunWithoutService.DISABLED_AddsAnAccount";
        // std::system returns 0 only when the child's tests all passed.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The child could not open the entry but saved anyway, and the entry is still byte for byte
    // what this process sealed.
    EXPECT_EQ(to_json(*member(*member(file_json(file()), "microsoft"), "Steve")), sealed);
    const std::string log = read_file(dir_ / "other-run.log");
    EXPECT_NE(log.find("Account Steve (microsoft) cannot be opened in this run"), std::string::npos) << log;

    // The next run with the service opens it again.
    const AccountStore next = load_account_store(config_);
    const auto steve = next.find_account("microsoft", "Steve");
    ASSERT_TRUE(steve);
    EXPECT_EQ(steve->auth_data, account("Steve", "mc-access", "ms-refresh"));
    // The account the child added is readable here too.
    EXPECT_TRUE(next.find_account("offline", "Alex"));
}

// A file of accounts that is there but cannot be read (another user's, or held by
// another program) is moved aside by the next save, never replaced, and the player
// is told once.
TEST_F(AccountStoreFile, AFileThatCannotBeReadIsMovedAsideAndNeverReplaced) {
    const test_support::TempDir logs;
    shared::logs::init_logging(logs / "launcher.log");
    AccountStore two = load_account_store(config_);
    two.record_account("offline", account("Alex", "Alex"), config_);
    two.record_account("offline", account("Steve", "Steve"), config_);
    // The file's content before it becomes unreadable, to compare with the copy that is moved
    // aside.
    const std::string before = read_file(file());
    using Kind = launcher::auth::account_store::StoreNotice::Kind;
    // Held already: the body may run in a child process that must not ask the bus.
    ASSERT_TRUE(platform::protect_for_user("x"));

    // Still unreadable at the save.
    const int outcome = test_support::while_unreadable(file(), [&](const std::function<void()>&) {
        AccountStore store = load_account_store(config_);
        // A load that cannot read the file gives no accounts and marks the state as unread.
        if (!store.stored_accounts.empty() || !store.save_state->unread()) return 1;
        store.record_account("offline", account("Bob", "Bob"), config_);
        const auto notice = store.save_state->notice();
        if (!notice || notice->kind != Kind::moved_aside || notice->detail != file().string() + ".bad") return 2;
        // The next save has nothing more to set aside; where the file went is still told.
        store.record_account("offline", account("Eve", "Eve"), config_);
        // The notice stays the same object value after the second save, rather than being cleared
        // or replaced.
        if (store.save_state->notice() != notice) return 3;
        return 0;
    });
    ASSERT_EQ(outcome, 0);
    // The moved copy holds the old content, so the two accounts in it are not lost.
    EXPECT_EQ(read_file(dir_ / "auth_data.json.bad"), before);
    const AccountStore now = load_account_store(config_);
    EXPECT_TRUE(now.find_account("offline", "Bob"));
    EXPECT_TRUE(now.find_account("offline", "Eve"));
    // The unreadable file's accounts are not merged into the new file.
    EXPECT_FALSE(now.find_account("offline", "Alex"));
    const std::string log = read_file(logs / "launcher.log");
    const std::string moved = "could not be read; it was moved to " + file().string() + ".bad";
    ASSERT_NE(log.find(moved), std::string::npos) << log;
    // A second search, starting just after the first match, finds nothing, so the message was
    // logged once.
    EXPECT_EQ(log.find(moved, log.find(moved) + 1), std::string::npos) << "told once: " << log;
}

// A file that cannot be read while the store loads (held by another program for
// a moment) but reads again before the first save: its accounts are taken in as if
// they had loaded and saved with the new one; nothing is set aside.
TEST_F(AccountStoreFile, AFileThatReadsAgainAtTheSaveKeepsItsAccounts) {
    AccountStore two = load_account_store(config_);
    two.record_account("offline", account("Alice", "Alice"), config_);
    two.record_account("microsoft", account("Bob", "bob-access", "bob-refresh"), config_);
    ASSERT_TRUE(platform::protect_for_user("x"));  // the key is held before a child process may run

    const int outcome = test_support::while_unreadable(file(), [&](const std::function<void()>& read_again) {
        AccountStore store = load_account_store(config_);
        if (!store.stored_accounts.empty() || !store.save_state->unread()) return 1;
        // The file becomes readable again before the first save, so that save can take in the
        // accounts still in the file.
        read_again();
        store.record_account("offline", account("Carol", "Carol"), config_);
        if (store.find_account("offline", "Alice") == std::nullopt || !store.find_account("microsoft", "Bob")) return 2;
        // Accounts taken in this way count as loaded, not as refreshed in this run.
        if (store.find_account("microsoft", "Bob")->refreshed_this_run) return 3;
        // Once the file has been read, the unread mark and the notice are both cleared.
        if (store.save_state->unread() || store.save_state->notice()) return 4;
        return 0;
    });
    ASSERT_EQ(outcome, 0);
    const AccountStore now = load_account_store(config_);
    EXPECT_TRUE(now.find_account("offline", "Alice"));
    EXPECT_TRUE(now.find_account("offline", "Carol"));
    ASSERT_TRUE(now.find_account("microsoft", "Bob"));
    EXPECT_EQ(now.find_account("microsoft", "Bob")->auth_data, account("Bob", "bob-access", "bob-refresh"));
    // Nothing was moved aside and no temporary file remains.
    EXPECT_EQ(test_support::paths_below(dir_.path()), std::set<std::string>{"auth_data.json"});
}

// The writer thread reads the file again: every save it writes keeps the accounts
// read there, also one the window asked for before it took them in, and the store
// takes them in without undoing a removal.
TEST_F(AccountStoreFile, BackgroundSavesKeepTheAccountsReadAgainUntilTheStoreHasThem) {
    AccountStore two = load_account_store(config_);
    two.record_account("offline", account("Alice", "Alice"), config_);
    two.record_account("offline", account("Bob", "Bob"), config_);
    // As a load leaves it that could not read the file.
    AccountStore store;
    store.background_saves = true;
    store.save_state->mark_unread();
    store.record_account("offline", account("Carol", "Carol"), config_);
    store.remove_account("offline", "Carol", config_);
    store.record_account("offline", account("Dave", "Dave"), config_);
    // Background saves run on the writer thread, so the file is checked only after waiting for
    // them.
    launcher::auth::account_store::wait_for_background_saves();
    auto names = load_account_store(config_).account_names_for_backend("offline");
    std::sort(names.begin(), names.end());
    // The file keeps Alice and Bob, read again by the writer, plus Dave. Carol was added and then
    // removed before the wait, so Carol is not in the file.
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "Dave"}));

    // Taking in copies the accounts the writer read into this store's memory.
    store.take_in_read_again();
    names = store.account_names_for_backend("offline");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "Dave"}));
    store.remove_account("offline", "Bob", config_);
    // A second take-in after Bob's removal must not bring Bob back.
    store.take_in_read_again();
    launcher::auth::account_store::wait_for_background_saves();
    EXPECT_FALSE(store.find_account("offline", "Bob"));
    names = load_account_store(config_).account_names_for_backend("offline");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Dave"}));
}

// The player is told from the load on that the file could not be read, and then
// where the save moved it.
TEST_F(AccountStoreFile, AFileThatDoesNotReadIsToldFromTheLoadOn) {
    using launcher::auth::account_store::StoreNotice;
    write_file(file(), R"({"offline":{"Alex":{"access_tok)");
    AccountStore store = load_account_store(config_);
    // The notice is set by the load itself and names the damaged file's path.
    EXPECT_EQ(store.save_state->notice(), (StoreNotice{StoreNotice::Kind::unreadable, file().string()}));
    store.record_account("offline", account("Bob", "Bob"), config_);
    // After the save the notice changes to the path of the .bad copy.
    EXPECT_EQ(store.save_state->notice(), (StoreNotice{StoreNotice::Kind::moved_aside, file().string() + ".bad"}));
    // A load of the new, readable file has no notice.
    EXPECT_FALSE(load_account_store(config_).save_state->notice());
}

TEST_F(AccountStoreFile, TwoDamagedStoresInARowLeaveTwoCopies) {
    const test_support::TempDir logs;
    shared::logs::init_logging(logs / "launcher.log");
    // The second content holds control bytes and is not JSON at all.
    const std::string damaged[] = {R"({"offline":{"Alex":{"access_tok)", "\x01\x02 not json"};
    for (const std::string& content : damaged) {
        write_file(file(), content);
        AccountStore store = load_account_store(config_);
        // Each save moves its damaged file aside. The second copy must get a name of its own, or
        // the first copy would be overwritten.
        store.record_account("offline", account("Bob", "Bob"), config_);
    }
    EXPECT_NE(read_file(logs / "launcher.log").find("WARN - Account file " + file().string() + " is damaged"),
              std::string::npos)
        << read_file(logs / "launcher.log");
    std::set<std::string> copies;
    // Matches both the plain .bad name and any name with extra text between "auth_data.json." and
    // ".bad".
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("auth_data.json.") && name.ends_with(".bad")) copies.insert(read_file(entry.path()));
    }
    EXPECT_EQ(copies, (std::set<std::string>{damaged[0], damaged[1]}));
}

TEST_F(AccountStoreFile, AKilledSaveLeavesNoTemporaryAfterTheNextSave) {
    AccountStore store;
    store.record_account("offline", account("Steve", "secret-token-value"), config_);
    // What a save killed before its rename leaves: a temporary that no writer holds.
    write_file(dir_ / "auth_data.json.0123456789abcdef.tmp", read_file(file()));
    write_file(dir_ / "auth_data.json.tmp", read_file(file()));
    store.remove_account("offline", "Steve", config_);
    // The next save removes both temporaries, and the file it writes is still owner-only.
    EXPECT_EQ(test_support::paths_below(dir_.path()), std::set<std::string>{"auth_data.json"});
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST_F(AccountStoreFile, RecordingAndRemovingKeepBothMapsInStep) {
    AccountStore store = load_account_store(config_);
    store.record_account("offline", account("Steve", "one"), config_);
    // Recording the same backend and name again replaces the earlier record, so the backend still
    // holds one account.
    store.record_account("offline", account("Steve", "two"), config_);
    store.record_account("microsoft", account("Steve", "ms"), config_);
    EXPECT_EQ(store.stored_accounts.at("offline").size(), 1U);
    EXPECT_EQ(store.find_account("offline", "Steve")->auth_data.access_token, "two");
    EXPECT_EQ(store.find_account("microsoft", "Steve")->auth_data.access_token, "ms");

    std::set<std::pair<std::string, std::string>> all;
    // Fills one set from both maps, so a pair that is in both is counted once. The same name under
    // two backends gives two pairs.
    AccountStore::collect_account_keys(all, store.stored_accounts);
    AccountStore::collect_account_keys(all, store.session_accounts);
    EXPECT_EQ(all, (std::set<std::pair<std::string, std::string>>{{"microsoft", "Steve"}, {"offline", "Steve"}}));

    store.remove_account("offline", "Steve", config_);
    EXPECT_FALSE(store.find_account("offline", "Steve"));
    // A backend left with no accounts is not written to the file.
    EXPECT_EQ(keys(file_json(file())), std::vector<std::string>{"microsoft"});

    // A removal of nothing still writes the file.
    fs::remove(file());
    store.remove_account("offline", "nobody", config_);
    EXPECT_TRUE(fs::exists(file()));

    // A backend known to this run without the name does not hide the stored account.
    AccountStore mixed;
    // The maps are filled directly to give one backend that has a stored account and a session
    // account under different names.
    mixed.stored_accounts["offline"]["Old"] = account("Old", "Old");
    mixed.session_accounts["offline"]["New"] = account("New", "New");
    // The backend being present in the session map does not stop the lookup from finding the
    // stored account.
    const auto old = mixed.find_account("offline", "Old");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->refreshed_this_run);
    auto names = mixed.account_names_for_backend("offline");
    std::sort(names.begin(), names.end());
    // The names for a backend are the union of both maps.
    EXPECT_EQ(names, (std::vector<std::string>{"New", "Old"}));
    EXPECT_TRUE(mixed.account_names_for_backend("unknown").empty());
}

TEST_F(AccountStoreFile, ASaveNeverTouchesTheOldFileInPlace) {
    AccountStore store = load_account_store(config_);
    store.record_account("offline", account("Steve", "Steve"), config_);
    const std::string before = read_file(file());
    // A second name for the old content: a save that wrote into the old file
    // would change it, a crash in the middle would leave it cut short.
    fs::create_hard_link(file(), dir_ / "old");
    store.record_account("offline", account("Alex", "Alex"), config_);
    // The link still holds the old bytes while the path has new ones, so the save wrote a new file
    // and then renamed it over the old path.
    EXPECT_EQ(read_file(dir_ / "old"), before);
    EXPECT_NE(read_file(file()), before);
    EXPECT_EQ(test_support::paths_below(dir_.path()), (std::set<std::string>{"auth_data.json", "old"}));
}

TEST_F(AccountStoreFile, AFailedSaveIsLoggedWithoutTokensAndKeepsTheAccountsInMemory) {
    const test_support::TempDir logs;
    shared::logs::init_logging(logs / "launcher.log");
    // A non-empty directory stands at the file's path, so the rename onto that path cannot
    // succeed.
    fs::create_directories(file() / "blocker");  // a folder where the file should be
    AccountStore store;
    store.record_account("offline", account("Steve", "secret-token-value"), config_);
    // Even though the save failed, the account is kept in memory.
    EXPECT_TRUE(store.find_account("offline", "Steve"));
    const std::string log = read_file(logs / "launcher.log");
    EXPECT_NE(log.find("WARN - Failed to save accounts"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-token-value"), std::string::npos);
}

TEST_F(AccountStoreFile, EverySaveFollowsTheCurrentDataDirectory) {
    AccountStore store;
    store.record_account("offline", account("Steve", "Steve"), config_);
    const std::string first = read_file(file());
    const test_support::TempDir moved;
    // The store reads the data directory from the config at every save, not once when it is
    // created.
    config_.data_dir = moved.path().string();
    store.record_account("offline", account("Alex", "Alex"), config_);
    // The file in the first directory keeps its earlier content.
    EXPECT_EQ(read_file(file()), first);
    // The new directory's file holds both accounts, because each save writes everything the store
    // holds in memory.
    EXPECT_EQ(load_account_store(config_).account_names_for_backend("offline").size(), 2U);
}

// The other run of AnAccountSealedInOneRunSurvivesARunWithoutTheServiceAndOpensInTheNext,
// started by it as a process of its own.
TEST(AccountStoreRunWithoutService, DISABLED_AddsAnAccount) {
    // The directory is passed in by the parent test through the environment, because this test
    // runs in a process of its own.
    const char* dir = std::getenv("ALMAROQ_TEST_ACCOUNT_DIR");
    ASSERT_NE(dir, nullptr);
    // The log is written into the shared directory so that the parent can read it.
    shared::logs::init_logging(fs::path(dir) / "other-run.log");
    Config config;
    config.data_dir = dir;
    AccountStore store = load_account_store(config);
    // Without the secret service the sealed account cannot be opened, so it is hidden here.
    EXPECT_FALSE(store.find_account("microsoft", "Steve")) << "no key to open it with";
    store.record_account("offline", account("Alex", "Alex"), config);
}

}  // namespace

#endif  // _WIN32
