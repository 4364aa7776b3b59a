#pragma once
// The words the launcher shows: one closed set of interface messages, each with
// an English and a Russian text, and the interface language that picks between them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace shared {

// The interface language, as the `lang` setting holds it.
enum class Language : std::uint8_t {
    English,
    Russian,
};

// The case name ("English", "Russian"), as the settings file stores it.
std::string_view to_string(Language language) noexcept;

// The language whose case name is exactly `name` (letter case included), or none.
std::optional<Language> parse_language(std::string_view name) noexcept;

// The cases of LangMessage, numbered in this order. Where an optional message is
// stored as a number, absence is lang_message_count.
enum class LangMessageKind : std::uint8_t {
    AuthMessage,                   // 0, payload: url
    DeviceAuthMessage,             // 1, payload: url, code
    AuthTimeout,                   // 2
    UnknownAuthError,              // 3
    AuthorizeUsing,                // 4, payload: the account backend's name
    Authorizing,                   // 5
    SelectInstance,                // 6
    NotSelected,                   // 7
    NoInstances,                   // 8
    CheckingFiles,                 // 9
    DownloadingFiles,              // 10
    SyncInstance,                  // 11
    InstanceNotSynced,             // 12
    InstanceSynced,                // 13
    NoConnectionToSyncServer,      // 14
    InstanceSyncError,             // 15
    CheckingJava,                  // 16
    DownloadingJava,               // 17
    JavaInstalled,                 // 18, payload: version
    NeedJava,                      // 19, payload: version
    UnknownErrorDownloadingJava,   // 20
    NoConnectionToJavaServer,      // 21
    UnknownJavaVersion,            // 22
    Settings,                      // 23
    InstanceSettings,              // 24
    SelectedJavaPath,              // 25
    NoJavaPath,                    // 26
    AllocatedMemory,               // 27
    SelectJavaPath,                // 28
    Launch,                        // 29
    LaunchError,                   // 30
    ProcessErrorCode,              // 31, payload: the exit code as decimal text
    Running,                       // 32
    LanguageName,                  // 33
    DownloadingUpdate,             // 34
    CheckingForUpdates,            // 35
    Launching,                     // 36
    ErrorCheckingForUpdates,       // 37
    ErrorDownloadingUpdate,        // 38
    NoConnectionToUpdateServer,    // 39
    ErrorReadOnly,                 // 40
    ProceedToLauncher,             // 41
    Authorization,                 // 42
    ForceOverwrite,                // 43
    ForceOverwriteWarning,         // 44
    KillMinecraft,                 // 45
    HideLauncherAfterLaunch,       // 46
    DownloadAndLaunch,             // 47
    CancelLaunch,                  // 48
    CancelDownload,                // 49
    Retry,                         // 50
    OpenLogs,                      // 51
    LoadingMetadata,               // 52
    MetadataErrorOffline,          // 53
    MetadataFetchError,            // 54
    NewInstance,                   // 55
    NewInstanceName,               // 56
    GameVersion,                   // 57
    Loader,                        // 58
    LoaderVersion,                 // 59
    InstanceNameExists,            // 60
    CreateInstance,                // 61
    CreatingInstance,              // 62
    Cancel,                        // 63
    InstanceGenerateErrorOffline,  // 64
    InstanceGenerateError,         // 65
    LongTimeWarning,               // 66
    DeleteInstance,                // 67
    SelectInstanceToDelete,        // 68
    ConfirmDelete,                 // 69
    Delete,                        // 70
    AddAccount,                    // 71
    SelectAccount,                 // 72
    AddAndAuthenticate,            // 73
    Offline,                       // 74
    FetchingRemote,                // 75
    ErrorFetchingRemote,           // 76
    InstanceSyncProgress,          // 77
    AddOfflineAccount,             // 78
    EnterNickname,                 // 79
    GettingMetadata,               // 80
    NoMetadata,                    // 81
    ReadLocalRemoteError,          // 82
    ReadLocalOffline,              // 83
    ErrorGettingMetadata,          // 84
    InvalidJavaInstallation,       // 85
};

inline constexpr std::size_t lang_message_count = 86;

