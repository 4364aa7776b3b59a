/*
 * Holds the localized texts of each message kind, and LangMessage, a value carrying a kind plus up
 * to two payload strings. A constexpr table gives each kind its case name, an English text and a
 * Russian text. The table is indexed by the kind's numeric value, which the static_asserts keep in
 * step with the enum. Factory functions store payloads in first_ and second_, and the accessors
 * expose them only for kinds that use them. text() fills the chosen language's pattern, and
 * debug() prints the case name with its payloads.
 */
#include "shared/lang.hpp"

#include <array>

#include "shared/error.hpp"

namespace shared {

namespace {

// One table row. name spells the kind as its enum case for name() and debug(), and either text may
// contain one "{}" for the payload.
struct MessageTexts {
    LangMessageKind kind;
    std::string_view name;
    std::string_view english;
    std::string_view russian;
};

using K = LangMessageKind;

// "{}" marks where the payload goes. The Russian texts call an instance a
// "версия" throughout.
constexpr std::array<MessageTexts, lang_message_count> texts{{
    {K::AuthMessage, "AuthMessage",
     "Authorize in the browser window.\nOr open the link manually.",
     "Авторизуйтесь в открывшемся окне браузера.\nИли откройте ссылку вручную."},
    {K::DeviceAuthMessage, "DeviceAuthMessage",
     "Authorize in the browser window.\nOr open the link manually and enter the code: {}",
     "Авторизуйтесь в открывшемся окне браузера.\nИли откройте ссылку вручную и введите код: {}"},
    {K::AuthTimeout, "AuthTimeout", "Authorization timeout", "Время авторизации истекло"},
    {K::UnknownAuthError, "UnknownAuthError", "Authorization error", "Ошибка авторизации"},
    {K::AuthorizeUsing, "AuthorizeUsing", "Authorize using {}", "Авторизуйтесь через {}"},
    {K::Authorizing, "Authorizing", "Authorizing...", "Авторизация..."},
    {K::SelectInstance, "SelectInstance", "Select instance:", "Выберите версию:"},
    {K::NotSelected, "NotSelected", "Not selected", "Не выбрано"},
    {K::NoInstances, "NoInstances", "No instances fetched", "Версии не получены"},
    {K::CheckingFiles, "CheckingFiles", "Checking files...", "Проверка файлов..."},
    {K::DownloadingFiles, "DownloadingFiles", "Downloading files...", "Загрузка файлов..."},
    {K::SyncInstance, "SyncInstance", "Sync instance", "Синхронизировать версию"},
    {K::InstanceNotSynced, "InstanceNotSynced", "Instance not synced", "Версия не синхронизирована"},
    {K::InstanceSynced, "InstanceSynced", "Instance up-to-date", "Версия актуальна"},
    {K::NoConnectionToSyncServer, "NoConnectionToSyncServer",
     "No connection to instance sync server", "Нет соединения с сервером синхронизации версий"},
    {K::InstanceSyncError, "InstanceSyncError", "Error syncing instance", "Ошибка синхронизации версии"},
    {K::CheckingJava, "CheckingJava", "Checking Java...", "Проверка Java..."},
    {K::DownloadingJava, "DownloadingJava", "Downloading Java...", "Загрузка Java..."},
    {K::JavaInstalled, "JavaInstalled", "Java {} installed", "Java {} установлена"},
    {K::NeedJava, "NeedJava", "Java {} not installed", "Java {} не установлена"},
    {K::UnknownErrorDownloadingJava, "UnknownErrorDownloadingJava", "Error downloading Java",
     "Ошибка загрузки Java"},
    {K::NoConnectionToJavaServer, "NoConnectionToJavaServer", "No connection to Java download server",
     "Нет соединения с сервером загрузки Java"},
    {K::UnknownJavaVersion, "UnknownJavaVersion", "Unknown Java version", "Неизвестная версия Java"},
    {K::Settings, "Settings", "Settings", "Настройки"},
    {K::InstanceSettings, "InstanceSettings", "Instance settings", "Настройки версии"},
    {K::SelectedJavaPath, "SelectedJavaPath", "Selected Java path:", "Выбранный путь к Java:"},
    {K::NoJavaPath, "NoJavaPath", "No Java path selected", "Путь к Java не выбран"},
    {K::AllocatedMemory, "AllocatedMemory", "Allocated memory", "Выделенная память"},
    {K::SelectJavaPath, "SelectJavaPath", "Select Java path", "Выбрать путь к Java"},
    {K::Launch, "Launch", "Launch", "Запустить"},
    {K::LaunchError, "LaunchError", "Error launching", "Ошибка запуска"},
    {K::ProcessErrorCode, "ProcessErrorCode", "Process exited with code: {}",
     "Процесс завершился с кодом: {}"},
    {K::Running, "Running", "Running...", "Игра запущена..."},
    {K::LanguageName, "LanguageName", "English", "Русский"},
    {K::DownloadingUpdate, "DownloadingUpdate", "Downloading update...", "Загрузка обновления..."},
    {K::CheckingForUpdates, "CheckingForUpdates", "Checking for updates...", "Проверка обновлений..."},
    {K::Launching, "Launching", "Launching...", "Запуск..."},
    {K::ErrorCheckingForUpdates, "ErrorCheckingForUpdates", "Error checking for updates",
     "Ошибка проверки обновлений"},
    {K::ErrorDownloadingUpdate, "ErrorDownloadingUpdate", "Error downloading update",
     "Ошибка загрузки обновления"},
    {K::NoConnectionToUpdateServer, "NoConnectionToUpdateServer", "No connection to update server",
     "Нет соединения с сервером обновлений"},
    {K::ErrorReadOnly, "ErrorReadOnly", "Error: read-only mode", "Ошибка: режим только для чтения"},
    {K::ProceedToLauncher, "ProceedToLauncher", "Proceed to launcher", "Перейти к лаунчеру"},
    {K::Authorization, "Authorization", "Authorization", "Авторизация"},
    {K::ForceOverwrite, "ForceOverwrite", "Overwrite optional files",
     "Перезаписать необязательные файлы"},
    {K::ForceOverwriteWarning, "ForceOverwriteWarning",
     "Warning: this may overwrite such files as configs, server list, etc.",
     "Внимание: это может перезаписать такие файлы, как настройки, список серверов и т. д."},
    {K::KillMinecraft, "KillMinecraft", "Kill Minecraft", "Закрыть Minecraft"},
    {K::HideLauncherAfterLaunch, "HideLauncherAfterLaunch", "Hide launcher after launch",
     "Скрывать лаунчер после запуска"},
    {K::DownloadAndLaunch, "DownloadAndLaunch", "Download and launch", "Загрузить и запустить"},
    {K::CancelLaunch, "CancelLaunch", "Cancel launch", "Отменить запуск"},
    {K::CancelDownload, "CancelDownload", "Cancel download", "Отменить загрузку"},
    {K::Retry, "Retry", "Retry", "Повторить"},
    {K::OpenLogs, "OpenLogs", "Open logs folder", "Открыть папку с логами"},
    {K::LoadingMetadata, "LoadingMetadata", "Loading metadata...", "Загрузка метаданных..."},
    {K::MetadataErrorOffline, "MetadataErrorOffline", "No connection to metadata server",
     "Нет соединения с сервером метаданных"},
    {K::MetadataFetchError, "MetadataFetchError", "Error fetching metadata",
     "Ошибка загрузки метаданных"},
    {K::NewInstance, "NewInstance", "New instance", "Новая версия"},
    {K::NewInstanceName, "NewInstanceName", "New instance name", "Название новой версии"},
    {K::GameVersion, "GameVersion", "Game version", "Версия игры"},
    {K::Loader, "Loader", "Loader", "Лоадер"},
    {K::LoaderVersion, "LoaderVersion", "Loader version", "Версия лоадера"},
    {K::InstanceNameExists, "InstanceNameExists", "Instance name already exists",
     "Версия с таким названием уже существует"},
    {K::CreateInstance, "CreateInstance", "Create instance", "Создать версию"},
    {K::CreatingInstance, "CreatingInstance", "Creating instance...", "Создание версии..."},
    {K::Cancel, "Cancel", "Cancel", "Отмена"},
    {K::InstanceGenerateErrorOffline, "InstanceGenerateErrorOffline",
     "Error generating instance: no connection", "Ошибка создания версии: нет соединения"},
    {K::InstanceGenerateError, "InstanceGenerateError", "Error generating instance",
     "Ошибка создания версии"},
    {K::LongTimeWarning, "LongTimeWarning", "This may take a couple of minutes",
     "Это может занять пару минут"},
    {K::DeleteInstance, "DeleteInstance", "Delete instance", "Удалить версию"},
    {K::SelectInstanceToDelete, "SelectInstanceToDelete", "Select instance to delete",
     "Выберите версию для удаления"},
    {K::ConfirmDelete, "ConfirmDelete", "I understand that this action is irreversible",
     "Я понимаю, что назад пути нет"},
    {K::Delete, "Delete", "Delete", "Удалить"},
    {K::AddAccount, "AddAccount", "Add account", "Добавить аккаунт"},
    {K::SelectAccount, "SelectAccount", "Select account", "Выберите аккаунт"},
    {K::AddAndAuthenticate, "AddAndAuthenticate", "Add and authenticate", "Добавить и авторизоваться"},
    {K::Offline, "Offline", "Offline", "Офлайн"},
    {K::FetchingRemote, "FetchingRemote", "Fetching...", "Получение данных..."},
    {K::ErrorFetchingRemote, "ErrorFetchingRemote", "Error fetching", "Ошибка получения данных"},
    {K::InstanceSyncProgress, "InstanceSyncProgress", "Instance sync progress",
     "Ход синхронизации версии"},
    {K::AddOfflineAccount, "AddOfflineAccount", "Add offline account", "Добавить офлайн-аккаунт"},
    {K::EnterNickname, "EnterNickname", "Enter nickname", "Введите никнейм"},
    {K::GettingMetadata, "GettingMetadata", "Getting metadata...", "Получение метаданных..."},
    {K::NoMetadata, "NoMetadata", "No metadata", "Нет метаданных"},
    {K::ReadLocalRemoteError, "ReadLocalRemoteError", "Local metadata (fetch error)",
     "Локальные метаданные (ошибка загрузки)"},
    {K::ReadLocalOffline, "ReadLocalOffline", "Local metadata (offline)", "Локальные метаданные (офлайн)"},
    {K::ErrorGettingMetadata, "ErrorGettingMetadata", "Error getting metadata",
     "Ошибка получения метаданных"},
    {K::InvalidJavaInstallation, "InvalidJavaInstallation", "Invalid Java Installation",
     "Некорректная установка Java"},
}};

// Checks at compile time that row i holds the kind whose value is i, which texts_of relies on. A
// row missing from the initializer is value-initialized with kind value 0, so it fails this check
// at any index past the first.
constexpr bool texts_in_case_order() {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (static_cast<std::size_t>(texts[i].kind) != i) return false;
    }
    return true;
}
static_assert(texts_in_case_order(), "the text table must follow the order of the cases");
// Ties lang_message_count to the last case, so the array's fixed size matches the enum. A new case
// needs a row at its matching position, and this assert must be changed to name the new last case.
static_assert(static_cast<std::size_t>(K::InvalidJavaInstallation) + 1 == lang_message_count);

// Indexes directly with no search; every declared case has its own row because of the two checks
// above.
const MessageTexts& texts_of(LangMessageKind kind) { return texts[static_cast<std::size_t>(kind)]; }

// Puts `payload` in place of the first "{}", unchanged (braces in the payload
// stay as they are).
std::string substitute(std::string_view pattern, std::string_view payload) {
    // Only the first "{}" is replaced, and a pattern without one comes back as it is. Worked
    // example: "Java {} installed" with payload "17" gives "Java 17 installed".
    const auto at = pattern.find("{}");
    if (at == std::string_view::npos) return std::string(pattern);
    std::string out;
    // Reserves two bytes more than needed, since the two braces are dropped.
    out.reserve(pattern.size() + payload.size());
    out.append(pattern.substr(0, at));
    out.append(payload);
    out.append(pattern.substr(at + 2));
    return out;
}

}  // namespace

