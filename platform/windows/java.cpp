// win32_text.hpp brings <windows.h> with the project's settings.
#include "win32_text.hpp"

#include <optional>
#include <string>

#include "platform/java.hpp"

namespace platform {

namespace {

using win32::narrow;
using win32::widen;

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }

    // Opens HKEY_LOCAL_MACHINE\<path> for reading, in the view of the launcher's own
    // (64-bit) build: no view flag.
    bool open(const std::wstring& path) {
        return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
    HKEY get() const noexcept { return key_; }

private:
    HKEY key_ = nullptr;
};

// A string, expandable string (not expanded) or multi-string value as text: trailing
// NULs dropped, the NULs between the strings of a multi-string turned into line feeds.
std::optional<std::string> read_text(HKEY key, const std::wstring& name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LONG r = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                          reinterpret_cast<LPBYTE>(data.data()), &got);
        if (r == ERROR_MORE_DATA) continue;  // the value grew meanwhile
        if (r != ERROR_SUCCESS) return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
        data.resize(got / sizeof(wchar_t));
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        if (type == REG_MULTI_SZ) {
            for (auto& c : data) {
                if (c == L'\0') c = L'\n';
            }
        }
        return narrow(data, false);
    }
    return std::nullopt;
}

std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::vector<RegistryJava> registry_java_installations(std::string_view key_path, std::string_view suffix,
                                                      std::string_view home_value) {
    std::vector<RegistryJava> found;
    const auto root_path = widen(key_path);
    const auto wide_suffix = widen(suffix);
    const auto home_name = widen(home_value);
    if (!root_path || !wide_suffix || !home_name) return found;

    std::vector<std::wstring> names;
    {
        Key root;
        if (!root.open(*root_path)) return found;
        // Bounded, so that a registry that keeps failing at every index cannot hold
        // the loop; key names are at most 255 characters.
        for (DWORD index = 0; index < 65536; ++index) {
            wchar_t name[256];
            DWORD length = 256;
            const LONG r = ::RegEnumKeyExW(root.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS) continue;
            const std::wstring_view text(name, length);
            if (!narrow(text, true)) continue;
            names.emplace_back(text);
        }
    }

    for (const auto& name : names) {
        Key install;
        if (!install.open(*root_path + L"\\" + name + *wide_suffix)) continue;
        const auto home = read_text(install.get(), *home_name);
        if (!home) continue;
        auto version = read_text(install.get(), L"Version");
        if (!version) continue;
        found.push_back(RegistryJava{std::move(*version), utf8_path(*home)});
    }
    return found;
}

std::filesystem::path default_jvm_root() { return {}; }

std::vector<std::filesystem::path> jvm_folder_javas(const std::filesystem::path&) { return {}; }

const JavaPackagePlatform& java_package_platform() {
    static const JavaPackagePlatform platform{"windows", "x64", {"tar.gz", "zip"}};
    return platform;
}

}  // namespace platform
