// LZW coding of one GIF image's palette indices, exact or lossy.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// For lossy coding: the indices each index may stand in for, nearest first. An index with no
// list (or an empty one) is always coded exactly.
using CloseIndices = std::vector<std::vector<std::uint8_t>>;

// Lossy coding: a pixel may be shown as one of its index's close indices when that colour is
// no more than maxAddedError (squared RGB distance) farther from the pixel's own colour
// than its index's colour is.
struct LossyLzw {
    const CloseIndices* close = nullptr;
    const std::uint8_t* palette = nullptr;  // RGB, 3 bytes per entry
    const std::uint8_t* pixels = nullptr;   // each pixel's own colour, RGBA, 4 bytes per pixel
    int maxAddedError = 0;
};

// Appends the image data of a GIF image to out: the minimum code size byte, the codes in
// sub-blocks of at most 255 bytes, and the block terminator. Every index must be below
// 2^minCodeSize (2 to 8). With lossy coding, a string in the table is taken for the pixels
// ahead when each of them may be shown as that string's index; indices is then changed to
// the pixels a decoder will show. With either, each pixel may instead take either[i] (an
// index that shows it as well, such as the transparent one over what already shows it), where
// that makes the string longer; indices is changed likewise.
void AppendLzwImage(std::vector<std::uint8_t>& indices, int minCodeSize, const LossyLzw* lossy,
                    std::vector<std::uint8_t>& out, const std::uint8_t* either = nullptr);

}  // namespace imaging