// Returns the same names parse_language accepts, so a language written with this function reads
// back unchanged.
std::string_view to_string(Language language) noexcept {
    switch (language) {
        case Language::English: return "English";
        case Language::Russian: return "Russian";
    }
    // Reached only for a value outside the declared cases, which falls back to English.
    return "English";
}

// The match is exact and case-sensitive, so "english" or " English" gives nullopt.
std::optional<Language> parse_language(std::string_view name) noexcept {
    if (name == "English") return Language::English;
    if (name == "Russian") return Language::Russian;
    return std::nullopt;
}

// The URL goes in first_ and second_ stays empty. url() returns it, but text() never puts it in
// the text.
LangMessage LangMessage::AuthMessage(std::string url) {
    return LangMessage(K::AuthMessage, std::move(url), {});
}

// The URL goes in first and the code in second; url(), code(), text() and debug() read them from
// those two slots.
LangMessage LangMessage::DeviceAuthMessage(std::string url, std::string code) {
    return LangMessage(K::DeviceAuthMessage, std::move(url), std::move(code));
}

LangMessage LangMessage::AuthorizeUsing(std::string backend) {
    return LangMessage(K::AuthorizeUsing, std::move(backend), {});
}

// The Java version is kept as text in first_, where version() and text() read it.
LangMessage LangMessage::JavaInstalled(std::string version) {
    return LangMessage(K::JavaInstalled, std::move(version), {});
}

