// What a picture file or a video clip holds, in the terms a user reads: read from its header
// and, for a GIF, from its blocks, for a clip from its packets, without decoding any picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gifloom/imaging/video/clip.h"

namespace imaging {

struct FileDescription {
    std::string formatName;  // "GIF", "JPEG", "PNG", "HEIF", "AVIF", "JPEG XL", ...
    std::int64_t pageCount = 1;  // a clip's may be past what a GIF holds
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
    // The EXIF orientation tag, 1 (as stored) to 8, and the pages' size as stored, before the
    // tag turns them upright.
    int orientation = 1;
    int storedWidth = 0;
    int storedHeight = 0;
    // A picture stored with a palette (a PNG's) is read as full colour: the bits each pixel's
    // index has in the file; 0 for one stored without a palette, or when the format does not say.
    int paletteBits = 0;
    // A video clip's own facts; none for a picture. A clip's formatName is its container,
    // its size the one it is shown at, and its pages those make takes at its default rate.
    std::optional<ClipFacts> clip;
    int turnDegrees = 0;        // clockwise, that a clip's frames are turned to stand upright
    double pagesPerSecond = 0;  // the rate a clip's pages are counted at
};

// Throws ImagingError as QueryFile does; a file that no picture loader reads is described as
// a clip when it is one (LooksLikeClip), and then throws as PlanClip does, except that a clip
// of more pages than a GIF holds is still described.
FileDescription DescribeFile(const std::string& path);

}  // namespace imaging
