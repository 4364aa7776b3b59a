/*
 * Checks the localisation table for launcher messages. every_message builds one instance of each
 * LangMessage case through its factory, and the tests check that list against lang_message_count
 * and the LangMessageKind values. They also check that each case has non-empty, distinct English
 * and Russian texts, pin exact texts for a sample of cases, and cover how payloads are placed into
 * texts. The rest covers the payload accessors, the debug form, copying across threads, and how
 * Language names round-trip. Adding a case means adding its factory call at the matching index and
 * raising the expected count.
 */
#include "shared/lang.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shared::Language;
using shared::LangMessage;
using shared::LangMessageKind;
using shared::lang_text;

// One message of every case, in case order.
std::vector<LangMessage> every_message() {
    // The order of this list is what the numbering test checks: element i must report number()
    // equal to i, so a new case must go at its kind's index. Payload cases get arbitrary,
    // non-empty arguments.
    return {
        LangMessage::AuthMessage("https://login.example/a"),
        LangMessage::DeviceAuthMessage("https://login.example/d", "ABCD-1234"),
        LangMessage::AuthTimeout(), LangMessage::UnknownAuthError(),
        LangMessage::AuthorizeUsing("Ely.by"), LangMessage::Authorizing(),
        LangMessage::SelectInstance(), LangMessage::NotSelected(), LangMessage::NoInstances(),
        LangMessage::CheckingFiles(), LangMessage::DownloadingFiles(), LangMessage::SyncInstance(),
        LangMessage::InstanceNotSynced(), LangMessage::InstanceSynced(),
        LangMessage::NoConnectionToSyncServer(), LangMessage::InstanceSyncError(),
        LangMessage::CheckingJava(), LangMessage::DownloadingJava(), LangMessage::JavaInstalled("17"),
        LangMessage::NeedJava("21"), LangMessage::UnknownErrorDownloadingJava(),
        LangMessage::NoConnectionToJavaServer(), LangMessage::UnknownJavaVersion(),
        LangMessage::Settings(), LangMessage::InstanceSettings(), LangMessage::SelectedJavaPath(),
        LangMessage::NoJavaPath(), LangMessage::AllocatedMemory(), LangMessage::SelectJavaPath(),
        LangMessage::Launch(), LangMessage::LaunchError(), LangMessage::ProcessErrorCode("1"),
        LangMessage::Running(), LangMessage::LanguageName(), LangMessage::DownloadingUpdate(),
        LangMessage::CheckingForUpdates(), LangMessage::Launching(),
        LangMessage::ErrorCheckingForUpdates(), LangMessage::ErrorDownloadingUpdate(),
        LangMessage::NoConnectionToUpdateServer(), LangMessage::ErrorReadOnly(),
        LangMessage::ProceedToLauncher(), LangMessage::Authorization(), LangMessage::ForceOverwrite(),
        LangMessage::ForceOverwriteWarning(), LangMessage::KillMinecraft(),
        LangMessage::HideLauncherAfterLaunch(), LangMessage::DownloadAndLaunch(),
        LangMessage::CancelLaunch(), LangMessage::CancelDownload(), LangMessage::Retry(),
        LangMessage::OpenLogs(), LangMessage::LoadingMetadata(), LangMessage::MetadataErrorOffline(),
        LangMessage::MetadataFetchError(), LangMessage::NewInstance(), LangMessage::NewInstanceName(),
        LangMessage::GameVersion(), LangMessage::Loader(), LangMessage::LoaderVersion(),
        LangMessage::InstanceNameExists(), LangMessage::CreateInstance(),
        LangMessage::CreatingInstance(), LangMessage::Cancel(),
        LangMessage::InstanceGenerateErrorOffline(), LangMessage::InstanceGenerateError(),
        LangMessage::LongTimeWarning(), LangMessage::DeleteInstance(),
        LangMessage::SelectInstanceToDelete(), LangMessage::ConfirmDelete(), LangMessage::Delete(),
        LangMessage::AddAccount(), LangMessage::SelectAccount(), LangMessage::AddAndAuthenticate(),
        LangMessage::Offline(), LangMessage::FetchingRemote(), LangMessage::ErrorFetchingRemote(),
        LangMessage::InstanceSyncProgress(), LangMessage::AddOfflineAccount(),
        LangMessage::EnterNickname(), LangMessage::GettingMetadata(), LangMessage::NoMetadata(),
        LangMessage::ReadLocalRemoteError(), LangMessage::ReadLocalOffline(),
        LangMessage::ErrorGettingMetadata(), LangMessage::InvalidJavaInstallation(),
    };
}

