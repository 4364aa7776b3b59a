/*
 * Tests the launcher's account screen. It covers small helpers (account tags, error classes, the
 * nickname rule, labels, notices and the link QR picture), the background login task that turns a
 * run's outcome into an account status, and the account panel driven frame by frame through a
 * recording UI. The AccountPanel fixture loads an account store under a temporary data directory.
 * Each frame, it polls the login task before drawing the screen, so a task that has finished is
 * shown in that same frame. Scripted providers replace the real ones through state_.make_provider,
 * which lets tests hold, stall or cancel a login and watch how results, removals and instance
 * switches interact.
 */
#include "app/auth_state.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/recording_ui.hpp"
#include "auth/auth_replies.hpp"
#include "shared/logs.hpp"
#include "shared/progress.hpp"
#include "support/account_store_read.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

// stb_image is compiled into the launcher library (the window icon); the test
// decodes the QR picture with it.
extern "C" {
// With desired set to 0, this returns pixels in the image's own channel count, or a null pointer
// on failure. The buffer it returns must be released through stbi_image_free.
unsigned char* stbi_load_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* channels, int desired);
void stbi_image_free(void* data);
}

namespace {

namespace fs = std::filesystem;
namespace as = launcher::app::auth_state;
namespace ap = launcher::auth::auth_provider;
namespace eb = shared::version::extra_version_metadata;
using as::AccountStatus;
using launcher::app::background_task::Runtime;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using launcher::config::runtime_config::AuthProfile;
using namespace std::chrono_literals;

// ---- Texts -----------------------------------------------------------------------------------

TEST(AccountTag, IsTheStartOfTheIdentifiersHash) {
    // A given identifier always yields the same tag of at most four characters, so expected values
    // can be pinned. Different Telegram base addresses give different tags.
    EXPECT_EQ(as::account_tag("microsoft"), "C2CF");
    EXPECT_EQ(as::account_tag("offline"), "9445");
    EXPECT_NE(as::account_tag("telegram_https://a.example"), as::account_tag("telegram_https://b.example"));
    EXPECT_LE(as::account_tag("elyby_x").size(), 4U);
}

// A failed Xbox exchange carries the transfer's error inside: a lost network there is
// offline, and a refusal of the service is a failure.
TEST(AuthErrorClass, LooksThroughAFailedXboxExchange) {
    using launcher::auth::auth_replies::XboxAuthError;
    const shared::Error unreachable = shared::Error::http("Could not connect", std::nullopt, shared::TransportFailure::connect);
    // A connection failure found inside the Xbox wrapper is classed the same as when it stands
    // alone. A 400 reply inside the wrapper counts as a failure.
    EXPECT_EQ(as::classify_auth_error(shared::Error(XboxAuthError::http(unreachable))), as::AccountStatus::Offline);
    EXPECT_EQ(as::classify_auth_error(unreachable), as::AccountStatus::Offline);
    const shared::Error refused = shared::Error::http("Bad request", 400, shared::TransportFailure::none);
    EXPECT_EQ(as::classify_auth_error(shared::Error(XboxAuthError::http(refused))), as::AccountStatus::Failed);
}

TEST(Nickname, FollowsTheRule) {
    // Names of 3 to 16 characters pass, so 16 letters are accepted and 17 are refused. Letters,
    // digits and underscores are accepted, while spaces, hyphens and non-ASCII bytes are refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},         {"ab", false},         {"abc", true},      {"Player_01", true},
        {"abcdefghijklmnop", true}, {"abcdefghijklmnopq", false}, {"ab c", false}, {"ab-c", false},
        {"\xc3\x9cnal", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(as::is_valid_nickname(name), valid) << name;
}

TEST(AccountLabel, ShowsTheStatusInItsColour) {
    using launcher::app::ui::rgb;
    // A pending status appends its text to the name in light blue, and offline uses olive. A ready
    // account shows the bare name with no colour of its own, so the theme's colour applies.
    const auto pending = as::account_label("Steve", AccountStatus::Pending, shared::Language::English, true);
    EXPECT_EQ(pending.text, "Steve (Authorizing...)");
    EXPECT_EQ(pending.color, rgb(173, 216, 230));
    const auto offline = as::account_label("Steve", AccountStatus::Offline, shared::Language::English, false);
    EXPECT_EQ(offline.text, "Steve (Offline)");
    EXPECT_EQ(offline.color, rgb(128, 128, 0));
    const auto ready = as::account_label("Steve", AccountStatus::Ready, shared::Language::English, true);
    EXPECT_EQ(ready.text, "Steve");
    EXPECT_FALSE(ready.color);
}

// What the account file's load and saves had to tell stays on the screen until a
// save has nothing to tell.
TEST(AccountNotice, TellsOfAMovedFileOrARefusedSave) {
    using launcher::auth::account_store::StoreNotice;
    // A fresh state has no notice, so no label is drawn.
    as::AuthState state;
    RecordingUi ui;
    ui.begin_frame();
    as::show_account_notice(ui, state, shared::Language::English);
    EXPECT_TRUE(ui.texts(ItemKind::Label).empty());
    const std::tuple<StoreNotice, shared::Language, std::string> cases[] = {
        {{StoreNotice::Kind::moved_aside, "/d/auth_data.json.bad"}, shared::Language::English,
         "The account file could not be read; it was moved to /d/auth_data.json.bad"},
        {{StoreNotice::Kind::not_saved, "Cannot create an item in a locked collection"}, shared::Language::English,
         "Accounts were not saved: Cannot create an item in a locked collection"},
        {{StoreNotice::Kind::not_saved, "x"}, shared::Language::Russian, "Учётные записи не сохранены: x"},
        {{StoreNotice::Kind::unreadable, "/d/auth_data.json"}, shared::Language::English,
         "The account file could not be read, so its accounts are not shown; the file is kept: /d/auth_data.json"},
        {{StoreNotice::Kind::unreadable, "/d/auth_data.json"}, shared::Language::Russian,
         "Файл учётных записей не читается, поэтому его учётные записи не показаны; файл сохранён: /d/auth_data.json"},
        {{StoreNotice::Kind::moved_aside, "/d/a.bad"}, shared::Language::Russian,
         "Файл учётных записей не читается; он перемещён в /d/a.bad"},
    };
    for (const auto& [notice, language, line] : cases) {
        // Each notice replaces the one before it. Only the latest is shown, as a single red label
        // in the chosen language.
        state.accounts.save_state->tell(notice);
        ui.begin_frame();
        as::show_account_notice(ui, state, language);
        EXPECT_EQ(ui.texts(ItemKind::Label), std::vector<std::string>{line});
        EXPECT_EQ(ui.find(ItemKind::Label, line)->color, launcher::app::ui::rgb(255, 0, 0));
    }
    // Only clearing removes the notice, and the draw after it shows no label.
    state.accounts.save_state->clear_notice();
    ui.begin_frame();
    as::show_account_notice(ui, state, shared::Language::English);
    EXPECT_TRUE(ui.texts(ItemKind::Label).empty());
}

// ---- QR picture --------------------------------------------------------------------------

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    // Pixels are one byte each, stored row by row, so (x, y) sits at y * width + x. No bounds are
    // checked.
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture decode(const std::vector<std::uint8_t>& png) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &p.width, &p.height,
                                                &channels, 0);
    // A failed decode marks the test failed and returns an empty picture, so the size assertions
    // then stop the case.
    EXPECT_NE(data, nullptr);
    if (data == nullptr) return p;
    // The picture must be single-channel grayscale, because the copy below takes one byte per
    // pixel.
    EXPECT_EQ(channels, 1);
    p.pixels.assign(data, data + static_cast<std::size_t>(p.width * p.height));
    stbi_image_free(data);
    return p;
}

