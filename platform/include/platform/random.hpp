#pragma once
// The system's random source, for values that must not be guessed.

#include <cstddef>
#include <span>
#include <system_error>

namespace platform {

// Fills `out` from the system's cryptographic random source (getrandom on Linux,
// BCryptGenRandom on Windows). Fails with the system's error; `out` is then not to
// be used.
std::error_code fill_random(std::span<std::byte> out);

}  // namespace platform
