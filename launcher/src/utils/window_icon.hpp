#pragma once
// Images the window needs as pixels: the embedded window icon, and PNG pictures
// given as bytes (decoded once, then uploaded by the window layer).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace launcher::utils::window_icon {

// 8-bit RGBA, row by row from the top.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// The PNG bytes decoded, or nothing when they are not a PNG that can be read.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png);

// The embedded 512 x 512 icon; stops start-up with "Failed to open icon path"
// when it cannot be decoded.
RgbaImage load_window_icon();

}  // namespace launcher::utils::window_icon