TEST(LinkQr, HasTheSizeQuietZoneAndFinderOfItsVersion) {
    // Each module is 8 pixels wide, and the quiet zone is 4 modules (32 pixels) on every side.
    // Version 1 has 21 modules, so 8 × (21 + 8) = 232 pixels, and version 3 has 29 modules, so 8 ×
    // (29 + 8) = 296 pixels.
    const std::vector<std::pair<std::string, int>> cases = {
        {"https://a.b/cd", 232},                      // 14 bytes: version 1
        {std::string(40, 'q'), 296},                  // version 3
    };
    for (const auto& [link, side] : cases) {
        auto png = as::build_link_qr_png(link);
        ASSERT_TRUE(png) << png.error().message();
        const Picture p = decode(*png);
        ASSERT_EQ(p.width, side);
        ASSERT_EQ(p.height, side);
        // Checks the 32-pixel white band along all four edges.
        for (int i = 0; i < side; ++i) {
            for (int b = 0; b < 32; ++b) {
                ASSERT_EQ(p.at(i, b), 255);
                ASSERT_EQ(p.at(b, i), 255);
                ASSERT_EQ(p.at(i, side - 1 - b), 255);
                ASSERT_EQ(p.at(side - 1 - b, i), 255);
            }
        }
        // The top-left finder: a dark 56-pixel square outline, a light ring, a dark core.
        for (int i = 32; i < 88; ++i) {
            EXPECT_EQ(p.at(i, 32), 0);
            EXPECT_EQ(p.at(32, i), 0);
            EXPECT_EQ(p.at(i, 87), 0);
            EXPECT_EQ(p.at(87, i), 0);
        }
        // Counting modules from the finder's corner at pixel 32: pixel 44 falls in module 1, the
        // light ring; pixel 60 in module 3, the dark core; and pixel 88 in module 7, the light
        // separator just outside the outline.
        EXPECT_EQ(p.at(44, 44), 255);
        EXPECT_EQ(p.at(60, 60), 0);
        EXPECT_EQ(p.at(88, 60), 255);
    }
    // 3000 bytes is more than the largest QR version can hold, so building returns an error
    // instead of a picture.
    EXPECT_FALSE(as::build_link_qr_png(std::string(3000, '\x01')));
}

