/*
 * Decodes PNG bytes held in memory into 8-bit RGBA pixels with stb_image, and loads the embedded
 * window icon that way, ending the process with status 1 when it cannot be decoded.
 */
#include "utils/window_icon.hpp"

#include "platform/console_text.hpp"
#include "utils/console_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

// Only PNG is read, from memory; nothing of the file system.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace launcher::resources {
std::string_view icon_png();
}

namespace launcher::utils::window_icon {

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
    // stb_image takes the length as an int, so spans longer than INT32_MAX are refused, as is an
    // empty one.
    if (png.empty() || png.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, STBI_rgb_alpha);
    if (pixels == nullptr) return std::nullopt;
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Width times height times 4 bytes, computed in size_t: a 512 x 512 icon copies 1,048,576
    // bytes.
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

RgbaImage load_window_icon() {
    const std::string_view bytes = resources::icon_png();
    auto image = decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!image) {
        (void)platform::write_text(stderr, "Failed to open icon path\n");
        console_exit::exit_process(1);
    }
    return std::move(*image);
}

}  // namespace launcher::utils::window_icon
