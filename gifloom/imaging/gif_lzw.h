// LZW coding of one GIF image's palette indices, exact or lossy.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// For lossy coding: the indices each index may stand in for, nearest first. An index with no
// list (or an empty one) is always coded exactly.
using CloseIndices = std::vector<std::vector<std::uint8_t>>;

// Appends the image data of a GIF image to out: the minimum code size byte, the codes in
// sub-blocks of at most 255 bytes, and the block terminator. Every index must be below
// 2^minCodeSize (2 to 8). With close indices, a string in the table is taken for the
// pixels ahead when each of them is the same or one of its close indices; indices is then
// changed to the pixels a decoder will show.
void AppendLzwImage(std::vector<std::uint8_t>& indices, int minCodeSize,
                    const CloseIndices* close, std::vector<std::uint8_t>& out);

}  // namespace imaging
