/*
 * Switches the calling thread's character-type locale to C.UTF-8 for a scope and restores the
 * previous locale on destruction; if C.UTF-8 cannot be created, nothing changes.
 */
#include "platform/text_locale.hpp"

#include <locale.h>

namespace platform {

Utf8ThreadLocale::Utf8ThreadLocale() noexcept {
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return;  // without it, the thread's locale stays
    utf8_ = utf8;
    previous_ = ::uselocale(utf8);
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
    if (utf8_ == nullptr) return;
    ::uselocale(static_cast<locale_t>(previous_));
    ::freelocale(static_cast<locale_t>(utf8_));
}

}  // namespace platform
