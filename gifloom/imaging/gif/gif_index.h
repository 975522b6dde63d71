// The frame index of a GIF, read by walking its blocks without decoding any frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gifloom/imaging/common/picture_limits.h"

namespace imaging {

// A colour table: entries RGB triples read from the file.
using ColourTable = std::vector<std::uint8_t>;

struct GifFrameInfo {
    std::uint64_t dataOffset = 0;                  // the LZW minimum code size byte
    int left = 0, top = 0, width = 0, height = 0;  // on the logical screen, unclipped
    bool interlaced = false;
    int disposal = 0;        // 0-1 keep, 2 clear to transparent, 3 restore; others keep
    int delayMs = 0;         // 10 x the hundredths of the control extension, 0 without one
    int transparent = -1;    // colour index drawn as nothing; -1 means none
    ColourTable localTable;  // empty: the global table applies
};

struct GifIndex {
    int width = 0;  // the logical screen
    int height = 0;
    ColourTable globalTable;
    bool loopsForEver = false;  // a loop block with count 0
    int loopCount = -1;         // the loop block's count (0 for ever); -1 without one
    std::uint64_t fileSize = 0;
    std::vector<GifFrameInfo> frames;
};

// Walks path's blocks with a bounded buffer. Throws ImagingError for a file that is no
// GIF, holds no frame or more than kMaxGifFrames, or ends inside a block (a missing
// trailer alone is accepted).
GifIndex IndexGif(const std::string& path);
// The same of the file open as descriptor, which path names in messages.
GifIndex IndexGif(int descriptor, const std::string& path);

// Throws ImagingError when the frames of index claim more pixels than a file of its size
// can hold: a forged header must be refused before anything is decoded.
void CheckGifFramesFitFile(const std::string& path, const GifIndex& index);

}  // namespace imaging
