// How a picture is laid into the animation's frame, in whole pixels.
#include "gifloom/animation/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace animation {
namespace {

// The side that the frame's side is cut from: never below it, whatever float rounding does
// to the side that follows the other.
int Covering(float side, int frameSide) {
    const float bounded = std::min(side, 1e9f);
    return std::max(frameSide, std::isnan(bounded) ? frameSide : static_cast<int>(bounded));
}

// Aspect kept, touching the frame in one direction and reaching past it (or to it) in the
// other. As ScaleToFit, the side whose ratio decides is set to the frame's exactly; on equal
// ratios that is the height.
PixelSize CoverFrame(PictureSize picture, PixelSize frame) {
    const float w = picture.width, h = picture.height;
    const float bw = static_cast<float>(frame.width), bh = static_cast<float>(frame.height);
    if (h / bh <= w / bw) return {Covering((bh / h) * w, frame.width), frame.height};
    return {frame.width, Covering((bw / w) * h, frame.height)};
}

}  // namespace

FittedPicture FitPicture(PictureSize picture, PixelSize frame, Fit fit) {
    frame = {std::max(frame.width, 1), std::max(frame.height, 1)};
    PixelSize scaled;
    switch (fit) {
        case Fit::kStretch:
            scaled = frame;
            break;
        case Fit::kFill:
            // A picture without a shape to keep is stretched: there is nothing to cut.
            scaled = picture.width > 0 && picture.height > 0 ? CoverFrame(picture, frame) : frame;
            break;
        default:
            scaled = ScaleToFit(picture, frame);
            break;
    }
    if (fit != Fit::kFill) return {scaled, {0, 0, scaled.width, scaled.height}};
    // The middle; an odd overhang leaves its extra pixel on the right or at the bottom.
    return {scaled,
            {(scaled.width - frame.width) / 2, (scaled.height - frame.height) / 2, frame.width,
             frame.height}};
}

bool RectangleWithin(const PixelRect& rect, PictureSize size) {
    return rect.left >= 0 && rect.top >= 0 && rect.width >= 1 && rect.height >= 1 &&
           double(rect.left) + rect.width <= size.width &&
           double(rect.top) + rect.height <= size.height;
}

std::string GeometryText(const PixelRect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
           std::to_string(rect.left) + "+" + std::to_string(rect.top);
}

}  // namespace animation
