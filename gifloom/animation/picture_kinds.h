// What a picture's file information says it is: an animated GIF, or a burst picture.
#pragma once

#include "gifloom/animation/burst_tiles.h"
#include "gifloom/imaging/engine/format_codes.h"

namespace animation {

// A GIF of two pages or more.
inline bool IsAnimatedGif(int pageCount, int formatCode) {
    return pageCount >= 2 && formatCode == imaging::kFormatGif;
}

// A grid of 4 or 9 shots taken in burst mode, by its page count and size as the imaging
// control reports them.
inline bool IsBurstPicture(int pageCount, float width, float height) {
    return IsBurstSize(pageCount, static_cast<int>(width), static_cast<int>(height));
}

}  // namespace animation