TEST(LinkQr, IsUploadedOncePerLink) {
    RecordingUi ui;
    as::AuthState state;
    // Three frames with the same link upload its picture once. A new link uploads again under the
    // same name, and the old texture is forgotten.
    for (int i = 0; i < 3; ++i) {
        ui.begin_frame();
        as::show_link_qr(ui, state, "https://t.me/bot?start=one");
    }
    ui.begin_frame();
    as::show_link_qr(ui, state, "https://t.me/bot?start=two");
    EXPECT_EQ(ui.uploads(), (std::vector<std::string>{"bytes://auth_qr.png", "bytes://auth_qr.png"}));
    EXPECT_EQ(ui.forgotten(), std::vector<std::string>{"bytes://auth_qr.png"});
}

// ---- Login task -----------------------------------------------------------------------------

using Reply = shared::Result<ap::AuthStep>;
using Script = std::function<Reply(const std::string& operation, int pass)>;

// A provider that answers from a script and counts its calls.
class ScriptedProvider final : public ap::AuthProvider {
public:
    // The call counter is shared with the test so it can still read the count after the task has
    // taken ownership of the provider.
    ScriptedProvider(Script script, std::shared_ptr<int> calls) : script_(std::move(script)), calls_(std::move(calls)) {}
    Reply authenticate(launcher::auth::auth_flow::AuthFlowState&, std::stop_token) override { return next("authenticate"); }
    Reply refresh(std::string, std::stop_token) override { return next("refresh"); }
    Reply fetch_profile(const std::string&, std::stop_token) override { return next("fetch_profile"); }
    std::optional<std::string> authlib_injector_url() const override { return std::nullopt; }
    std::string display_name() const override { return "Scripted"; }

private:
    // The counter is incremented before the script is called, so pass numbers start at 1 and run
    // across all operations rather than per operation. A script that checks pass == 1 is matching
    // the very first call.
    Reply next(const std::string& operation) { return script_(operation, ++*calls_); }
    Script script_;
    std::shared_ptr<int> calls_;
};

// The uuid is derived from the name, so each profile is distinct.
ap::HasProfile profile(std::string name) { return ap::HasProfile{{.uuid = "u-" + name, .username = std::move(name)}}; }

// The user is always Steve; tests that need another name overwrite username afterwards.
ap::AuthData stored(std::string token, std::optional<std::string> refresh) {
    ap::AuthData data;
    data.access_token = std::move(token);
    data.refresh_token = std::move(refresh);
    data.user_info = {.uuid = "u-Steve", .username = "Steve"};
    return data;
}

// calls is the expected number of provider calls, not the number of loop passes given in the case
// name.
struct TaskCase {
    const char* name;
    bool with_stored;
    Script script;
    AccountStatus status;
    int calls;
};

