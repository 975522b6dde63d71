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
};

}  // namespace imaging
