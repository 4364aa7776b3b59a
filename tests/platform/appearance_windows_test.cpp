// The apps' light-theme setting of Windows, read from a registry of the test's own:
// the current user's hive is redirected to a scratch key, so that the user's own
// setting is neither read nor changed.

#include <gtest/gtest.h>

#include "platform/appearance.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

using platform::ColorScheme;

#ifdef _WIN32
// The scratch key sits under the real current-user hive; TearDown deletes it together with its
// parent key.
constexpr const wchar_t* scratch_key = L"Software\\AlmaroqLauncherTests\\AppearanceHive";
constexpr const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class WindowsAppearance : public testing::Test {
protected:
    void SetUp() override {
        // The scratch key is created, or opened if left over, with full access; its handle stays
        // in hive_ for the test's writes.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, scratch_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive_,
                                    nullptr),
                  ERROR_SUCCESS);
        // Redirects HKEY_CURRENT_USER in this process to the scratch key, so the code under test
        // reads its theme value there.
        if (::RegOverridePredefKey(HKEY_CURRENT_USER, hive_) != ERROR_SUCCESS) {
            GTEST_SKIP() << "the current user's hive cannot be redirected here";
        }
        redirected_ = true;
    }
    void TearDown() override {
        // The redirection is undone before the delete below, so RegDeleteTreeW removes the scratch
        // tree from the real hive.
        if (redirected_) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (hive_ != nullptr) ::RegCloseKey(hive_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\AlmaroqLauncherTests");
    }

    // Writes AppsUseLightTheme as a DWORD under the Personalize path inside hive_, the key
    // HKEY_CURRENT_USER now maps to.
    void set_light_theme(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(hive_, personalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                   sizeof(value)),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

    HKEY hive_ = nullptr;
    bool redirected_ = false;
};

TEST_F(WindowsAppearance, FollowsTheAppsLightThemeSetting) {
    // Without the value the answer is NoPreference; 1 then gives Light and 0 gives Dark.
    EXPECT_EQ(platform::system_color_scheme(), ColorScheme::NoPreference) << "no setting yet";
    set_light_theme(1);
    EXPECT_EQ(platform::system_color_scheme(), ColorScheme::Light);
    set_light_theme(0);
    EXPECT_EQ(platform::system_color_scheme(), ColorScheme::Dark);
}
#else
// Off Windows the test exists only to report a skip under the same name.
TEST(WindowsAppearance, FollowsTheAppsLightThemeSetting) { GTEST_SKIP() << "the registry is Windows's own"; }
#endif

}  // namespace
