#include "platform/system_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>

namespace platform {

namespace {

constexpr std::size_t max_files = 4;

// Outline formats the window's rasteriser reads; bitmap faces cannot be scaled.
bool readable_format(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr) return false;
    const std::string name(reinterpret_cast<const char*>(format));
    return name == "TrueType" || name == "CFF";
}

}  // namespace

std::vector<std::filesystem::path> font_files_for(char32_t code_point) {
    // fontconfig's default configuration is loaded once and is not safe to build
    // from two threads at once.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::vector<std::filesystem::path> files;
    if (!FcInit()) return files;

    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (pattern == nullptr || wanted == nullptr) {
        if (wanted != nullptr) FcCharSetDestroy(wanted);
        if (pattern != nullptr) FcPatternDestroy(pattern);
        return files;
    }
    FcCharSetAddChar(wanted, static_cast<FcChar32>(code_point));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    if (sorted != nullptr) {
        for (int i = 0; i < sorted->nfont && files.size() < max_files; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, static_cast<FcChar32>(code_point)) || !readable_format(font) ||
                FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
                continue;
            }
            std::filesystem::path path(reinterpret_cast<const char*>(file));
            bool known = false;
            for (const auto& f : files) known = known || f == path;
            if (!known) files.push_back(std::move(path));
        }
        FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return files;
}

}  // namespace platform
