#include "platform/system_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>

#include "system_library.hpp"

namespace platform {

namespace {

constexpr std::size_t max_files = 4;

// fontconfig (and FreeType, libpng and Brotli with it) is opened the first time a
// text needs a character the compiled-in faces lack; most runs never do.
#define ALMAROQ_FONTCONFIG_FUNCTIONS(X)                                                                  \
    X(FcInit) X(FcPatternCreate) X(FcPatternDestroy) X(FcCharSetCreate) X(FcCharSetDestroy)             \
    X(FcCharSetAddChar) X(FcCharSetHasChar) X(FcPatternAddCharSet) X(FcPatternAddString) X(FcPatternAddBool) \
    X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontSort) X(FcFontSetDestroy) X(FcPatternGetCharSet)  \
    X(FcPatternGetString)

struct Fontconfig {
    ALMAROQ_FONTCONFIG_FUNCTIONS(ALMAROQ_LIBRARY_FUNCTION)
};

// The library's functions, or nothing when it cannot be used (then no system font is known).
const Fontconfig* fontconfig() {
    static const auto loaded =
        system_library::open_functions<Fontconfig>("libfontconfig.so.1", [](auto& library, Fontconfig& table) {
            ALMAROQ_FONTCONFIG_FUNCTIONS(ALMAROQ_FIND_LIBRARY_FUNCTION)
        });
    return loaded ? &*loaded : nullptr;
}

// Outline formats the window's rasteriser reads; bitmap faces cannot be scaled.
bool readable_format(const Fontconfig& fc, FcPattern* font) {
    FcChar8* format = nullptr;
    if (fc.FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr) return false;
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
    const Fontconfig* loaded = fontconfig();
    if (loaded == nullptr) return files;
    const Fontconfig& fc = *loaded;
    if (!fc.FcInit()) return files;

    FcPattern* pattern = fc.FcPatternCreate();
    FcCharSet* wanted = fc.FcCharSetCreate();
    if (pattern == nullptr || wanted == nullptr) {
        if (wanted != nullptr) fc.FcCharSetDestroy(wanted);
        if (pattern != nullptr) fc.FcPatternDestroy(pattern);
        return files;
    }
    fc.FcCharSetAddChar(wanted, static_cast<FcChar32>(code_point));
    fc.FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    fc.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    fc.FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    fc.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    fc.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = fc.FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    if (sorted != nullptr) {
        for (int i = 0; i < sorted->nfont && files.size() < max_files; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            if (fc.FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
                !fc.FcCharSetHasChar(has, static_cast<FcChar32>(code_point)) || !readable_format(fc, font) ||
                fc.FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
                continue;
            }
            std::filesystem::path path(reinterpret_cast<const char*>(file));
            bool known = false;
            for (const auto& f : files) known = known || f == path;
            if (!known) files.push_back(std::move(path));
        }
        fc.FcFontSetDestroy(sorted);
    }
    fc.FcCharSetDestroy(wanted);
    fc.FcPatternDestroy(pattern);
    return files;
}

}  // namespace platform
