// The file information of a picture, read from its header without decoding the picture.
#pragma once

#include <string>
#include <vector>

namespace imaging {

struct FileInfo {
    int pageCount;  // pages (frames of an animated GIF), at least 1
    int width;      // pixels, of one page
    int height;
    int formatCode;      // 2 GIF, 20 PNG (the divided-page format), 10 JPEG, 3 TIFF, 6 BMP,
                         // 4 FlashPix, 1 any other picture format
    int loopCount = -1;  // a GIF's loop block count (0: for ever); -1: none, or not a GIF
    std::vector<int> delaysMs{};  // a GIF's frames' delays, in order; empty for other formats
};

// Throws ImagingError when path is missing, unreadable, not a picture, of an unsupported
// format or larger than the engine accepts.
FileInfo QueryFile(const std::string& path);

}  // namespace imaging
