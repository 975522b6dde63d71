// RgbPicture: the plain 8-bit RGB pixels that the engine renders and the GIF writer codes.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// A picture as 8-bit RGB: 3 bytes per pixel, rows top to bottom, no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Empty: every pixel is opaque. Else one byte per pixel, 0 clear to 255 opaque, and rgb
    // holds the colours unmixed with any background.
    std::vector<std::uint8_t> alpha = {};
};

}  // namespace imaging
