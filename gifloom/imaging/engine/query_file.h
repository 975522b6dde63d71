// The file information of a picture, read from its header without decoding the picture.
#pragma once

#include <memory>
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

// The damage in the data of a picture, and the hold that lets it pass.
struct KeptDamage {
    // In libjpeg's words for a JPEG, such as "Corrupt JPEG data: premature end of data
    // segment", in ours for a PNG; "" when the picture has none, or is of a format whose
    // data is not checked.
    std::string damage;
    // While it lives, the file's damage no longer fails its reads: its pixels are made as
    // they decode. Empty when there is no damage.
    std::shared_ptr<const void> hold;
};

// The damage in the data of the picture at path (formatCode as QueryFile gives it), let
// pass for as long as the result's hold lives. Each file is checked once.
KeptDamage LetDamagePass(const std::string& path, int formatCode);

}  // namespace imaging