// Pins the total and a few anchor values so that an inserted or reordered case fails here. For
// example, the factory call at index 31 must be ProcessErrorCode, and index 85, the last, must be
// InvalidJavaInstallation.
TEST(LangMessage, EightySixCasesNumberedInOrder) {
    const auto messages = every_message();
    ASSERT_EQ(messages.size(), 86U);
    EXPECT_EQ(shared::lang_message_count, 86U);
    // name() is streamed as failure context, so a misplaced entry reports which case got the wrong
    // number.
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].number(), i) << messages[i].name();

    EXPECT_EQ(static_cast<int>(LangMessageKind::AuthMessage), 0);
    EXPECT_EQ(static_cast<int>(LangMessageKind::ProcessErrorCode), 31);
    EXPECT_EQ(static_cast<int>(LangMessageKind::LanguageName), 33);
    EXPECT_EQ(static_cast<int>(LangMessageKind::InvalidJavaInstallation), 85);
    EXPECT_EQ(messages[45].name(), "KillMinecraft");
    EXPECT_EQ(messages[85].name(), "InvalidJavaInstallation");
}

// A Russian text identical to the English one fails. This holds for payload cases too, even though
// their payloads read the same in both languages.
TEST(LangMessage, EveryCaseHasBothTexts) {
    for (const LangMessage& m : every_message()) {
        EXPECT_FALSE(m.text(Language::English).empty()) << m.name();
        EXPECT_FALSE(m.text(Language::Russian).empty()) << m.name();
        EXPECT_NE(m.text(Language::Russian), m.text(Language::English)) << m.name();
    }
}

// One expected pair of texts. An empty russian field is skipped by the loop below, so it pins only
// the English text and cannot assert an empty translation.
struct TextCase {
    LangMessage message;
    std::string english;
    std::string russian;  // empty: not checked
};

// Exact strings for a sample of cases. The AuthMessage row shows that its URL, even one holding
// braces, never appears in the text. The DeviceAuthMessage row shows its code placed after the
// final colon.
TEST(LangMessage, ExactTexts) {
    const std::vector<TextCase> cases = {
        {LangMessage::LanguageName(), "English", "Русский"},
        {LangMessage::JavaInstalled("17"), "Java 17 installed", "Java 17 установлена"},
        {LangMessage::NeedJava("8"), "Java 8 not installed", "Java 8 не установлена"},
        {LangMessage::ProcessErrorCode("-1"), "Process exited with code: -1", "Процесс завершился с кодом: -1"},
        {LangMessage::AuthorizeUsing("Ely.by"), "Authorize using Ely.by", "Авторизуйтесь через Ely.by"},
        {LangMessage::AuthMessage("https://example.invalid/{}"),
         "Authorize in the browser window.\nOr open the link manually.",
         "Авторизуйтесь в открывшемся окне браузера.\nИли откройте ссылку вручную."},
        {LangMessage::DeviceAuthMessage("https://example.invalid/device", "QX-77"),
         "Authorize in the browser window.\nOr open the link manually and enter the code: QX-77",
         "Авторизуйтесь в открывшемся окне браузера.\nИли откройте ссылку вручную и введите код: QX-77"},
        {LangMessage::SelectInstance(), "Select instance:", "Выберите версию:"},
        {LangMessage::Offline(), "Offline", "Офлайн"},
        {LangMessage::Loader(), "Loader", "Лоадер"},
        {LangMessage::ErrorReadOnly(), "Error: read-only mode", "Ошибка: режим только для чтения"},
        {LangMessage::ConfirmDelete(), "I understand that this action is irreversible",
         "Я понимаю, что назад пути нет"},
        {LangMessage::KillMinecraft(), "Kill Minecraft", "Закрыть Minecraft"},
        {LangMessage::InstanceSynced(), "Instance up-to-date", ""},
        {LangMessage::ForceOverwriteWarning(),
         "Warning: this may overwrite such files as configs, server list, etc.", ""},
        {LangMessage::InstanceGenerateErrorOffline(), "Error generating instance: no connection", ""},
        {LangMessage::NoConnectionToSyncServer(), "No connection to instance sync server", ""},
        {LangMessage::InvalidJavaInstallation(), "Invalid Java Installation", ""},
        {LangMessage::Running(), "Running...", ""},
    };
    // The expected texts are compared through the free function lang_text, while the other tests
    // use the member text(...), so both ways of getting a text are covered.
    for (const TextCase& c : cases) {
        EXPECT_EQ(lang_text(c.message, Language::English), c.english) << c.message.name();
        if (!c.russian.empty()) {
            EXPECT_EQ(lang_text(c.message, Language::Russian), c.russian) << c.message.name();
        }
    }
}