TEST(AuthTask, TurnsTheLoopsOutcomeIntoAStatus) {
    const auto http = [](std::optional<int> status, shared::TransportFailure failure) {
        return Reply(std::unexpected(shared::Error::http("request failed", status, failure)));
    };
    // The call counts follow the loop's steps. In the rejected-token case the calls are
    // fetch_profile (401), refresh (NeedsLogin), authenticate and fetch_profile: four calls over
    // five passes. A transport timeout and status 524 become TimedOut, a connection failure and
    // status 523 become Offline, and status 500 becomes Failed, each after one call.
    const std::vector<TaskCase> cases = {
        {"stored token accepted: 2 passes", true,
         [](const std::string&, int) -> Reply { return profile("Steve"); }, AccountStatus::Ready, 1},
        {"new login: 3 passes", false,
         [](const std::string& op, int) -> Reply {
             if (op == "authenticate") return ap::HasTokens{"token", "refresh"};
             return profile("Steve");
         },
         AccountStatus::Ready, 2},
        {"rejected token, refresh asks for a login: 5 passes", true,
         [http](const std::string& op, int pass) -> Reply {
             if (op == "fetch_profile" && pass == 1) return http(401, shared::TransportFailure::none);
             if (op == "refresh") return ap::NeedsLogin{};
             if (op == "authenticate") return ap::HasTokens{"new", std::nullopt};
             return profile("Steve");
         },
         AccountStatus::Ready, 4},
        {"always a login: 10 passes", false,
         [](const std::string&, int) -> Reply { return ap::NeedsLogin{}; }, AccountStatus::Failed, 10},
        {"a client timeout", true,
         [http](const std::string&, int) { return http(std::nullopt, shared::TransportFailure::timeout); },
         AccountStatus::TimedOut, 1},
        {"status 524", true, [http](const std::string&, int) { return http(524, shared::TransportFailure::none); },
         AccountStatus::TimedOut, 1},
        {"no connection", true,
         [http](const std::string&, int) { return http(std::nullopt, shared::TransportFailure::connect); },
         AccountStatus::Offline, 1},
        {"status 523", true, [http](const std::string&, int) { return http(523, shared::TransportFailure::none); },
         AccountStatus::Offline, 1},
        {"status 500", true, [http](const std::string&, int) { return http(500, shared::TransportFailure::none); },
         AccountStatus::Failed, 1},
    };
    for (const TaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto calls = std::make_shared<int>(0);
        auto result = as::auth_task(c.with_stored ? std::optional(stored("old", "refresh")) : std::nullopt,
                                    eb::OfflineAuthBackend{}, std::make_unique<ScriptedProvider>(c.script, calls),
                                    launcher::auth::auth_flow::AuthFlowState::create(nullptr), {});
        EXPECT_EQ(result.status, c.status);
        // Account data is returned exactly when the status is Ready.
        EXPECT_EQ(result.auth_data.has_value(), c.status == AccountStatus::Ready);
        EXPECT_EQ(*calls, c.calls);
    }
}