// The cases without a payload, for their named constructors.
#define ALMAROQ_PLAIN_LANG_MESSAGES(X)                                                          \
    X(AuthTimeout) X(UnknownAuthError) X(Authorizing) X(SelectInstance) X(NotSelected)          \
    X(NoInstances) X(CheckingFiles) X(DownloadingFiles) X(SyncInstance) X(InstanceNotSynced)    \
    X(InstanceSynced) X(NoConnectionToSyncServer) X(InstanceSyncError) X(CheckingJava)          \
    X(DownloadingJava) X(UnknownErrorDownloadingJava) X(NoConnectionToJavaServer)               \
    X(UnknownJavaVersion) X(Settings) X(InstanceSettings) X(SelectedJavaPath) X(NoJavaPath)     \
    X(AllocatedMemory) X(SelectJavaPath) X(Launch) X(LaunchError) X(Running) X(LanguageName)    \
    X(DownloadingUpdate) X(CheckingForUpdates) X(Launching) X(ErrorCheckingForUpdates)          \
    X(ErrorDownloadingUpdate) X(NoConnectionToUpdateServer) X(ErrorReadOnly)                    \
    X(ProceedToLauncher) X(Authorization) X(ForceOverwrite) X(ForceOverwriteWarning)            \
    X(KillMinecraft) X(HideLauncherAfterLaunch) X(DownloadAndLaunch) X(CancelLaunch)            \
    X(CancelDownload) X(Retry) X(OpenLogs) X(LoadingMetadata) X(MetadataErrorOffline)           \
    X(MetadataFetchError) X(NewInstance) X(NewInstanceName) X(GameVersion) X(Loader)            \
    X(LoaderVersion) X(InstanceNameExists) X(CreateInstance) X(CreatingInstance) X(Cancel)      \
    X(InstanceGenerateErrorOffline) X(InstanceGenerateError) X(LongTimeWarning)                 \
    X(DeleteInstance) X(SelectInstanceToDelete) X(ConfirmDelete) X(Delete) X(AddAccount)        \
    X(SelectAccount) X(AddAndAuthenticate) X(Offline) X(FetchingRemote) X(ErrorFetchingRemote)  \
    X(InstanceSyncProgress) X(AddOfflineAccount) X(EnterNickname) X(GettingMetadata)            \
    X(NoMetadata) X(ReadLocalRemoteError) X(ReadLocalOffline) X(ErrorGettingMetadata)           \
    X(InvalidJavaInstallation)

// One interface message: a case and, for six cases, its payload texts. A plain
// value: copies carry their payload, and it moves freely between threads.
class LangMessage {
public:
    // The sign-in link; the text does not contain it.
    static LangMessage AuthMessage(std::string url);
    // The sign-in link and the code to enter there; the text shows only the code.
    static LangMessage DeviceAuthMessage(std::string url, std::string code);
    // The name of the account backend.
    static LangMessage AuthorizeUsing(std::string backend);
    // The Java major version, as text.
    static LangMessage JavaInstalled(std::string version);
    static LangMessage NeedJava(std::string version);
    // The game's exit code, as decimal text.
    static LangMessage ProcessErrorCode(std::string code);

#define ALMAROQ_PLAIN_LANG_MESSAGE_CTOR(name) \
    static LangMessage name() { return LangMessage(LangMessageKind::name, {}, {}); }
    ALMAROQ_PLAIN_LANG_MESSAGES(ALMAROQ_PLAIN_LANG_MESSAGE_CTOR)
#undef ALMAROQ_PLAIN_LANG_MESSAGE_CTOR

    LangMessageKind kind() const noexcept { return kind_; }
    // The case's number, 0 to 85.
    std::size_t number() const noexcept { return static_cast<std::size_t>(kind_); }
    // The case name ("NeedJava").
    std::string_view name() const noexcept;

    // The payload texts, each present only for the cases that carry it.
    std::optional<std::string_view> url() const noexcept;      // AuthMessage, DeviceAuthMessage
    std::optional<std::string_view> code() const noexcept;     // DeviceAuthMessage
    std::optional<std::string_view> version() const noexcept;  // JavaInstalled, NeedJava
    // The single unnamed payload of AuthorizeUsing and ProcessErrorCode.
    std::optional<std::string_view> value() const noexcept;

    // The text in `language`, with the payload in place.
    std::string text(Language language) const;

    // The case name, with any payload in record or tuple notation:
    // DeviceAuthMessage { url: "...", code: "..." }, ProcessErrorCode("1").
    std::string debug() const;

    bool operator==(const LangMessage&) const = default;

private:
    LangMessage(LangMessageKind kind, std::string first, std::string second)
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    LangMessageKind kind_;
    std::string first_;   // url, version or the single value
    std::string second_;  // code
};

// The text of `message` in `language`: the English text for English, else the
// Russian one, with the payload in place of "{}". Never fails.
std::string lang_text(const LangMessage& message, Language language);

}  // namespace shared

#undef ALMAROQ_PLAIN_LANG_MESSAGES
