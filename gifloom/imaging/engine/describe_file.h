// What a picture file holds, in the terms a user reads: read from its header and, for a
// GIF, from its blocks, without decoding any picture.
#pragma once

#include <string>
#include <vector>

namespace imaging {

struct FileDescription {
    std::string formatName;  // "GIF", "JPEG", "PNG", "HEIF", "AVIF", "JPEG XL", ...
    int pageCount = 1;
    int width = 0;  // of one page, upright
    int height = 0;
    std::vector<int> delaysMs;  // each page's delay; empty for a format without delays
    int loopCount = -1;         // repeats after the first play (0: for ever); -1: plays once
                                // (a GIF without loop block), or no animation
    // A GIF's largest colour table, in entries; 0 for a picture of full colour.
    int colours = 0;
    int bitsPerSample = 8;      // of a full-colour picture
    int channels = 3;           // of a full-colour picture: 1 grey, 3 colour, with alpha one more
    bool transparency = false;  // a GIF frame with a transparent index, or an alpha channel
};

// Throws ImagingError as QueryFile does.
FileDescription DescribeFile(const std::string& path);

}  // namespace imaging
