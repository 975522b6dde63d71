// How a picture is laid into the animation's frame (letterbox, fill, stretch), and the
// rectangle cut from each picture before that.
#pragma once

#include <string>

#include "gifloom/animation/animation_size.h"

namespace animation {

// letterbox: the whole picture, aspect kept, touching the frame in one direction, with bars
// beside it (ScaleToFit, the window's rule); fill: aspect kept, covering the frame, the middle
// kept and the overhang cut away; stretch: each side scaled to the frame's.
enum class Fit { kLetterbox, kFill, kStretch };

// A rectangle of whole pixels; left and top from the picture's top left corner.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// What is done to a picture to lay it in a frame: resized to scaled, then the part kept cut
// from that (all of it but with kFill, which keeps exactly the frame's size from the middle).
struct FittedPicture {
    PixelSize scaled;
    PixelRect kept;
    bool operator==(const FittedPicture&) const = default;
};

// The same rules for every page: the result's sides are at least 1 pixel, and the part kept
// never exceeds the frame.
FittedPicture FitPicture(PictureSize picture, PixelSize frame, Fit fit);

// Whether the rectangle lies wholly within a picture of size (upright, as it is shown).
bool RectangleWithin(const PixelRect& rect, PictureSize size);

// The rectangle as ImageMagick writes a geometry: "WxH+X+Y".
std::string GeometryText(const PixelRect& rect);

}  // namespace animation