LangMessage LangMessage::NeedJava(std::string version) {
    return LangMessage(K::NeedJava, std::move(version), {});
}

// The exit code arrives already as text and is inserted into the pattern exactly as given.
LangMessage LangMessage::ProcessErrorCode(std::string code) {
    return LangMessage(K::ProcessErrorCode, std::move(code), {});
}

std::string_view LangMessage::name() const noexcept { return texts_of(kind_).name; }

// Both auth kinds keep their URL in first_. Every other kind answers nullopt, even when its first_
// holds a payload.
std::optional<std::string_view> LangMessage::url() const noexcept {
    if (kind_ == K::AuthMessage || kind_ == K::DeviceAuthMessage) return first_;
    return std::nullopt;
}

// Only the device flow carries a second payload.
std::optional<std::string_view> LangMessage::code() const noexcept {
    if (kind_ == K::DeviceAuthMessage) return second_;
    return std::nullopt;
}

std::optional<std::string_view> LangMessage::version() const noexcept {
    if (kind_ == K::JavaInstalled || kind_ == K::NeedJava) return first_;
    return std::nullopt;
}

// Serves the two kinds whose single payload is neither a URL nor a Java version.
std::optional<std::string_view> LangMessage::value() const noexcept {
    if (kind_ == K::AuthorizeUsing || kind_ == K::ProcessErrorCode) return first_;
    return std::nullopt;
}

