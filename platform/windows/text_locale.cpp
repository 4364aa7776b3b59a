/*
 * Defines Utf8ThreadLocale's constructor and destructor as compiler defaults, with no body of
 * their own.
 */
#include "platform/text_locale.hpp"

namespace platform {

Utf8ThreadLocale::Utf8ThreadLocale() noexcept = default;

Utf8ThreadLocale::~Utf8ThreadLocale() = default;

}  // namespace platform
