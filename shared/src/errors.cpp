/*
 * Gives two typed errors their user-facing message and a debug form that quotes the path or name
 * through debug_quote.
 */
#include "shared/errors.hpp"
#include "shared/paths.hpp"

#include <fmt/format.h>

#include "shared/error.hpp"

namespace shared {

// The path is turned into UTF-8 text before it is formatted.
std::string HashMissing::message() const { return fmt::format("Hash of file {} is missing", paths::utf8_text(path)); }
std::string HashMissing::debug() const { return fmt::format("HashMissing({})", debug_quote(paths::utf8_text(path))); }

std::string BadLibraryName::message() const { return "Bad library name: " + name; }
std::string BadLibraryName::debug() const { return fmt::format("BadLibraryName({})", debug_quote(name)); }

}  // namespace shared