std::string LangMessage::text(Language language) const {
    const MessageTexts& entry = texts_of(kind_);
    // Any language other than English selects the Russian text.
    const std::string_view pattern = language == Language::English ? entry.english : entry.russian;
    switch (kind_) {
        // The link is shown beside the text, never in it.
        case K::AuthMessage: return std::string(pattern);
        // The code, not the URL, fills the "{}". With code "AB-12", the English text ends in
        // "enter the code: AB-12".
        case K::DeviceAuthMessage: return substitute(pattern, second_);
        case K::AuthorizeUsing:
        case K::JavaInstalled:
        case K::NeedJava:
        // Each of these patterns has one "{}", filled with first_: ProcessErrorCode("1") gives
        // "Process exited with code: 1".
        case K::ProcessErrorCode: return substitute(pattern, first_);
        // Kinds without a payload return their pattern as written.
        default: return std::string(pattern);
    }
}

std::string LangMessage::debug() const {
    const std::string_view case_name = name();
    switch (kind_) {
        // In fmt, "{{" and "}}" are literal braces, so this prints the case name, then " { url: ",
        // the URL passed through debug_quote, and " }".
        case K::AuthMessage: return fmt::format("{} {{ url: {} }}", case_name, debug_quote(first_));
        case K::DeviceAuthMessage:
            return fmt::format("{} {{ url: {}, code: {} }}", case_name, debug_quote(first_),
                               debug_quote(second_));
        case K::JavaInstalled:
        case K::NeedJava: return fmt::format("{} {{ version: {} }}", case_name, debug_quote(first_));
        case K::AuthorizeUsing:
        // These two kinds print in call form, with the case name followed by the quoted payload in
        // parentheses, unlike the braced field form above.
        case K::ProcessErrorCode: return fmt::format("{}({})", case_name, debug_quote(first_));
        // Kinds without a payload print just their case name, such as "Launch".
        default: return std::string(case_name);
    }
}

// Free-function form of LangMessage::text, returning the same string.
std::string lang_text(const LangMessage& message, Language language) { return message.text(language); }

}  // namespace shared
