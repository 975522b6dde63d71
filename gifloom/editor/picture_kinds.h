// What a picture's file information says it is: an animated GIF, or a burst picture.
#pragma once

#include "gifloom/dividers/burst_tiles.h"

// A GIF of two pages or more (format code 2).
inline bool IsAnimatedGif(int pageCount, int formatCode) {
    return pageCount >= 2 && formatCode == 2;
}

// A grid of 4 or 9 shots taken in burst mode, by its page count and size.
inline bool IsBurstPicture(int pageCount, float width, float height) {
    return dividers::IsBurstSize(pageCount, static_cast<int>(width), static_cast<int>(height));
}
