// Turning a clip's pictures upright: sample grids and decoded frames turned by quarter turns.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace imaging {

// width x height samples of sampleBytes each (1, 2, 3, 4, 6 or 8), rows srcStride bytes
// apart, turned clockwise by quarterTurns (1 to 3) into dst, whose rows are dstStride bytes
// apart and which is height x width when the turn is odd.
void TurnSamples(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
                 int sampleBytes, std::uint8_t* dst, std::ptrdiff_t dstStride, int quarterTurns);

// frame given buffers for width x height of format, the ones it has kept while the size and
// format stay and no one else holds them; false when memory runs out.
bool ShapeFrame(AVFrame& frame, AVPixelFormat format, int width, int height);

// src turned clockwise by quarterTurns (1 to 3) into out, whose buffers are kept from one
// frame to the next while the size and format stay. A quarter turn of a format whose chroma is
// halved one way only gives the format halved the other way (4:2:2 turns into 4:4:0). The
// colour range and matrix go with the planes. False for a format whose planes cannot be turned
// sample by sample (packed 4:2:2, bit streams, palettes, hardware frames) or has no turned
// counterpart, and when memory runs out; out is then not to be read.
bool TurnFrame(const AVFrame& src, int quarterTurns, AVFrame& out);

}  // namespace imaging
