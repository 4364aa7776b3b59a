#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <array>
#include <string_view>

#include "platform/system_fonts.hpp"

namespace platform {

namespace {

constexpr std::size_t max_files = 6;

struct ScriptFaces {
    char32_t first;
    char32_t last;
    std::array<std::wstring_view, 6> files;  // unused places stay empty
};

// The faces Windows installs for a script, best first. A code point outside every
// range gets the general faces alone.
constexpr std::wstring_view chinese_simplified = L"msyh.ttc";
constexpr std::wstring_view chinese_traditional = L"msjh.ttc";
constexpr std::wstring_view japanese = L"YuGothM.ttc";
constexpr std::wstring_view korean = L"malgun.ttf";

constexpr ScriptFaces script_faces[] = {
    {0x0530, 0x058F, {L"segoeui.ttf", L"sylfaen.ttf"}},                     // Armenian
    {0x0590, 0x08FF, {L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf"}},         // Hebrew, Arabic, Syriac
    {0x0900, 0x0DFF, {L"Nirmala.ttf"}},                                      // Indic
    {0x0E00, 0x0EFF, {L"LeelawUI.ttf", L"tahoma.ttf"}},                      // Thai, Lao
    {0x10A0, 0x10FF, {L"segoeui.ttf", L"sylfaen.ttf"}},                      // Georgian
    {0x1100, 0x11FF, {korean}},                                              // Hangul jamo
    {0x1200, 0x139F, {L"ebrima.ttf"}},                                       // Ethiopic
    {0x13A0, 0x167F, {L"gadugi.ttf"}},                                       // Cherokee, Canadian syllabics
    {0x2000, 0x2BFF, {L"seguisym.ttf", L"segoeui.ttf", L"seguiemj.ttf"}},    // punctuation and symbols
    {0x3040, 0x30FF, {japanese, L"meiryo.ttc", L"msgothic.ttc"}},            // kana
    {0x3130, 0x318F, {korean}},                                              // Hangul compatibility jamo
    {0x2E80, 0x9FFF, {chinese_simplified, chinese_traditional, japanese, L"meiryo.ttc", korean, L"simsun.ttc"}},
    {0xAC00, 0xD7FF, {korean}},                                              // Hangul syllables
    {0xF900, 0xFAFF, {chinese_simplified, chinese_traditional, japanese}},   // compatibility ideographs
    {0xFF00, 0xFFEF, {chinese_simplified, japanese, korean}},                // full and half width forms
    {0x1F000, 0x1FAFF, {L"seguiemj.ttf", L"seguisym.ttf"}},                  // emoji and pictographs
    {0x20000, 0x3FFFF, {L"simsunb.ttf", chinese_simplified}},                // rare ideographs
};

constexpr std::array<std::wstring_view, 9> general_faces = {
    L"segoeui.ttf", L"seguisym.ttf", L"seguihis.ttf", L"Nirmala.ttf", L"ebrima.ttf",
    L"tahoma.ttf",  L"arial.ttf",    L"seguiemj.ttf", chinese_simplified};

std::filesystem::path fonts_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder)) && folder != nullptr) path = folder;
    // The text is the caller's to free, on failure as well.
    ::CoTaskMemFree(folder);
    return path;
}

}  // namespace

std::vector<std::filesystem::path> font_files_for(char32_t code_point) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = fonts_folder();
    if (folder.empty()) return files;
    auto add = [&](std::wstring_view name) {
        if (name.empty() || files.size() >= max_files) return;
        std::filesystem::path path = folder / std::wstring(name);
        for (const auto& f : files) {
            if (f == path) return;
        }
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) files.push_back(std::move(path));
    };
    for (const ScriptFaces& script : script_faces) {
        if (code_point < script.first || code_point > script.last) continue;
        for (const std::wstring_view name : script.files) add(name);
    }
    for (const std::wstring_view name : general_faces) add(name);
    return files;
}

}  // namespace platform
