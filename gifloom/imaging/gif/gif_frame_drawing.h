// Decoding one GIF frame's LZW data straight onto an RGBA canvas.
#pragma once

#include <cstdint>

#include "gifloom/imaging/gif/gif_file_reader.h"
#include "gifloom/imaging/gif/gif_index.h"

namespace imaging {

// An RGBA canvas of 8-bit samples, rows top to bottom without padding.
struct Canvas {
    std::uint8_t* rgba;
    int width;
    int height;
};

// Draws frame over canvas: pixels of the transparent index, pixels outside the canvas and
// indices beyond the colour table leave the canvas as it was. Data that ends early or
// breaks the LZW rules ends the frame there, as viewers show it. Returns the pixels looked
// at one by one: those outside the canvas are passed over in bulk and decoding stops at
// the canvas's bottom edge, so this never exceeds the canvas's pixels, however large
// the frame claims to be.
std::uint64_t DrawGifFrame(GifFileReader& reader, const GifFrameInfo& frame,
                           const ColourTable& global, Canvas canvas);

}  // namespace imaging