TEST(LangMessage, PayloadReplacesTheBracesUnchanged) {
    // Braces and format-like text in a payload are not formatting directives.
    EXPECT_EQ(LangMessage::AuthorizeUsing("{} {0} %s").text(Language::English), "Authorize using {} {0} %s");
    // An empty payload is accepted: the result is the fixed prefix, ending in the colon and space,
    // with nothing after it.
    EXPECT_EQ(LangMessage::ProcessErrorCode("").text(Language::English), "Process exited with code: ");
}

// In both languages the device text contains the code and no part of the URL. The final check
// shows that AuthMessage leaves its URL out of the text, since two different URLs give equal
// texts.
TEST(LangMessage, DeviceTextShowsTheCodeNeverTheLink) {
    const auto m = LangMessage::DeviceAuthMessage("https://link.invalid/xyz", "CODE-1");
    for (const Language lang : {Language::English, Language::Russian}) {
        const std::string text = m.text(lang);
        EXPECT_NE(text.find("CODE-1"), std::string::npos);
        EXPECT_EQ(text.find("link.invalid"), std::string::npos);
    }
    EXPECT_EQ(LangMessage::AuthMessage("a").text(Language::English),
              LangMessage::AuthMessage("b").text(Language::English));
}

// Each accessor returns an optional that is empty when the case lacks that field.
// DeviceAuthMessage has url and code but no version, AuthMessage has only url, and the
// payload-free Settings gives nothing. version belongs to NeedJava and value to ProcessErrorCode.
TEST(LangMessage, PayloadAccessors) {
    const auto device = LangMessage::DeviceAuthMessage("u", "c");
    EXPECT_EQ(device.url(), "u");
    EXPECT_EQ(device.code(), "c");
    EXPECT_FALSE(device.version());
    EXPECT_EQ(LangMessage::AuthMessage("link").url(), "link");
    EXPECT_FALSE(LangMessage::AuthMessage("link").code());
    EXPECT_EQ(LangMessage::NeedJava("17").version(), "17");
    EXPECT_EQ(LangMessage::ProcessErrorCode("3").value(), "3");
    EXPECT_FALSE(LangMessage::Settings().url());
    EXPECT_FALSE(LangMessage::Settings().value());
}

// Cases with named payload fields print as Name { field: "..." }, while AuthorizeUsing and
// ProcessErrorCode print as Name("..."). String payloads are quoted with inner quotes escaped, as
// the Ely\"by row shows, and a payload-free case prints its bare name.
TEST(LangMessage, DebugForm) {
    EXPECT_EQ(LangMessage::Settings().debug(), "Settings");
    EXPECT_EQ(LangMessage::AuthMessage("https://a/b").debug(), R"(AuthMessage { url: "https://a/b" })");
    EXPECT_EQ(LangMessage::DeviceAuthMessage("u", "c").debug(), R"(DeviceAuthMessage { url: "u", code: "c" })");
    EXPECT_EQ(LangMessage::JavaInstalled("17").debug(), R"(JavaInstalled { version: "17" })");
    EXPECT_EQ(LangMessage::AuthorizeUsing("Ely\"by").debug(), R"(AuthorizeUsing("Ely\"by"))");
    EXPECT_EQ(LangMessage::ProcessErrorCode("-1").debug(), R"(ProcessErrorCode("-1"))");
}

// The lambda captures a copy of original by value and assigns it to copy on another thread.
// Equality then takes the payload into account, since NeedJava("17") and NeedJava("21") must
// differ, and the text built from the copy still carries 17.
TEST(LangMessage, CopiesCarryTheirPayloadAcrossThreads) {
    const auto original = LangMessage::NeedJava("17");
    LangMessage copy = LangMessage::Settings();
    std::thread([&copy, m = original] { copy = m; }).join();
    EXPECT_EQ(copy, original);
    EXPECT_NE(copy, LangMessage::NeedJava("21"));
    EXPECT_EQ(copy.text(Language::English), "Java 17 not installed");
}

// to_string gives the exact case name and parse_language maps it back. The numeric values 0 and 1
// are pinned as well.
TEST(Language, CaseNamesRoundTrip) {
    for (const Language lang : {Language::English, Language::Russian}) {
        EXPECT_EQ(shared::parse_language(shared::to_string(lang)), lang);
    }
    EXPECT_EQ(shared::to_string(Language::English), "English");
    EXPECT_EQ(shared::to_string(Language::Russian), "Russian");
    EXPECT_EQ(static_cast<int>(Language::English), 0);
    EXPECT_EQ(static_cast<int>(Language::Russian), 1);
}

// Only the exact case names parse. Lower or upper case, a trailing space, the empty string, the
// text LanguageName gives for Russian and a short code all give an empty result.
TEST(Language, OnlyExactCaseNamesParse) {
    for (const char* name : {"english", "RUSSIAN", "russian", "English ", "", "Русский", "en"}) {
        EXPECT_FALSE(shared::parse_language(name)) << name;
    }
}

}  // namespace
