#pragma once
// The character set that libraries converting text by the C locale take.

namespace platform {

// While the object lives, the calling thread's narrow text is UTF-8 for such libraries
// (libarchive converts names marked as UTF-8 to it): in the "C" locale, a program's own
// unless it asks for another, every name outside ASCII fails to convert and is lost.
// Linux: the thread takes the "C.UTF-8" locale, and its own again afterwards. Windows:
// nothing (names are taken in wide form there).
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() noexcept;
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    void* utf8_ = nullptr;
    void* previous_ = nullptr;
};

}  // namespace platform
