// Writing a picture as a PNG file, as a palette wherever its colours allow.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace imaging {

// A picture of 8-bit samples, channels (3: RGB, 4: RGBA) per pixel, row after row.
struct PngPixels {
    const std::uint8_t* samples = nullptr;
    int width = 0;
    int height = 0;
    int channels = 3;
    // Bytes from one pixel to the next, at least channels; 0 means channels. RGB taken from
    // RGBA samples (3 and 4) leaves the alpha out.
    int step = 0;
};

// The whole PNG file of pixels, exact: indexed (at 1, 2, 4 or 8 bits, with the alpha of each
// entry where any pixel is not opaque) when at most 256 colours occur, else RGB or RGBA.
// Throws std::bad_alloc, or std::invalid_argument for a picture of no size or of other
// channels.
std::vector<std::uint8_t> EncodePng(const PngPixels& pixels);
// The same, handed to use in memory that this thread keeps for its next picture (up to a
// bound), so that writing picture after picture of one size touches no fresh memory. The
// bytes are valid only during the call.
void EncodePng(const PngPixels& pixels,
               const std::function<void(std::span<const std::uint8_t> file)>& use);

}  // namespace imaging