TEST(AuthTask, LogsAFailureWithoutTheLinksQuery) {
    test_support::TempDir dir;
    shared::logs::init_logging(dir / "launcher.log");
    auto calls = std::make_shared<int>(0);
    // Every call fails with a message containing a link whose query holds a code.
    const Script script = [](const std::string&, int) -> Reply {
        return shared::fail("Bad reply from https://auth.example/token?code=SECRETCODE&state=x");
    };
    const auto result = as::auth_task(std::nullopt, eb::MicrosoftAuthBackend{},
                                      std::make_unique<ScriptedProvider>(script, calls),
                                      launcher::auth::auth_flow::AuthFlowState::create(nullptr), {});
    EXPECT_EQ(result.status, AccountStatus::Failed);
    const std::string log = test_support::read_file(dir / "launcher.log");
    // The logged error keeps the link up to its question mark but drops the query, so the code
    // never reaches the log file.
    EXPECT_NE(log.find("Auth error:\nBad reply from https://auth.example/token?"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRETCODE"), std::string::npos);
}

// ---- The panel and the task together -------------------------------------------------

class AccountPanel : public testing::Test {
protected:
    // The account store loads in the background. Waiting for it here keeps each test from racing
    // the load.
    void SetUp() override {
        shared::logs::init_logging(dir_ / "launcher.log");
        config_.data_dir = (dir_ / "data").string();
        state_ = as::make_auth_state(context_, config_, runtime_);
        ASSERT_TRUE(test_support::wait_for_account_store(state_));
    }

    // Polling before drawing lets a task that finished since the last frame update the state this
    // frame draws.
    void frame() {
        ui_.begin_frame();
        as::poll_auth_task(state_, runtime_, config_);
        as::show_auth_screen(ui_, runtime_, config_, state_, metadata_, context_);
    }

    // Frames until `done` holds (bounded).
    void frames_until(const std::function<bool()>& done) {
        // Up to 4000 frames, 5 ms apart (about twenty seconds), so a background step that never
        // completes fails the test instead of hanging it.
        for (int i = 0; i < 4000 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(done());
    }

    void select_instance(const std::string& name, std::optional<eb::AuthBackend> backend) {
        config_.selected_instance_name = name;
        // Each instance gets a one-entry version chain. With no backend, no extra metadata is set,
        // which gives an instance with no account system.
        auto m = std::make_shared<launcher::version::complete_version_metadata::CompleteVersionMetadata>();
        m->instance_name = name;
        m->version_chain.emplace_back();
        if (backend) {
            m->extra_metadata.emplace();
            m->extra_metadata->auth_backend = *backend;
        }
        metadata_.metadata[name] = m;
    }

    test_support::TempDir dir_;
    // Declared after dir_ because members are initialised in declaration order, so the temporary
    // directory already exists when this one is built. It points the data home variable into that
    // directory for the test's lifetime.
    test_support::ScopedEnv data_home_{test_support::data_home_variable, (dir_ / "home").string()};
    std::shared_ptr<launcher::app::gui_context::RecordingGuiContext> context_ =
        std::make_shared<launcher::app::gui_context::RecordingGuiContext>();
    launcher::config::runtime_config::Config config_;
    Runtime runtime_;
    launcher::app::metadata_state::MetadataState metadata_;
    RecordingUi ui_;
    as::AuthState state_;
};

TEST_F(AccountPanel, AnOfflineLoginAsksForTheNicknameAndStoresTheAccount) {
    select_instance("Pack", eb::OfflineAuthBackend{});
    frame();
    const auto* sign_in = ui_.find(ItemKind::Button, "Add offline account");
    ASSERT_TRUE(sign_in);
    EXPECT_TRUE(sign_in->enabled);
    ui_.click("Add offline account");
    frames_until([&] { return ui_.find(ItemKind::Window, "auth_nickname") != nullptr; });
    // The add button stays disabled until a valid nickname has been typed.
    EXPECT_FALSE(ui_.find(ItemKind::Button, "Add account")->enabled);
    ui_.type("nickname", "Steve");
    ui_.click("Add account");
    frames_until([&] { return state_.account_status == AccountStatus::Ready; });
    // The new account is recorded for the selected instance and kept both for the session and in
    // storage. After the background save, the account file exists under the data directory.
    EXPECT_EQ(config_.auth_profiles.at("Pack"), (AuthProfile{"offline", "Steve"}));
    EXPECT_TRUE(state_.accounts.session_accounts.at("offline").contains("Steve"));
    EXPECT_TRUE(state_.accounts.stored_accounts.at("offline").contains("Steve"));
    launcher::auth::account_store::wait_for_background_saves();
    EXPECT_TRUE(fs::exists(dir_ / "data" / "auth_data.json"));
    frame();
    EXPECT_TRUE(ui_.find(ItemKind::Combo, "Steve"));
    // The typed name stays in the nickname field after the login.
    EXPECT_EQ(state_.nickname_input, "Steve");
}

TEST_F(AccountPanel, ClosingTheNicknameWindowAbandonsTheLogin) {
    select_instance("Pack", eb::OfflineAuthBackend{});
    frame();
    ui_.click("Add offline account");
    frames_until([&] { return ui_.find(ItemKind::Window, "auth_nickname") != nullptr; });
    // Kept so the test can show that closing the window replaces the flow object rather than
    // reusing it.
    const auto old_flow = state_.auth_flow;
    ui_.close_window("auth_nickname");
    frame();
    EXPECT_FALSE(state_.login_task);
    EXPECT_NE(state_.auth_flow, old_flow);
    // The abandoned login leaves the account pending and records no profile for the instance.
    EXPECT_EQ(state_.account_status, AccountStatus::Pending);
    frame();
    EXPECT_FALSE(ui_.find(ItemKind::Window, "auth_nickname"));
    EXPECT_TRUE(config_.auth_profiles.empty());
}

TEST_F(AccountPanel, AResultBelongsToTheInstanceTheLoginStartedFor) {
    select_instance("Pack", eb::OfflineAuthBackend{});
    frame();
    ui_.click("Add offline account");
    frames_until([&] { return ui_.find(ItemKind::Window, "auth_nickname") != nullptr; });
    ui_.type("nickname", "Alex");
    ui_.click("Add account");
    // The player turns to another instance before the login ends.
    frame();
    // Switching instance changes only the selection. The running task still reports for Pack,
    // while Other has no backend and stays pending.
    select_instance("Other", std::nullopt);
    frames_until([&] { return !state_.login_task; });
    EXPECT_EQ(config_.auth_profiles.at("Pack"), (AuthProfile{"offline", "Alex"}));
    EXPECT_FALSE(config_.auth_profiles.contains("Other"));
    EXPECT_EQ(state_.account_status, AccountStatus::Pending);
}

TEST_F(AccountPanel, WithoutAnAccountSystemAllAccountsAreListedWithTheirTags) {
    // Two backends hold an account with the same name, so only the tags tell the rows apart.
    state_.accounts.stored_accounts["offline"]["Steve"] = stored("a", std::nullopt);
    state_.accounts.stored_accounts["microsoft"]["Steve"] = stored("b", "r");
    select_instance("Pack", std::nullopt);
    ui_.click("+");
    frame();
    // No account chosen: the face asks for one, in the hint colour.
    EXPECT_EQ(ui_.find(ItemKind::Combo, "account")->text, "Select account");
    EXPECT_EQ(ui_.find(ItemKind::Combo, "account")->color, launcher::app::ui::rgb(255, 255, 224));
    // The chooser's rows, then (the window opened in this frame) the kind list.
    EXPECT_EQ(ui_.texts(ItemKind::Selectable),
              (std::vector<std::string>{"Steve (Microsoft #C2CF)", "Steve (Offline #9445)", "Microsoft", "Ely.by",
                                        "Telegram", "Offline"}));
    // With no account chosen there is nothing to remove, so the minus button is disabled.
    EXPECT_FALSE(ui_.find(ItemKind::Button, "-")->enabled);
    EXPECT_TRUE(state_.add_account_open);
    // The add window itself appears the frame after plus opened it, with Microsoft as the first
    // kind.
    frame();
    ASSERT_TRUE(ui_.find(ItemKind::Window, "add_account"));
    EXPECT_EQ(ui_.find(ItemKind::Combo, "add_account_kind")->text, "Microsoft");
    // Picking a row records that account for the instance.
    ui_.click("Steve (Offline #9445)");
    frame();
    EXPECT_EQ(config_.auth_profiles.at("Pack"), (AuthProfile{"offline", "Steve"}));
}

TEST_F(AccountPanel, AStoredAccountIsRefreshedOnceAndRemovedWithMinus) {
    state_.accounts.stored_accounts["offline"]["Steve"] = stored("Steve", std::nullopt);
    select_instance("Pack", eb::OfflineAuthBackend{});
    frame();
    // Picked by itself, validated no later than the next frame; while that runs the
    // face shows the status in its colour, and a ready account in the theme's.
    EXPECT_EQ(config_.auth_profiles.at("Pack"), (AuthProfile{"offline", "Steve"}));
    // The light blue is the pending colour from the label test, shown while validation runs.
    EXPECT_EQ(ui_.find(ItemKind::Combo, "account")->color, launcher::app::ui::rgb(173, 216, 230));
    frames_until([&] { return state_.account_status == AccountStatus::Ready; });
    frame();
    EXPECT_EQ(ui_.find(ItemKind::Combo, "account")->text, "Steve");
    EXPECT_EQ(ui_.find(ItemKind::Combo, "account")->color, std::nullopt);
    EXPECT_TRUE(state_.accounts.session_accounts.at("offline").contains("Steve"));
    // Minus removes the account from the instance and from storage. The backend's entry disappears
    // too once it holds no accounts.
    ui_.click("-");
    frame();
    EXPECT_FALSE(config_.auth_profiles.contains("Pack"));
    EXPECT_FALSE(state_.accounts.stored_accounts.contains("offline"));
    frame();
    // With no account left, the panel offers a new offline login again.
    EXPECT_TRUE(ui_.find(ItemKind::Button, "Add offline account"));
}

// A provider whose stored tokens are accepted once the test lets it: the profile
// request waits for that (or for the login's stop); the token is the player's name.
class HeldProfileProvider final : public ap::AuthProvider {
public:
    explicit HeldProfileProvider(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
    Reply authenticate(launcher::auth::auth_flow::AuthFlowState&, std::stop_token) override { return shared::fail("no login"); }
    Reply refresh(std::string, std::stop_token) override { return ap::NeedsLogin{}; }
    Reply fetch_profile(const std::string& token, std::stop_token stop) override {
        // Waits up to twenty seconds for the test's release or the login's stop. A stop returns
        // the cancelled error; otherwise the call returns a profile built from the token.
        for (int i = 0; i < 20000 && !*release_ && !stop.stop_requested(); ++i) std::this_thread::sleep_for(1ms);
        if (stop.stop_requested()) return shared::fail(shared::cancelled_error());
        return profile(token);
    }
    std::optional<std::string> authlib_injector_url() const override { return std::nullopt; }
    std::string display_name() const override { return "Offline"; }

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

TEST_F(AccountPanel, AnAccountRemovedWhileItRefreshesDoesNotComeBack) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Every provider the panel makes shares the one release flag.
    state_.make_provider = [release](const eb::AuthBackend&) { return std::make_unique<HeldProfileProvider>(release); };
    state_.accounts.stored_accounts["offline"]["Steve"] = stored("Steve", std::nullopt);
    state_.accounts.stored_accounts["offline"]["Alex"] = stored("Alex", std::nullopt);
    state_.accounts.stored_accounts["offline"]["Alex"].user_info.username = "Alex";
    select_instance("Pack", eb::OfflineAuthBackend{});
    frames_until([&] { return state_.login_task.has_value(); });
    // The test does not fix which of the two accounts is picked first, so it reads the chosen one.
    const std::string removed = config_.auth_profiles.at("Pack").username;
    const std::string other = removed == "Steve" ? "Alex" : "Steve";
    // The chosen account is removed while its refresh is still held.
    ui_.click("-");
    frame();
    // The refresh of the other account, chosen by itself, runs to its end.
    frames_until([&] { return state_.login_task.has_value(); });
    release->store(true);
    frames_until([&] { return state_.account_status == AccountStatus::Ready; });
    // Extra frames give any late result from the removed account's refresh the chance to bring it
    // back; the checks below show it does not.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(config_.auth_profiles.at("Pack"), (AuthProfile{"offline", other}));
    EXPECT_FALSE(state_.accounts.find_account("offline", removed));
    launcher::auth::account_store::wait_for_background_saves();
    // Reloading the store from disk shows the removal was saved, not only made in memory.
    const auto loaded = launcher::auth::account_store::load_account_store(config_);
    EXPECT_FALSE(loaded.find_account("offline", removed));
    EXPECT_TRUE(loaded.find_account("offline", other));
}

// A provider whose profile request for the token "Steve" hangs until its login is
// stopped (a service that stalls), and that accepts every other token at once. It
// notes each request, and each stop it saw.
class StallsForSteve final : public ap::AuthProvider {
public:
    // Guarded by a mutex because the provider writes events from the login thread while the test
    // reads them.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> events;
        void add(std::string event) {
            const std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        std::vector<std::string> copy() {
            const std::lock_guard lock(mutex);
            return events;
        }
    };
    explicit StallsForSteve(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    Reply authenticate(launcher::auth::auth_flow::AuthFlowState&, std::stop_token) override { return shared::fail("no login"); }
    Reply refresh(std::string, std::stop_token) override { return ap::NeedsLogin{}; }
    Reply fetch_profile(const std::string& token, std::stop_token stop) override {
        log_->add("profile " + token);
        if (token != "Steve") return profile(token);
        // Waits up to a minute, polling each millisecond, for the stop that ends the stalled call.
        for (int i = 0; i < 60000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(1ms);
        log_->add("stopped " + token);
        return shared::fail(shared::cancelled_error());
    }
    std::optional<std::string> authlib_injector_url() const override { return std::nullopt; }
    std::string display_name() const override { return "Offline"; }

private:
    std::shared_ptr<Log> log_;
};

// Steve's refresh stalls and the player picks Alex: Alex is refreshed at once and
// shown as he is, and the stalled refresh is given up.
TEST_F(AccountPanel, AnAccountChosenWhileAnothersRefreshStallsIsRefreshedItself) {
    auto log = std::make_shared<StallsForSteve::Log>();
    state_.make_provider = [log](const eb::AuthBackend&) { return std::make_unique<StallsForSteve>(log); };
    state_.accounts.stored_accounts["offline"]["Steve"] = stored("Steve", std::nullopt);
    state_.accounts.stored_accounts["offline"]["Alex"] = stored("Alex", std::nullopt);
    state_.accounts.stored_accounts["offline"]["Alex"].user_info.username = "Alex";
    config_.auth_profiles["Pack"] = AuthProfile{"offline", "Steve"};
    select_instance("Pack", eb::OfflineAuthBackend{});
    // Waits until Steve's profile request is under way and stalling.
    frames_until([&] { return log->copy() == std::vector<std::string>{"profile Steve"}; });
    ASSERT_TRUE(state_.login_task);

    // Choosing Alex stops Steve's stalled login and starts Alex's own refresh, which answers at
    // once.
    ui_.click("Alex");
    frames_until([&] { return state_.account_status == AccountStatus::Ready; });
    frame();
    EXPECT_EQ(config_.auth_profiles.at("Pack"), (AuthProfile{"offline", "Alex"}));
    EXPECT_EQ(ui_.find(ItemKind::Combo, "account")->text, "Alex");
    // Only Alex is marked refreshed, because Steve's stalled refresh never completed.
    EXPECT_TRUE(state_.accounts.find_account("offline", "Alex")->refreshed_this_run);
    EXPECT_FALSE(state_.accounts.find_account("offline", "Steve")->refreshed_this_run);
    EXPECT_FALSE(state_.login_task);
    // The stopped call logs its stop on its own thread, possibly after Alex is ready. The test
    // therefore waits for three events and sorts them, since their order across threads is not
    // fixed.
    frames_until([&] { return log->copy().size() == 3; });
    auto events = log->copy();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"profile Alex", "profile Steve", "stopped Steve"}));
}

// A login that shows a link and waits until it is stopped.
class LinkProvider final : public ap::AuthProvider {
public:
    Reply authenticate(launcher::auth::auth_flow::AuthFlowState& flow, std::stop_token stop) override {
        // Publishes a device link with its code, then waits up to a minute for the stop.
        flow.publish_auth_url(shared::LangMessage::DeviceAuthMessage("https://login.example/device", "WXYZ-1234"));
        for (int i = 0; i < 60000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(1ms);
        return shared::fail(shared::cancelled_error());
    }
    Reply refresh(std::string, std::stop_token) override { return ap::NeedsLogin{}; }
    Reply fetch_profile(const std::string&, std::stop_token) override { return shared::fail("no profile"); }
    std::optional<std::string> authlib_injector_url() const override { return std::nullopt; }
    std::string display_name() const override { return "Microsoft"; }
};

TEST_F(AccountPanel, TheMessageWindowShowsTheLinkAndItsCodeAndCancelEndsTheLogin) {
    std::vector<std::string> opened;
    // Records each link the screen asks to open instead of opening a browser; returning true
    // reports success.
    const std::function<bool(std::string_view)> open_url = [&](std::string_view url) {
        opened.emplace_back(url);
        return true;
    };
    state_.make_provider = [](const eb::AuthBackend&) { return std::make_unique<LinkProvider>(); };
    select_instance("Pack", eb::MicrosoftAuthBackend{});
    // Same as frame(), but passes the recording open_url to the screen.
    const auto draw = [&] {
        ui_.begin_frame();
        as::poll_auth_task(state_, runtime_, config_);
        as::show_auth_screen(ui_, runtime_, config_, state_, metadata_, context_, open_url);
    };
    draw();
    ui_.click("Authorize using Microsoft");
    for (int i = 0; i < 4000 && !ui_.find(ItemKind::Window, "auth_message"); ++i) {
        draw();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ui_.find(ItemKind::Window, "auth_message"));
    // The sign-in button stays disabled while the login waits.
    EXPECT_FALSE(ui_.find(ItemKind::Button, "Authorize using Microsoft")->enabled);
    // The message window shows the device text together with its code, next to the QR picture of
    // the link.
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Authorize in the browser window.\nOr open the link manually and enter the "
                                          "code: WXYZ-1234"));
    EXPECT_TRUE(ui_.find(ItemKind::Image, "bytes://auth_qr.png"));
    // Clicking the link passes it to open_url.
    ui_.click("https://login.example/device");
    draw();
    EXPECT_EQ(opened, std::vector<std::string>{"https://login.example/device"});
    // Cancel ends the task at once and leaves the account pending. The window is gone by the next
    // draw.
    ui_.click("Cancel");
    draw();
    EXPECT_FALSE(state_.login_task);
    EXPECT_EQ(state_.account_status, AccountStatus::Pending);
    draw();
    EXPECT_FALSE(ui_.find(ItemKind::Window, "auth_message"));
}

}  // namespace

namespace {

TEST_F(AccountPanel, ARefreshOfAnElyByAccountKeepsTheInstancesClientSecret) {
    std::vector<eb::AuthBackend> made;
    // Records the backend each provider is made for.
    state_.make_provider = [&](const eb::AuthBackend& backend) {
        made.push_back(backend);
        return std::make_unique<LinkProvider>();
    };
    // In this setup, the account's key joins elyby_ with the client id set on the instance below.
    state_.accounts.stored_accounts["elyby_client"]["Steve"] = stored("token", std::nullopt);
    config_.auth_profiles["Pack"] = AuthProfile{"elyby_client", "Steve"};
    select_instance("Pack", eb::ElyByAuthBackend{.client_id = "client", .client_secret = "secret"});
    // One frame starts the refresh of the stored account, which makes exactly one provider.
    frame();
    ASSERT_EQ(made.size(), 1U);
    const auto* elyby = std::get_if<eb::ElyByAuthBackend>(&made.front());
    ASSERT_NE(elyby, nullptr);
    // The backend handed to the provider carries the secret from the instance's metadata.
    EXPECT_EQ(elyby->client_secret, "secret");
}

}  // namespace
