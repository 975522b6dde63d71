// What a picture's file information says it is: an animated GIF, or a burst picture.
#pragma once

// A GIF of two pages or more (format code 2).
inline bool IsAnimatedGif(int pageCount, int formatCode) {
    return pageCount >= 2 && formatCode == 2;
}

// One page of exactly 640 x 480 or 960 x 720: a grid of 4 or 9 shots taken in burst mode.
inline bool IsBurstPicture(int pageCount, float width, float height) {
    return pageCount == 1 && ((width == 640 && height == 480) || (width == 960 && height == 720));
}
