// The size of the animation (from the pictures in the list) and how a picture fits a box.
#pragma once

#include <compare>
#include <functional>

namespace animation {

// A picture's size in pixels, as the imaging control reports it (floating point).
struct PictureSize {
    float width;
    float height;
};

// A width and height in whole pixels.
struct PixelSize {
    int width;
    int height;
    auto operator<=>(const PixelSize&) const = default;
};

// How the animation's size is chosen; the values are the form's radio buttons, in order.
// Any other value works as kFirstPicture.
enum class SizeRule : int { kFirstPicture = 0, kLargest = 1, kSmallest = 2, kCustom = 3 };

// The size settings the animation size follows.
struct SizeSettings {
    SizeRule sizeRule;
    double sizeMultiplier;  // 0.1 to 10
    // 16 to 1280 and 16 to 1024 in the window; with kCustom, a side of 0 follows the other
    // by the first picture's aspect (gifloom-cli make's "480x" and "x270").
    unsigned customWidth;
    unsigned customHeight;
};

// Clamps of the computed size (read by the caller from its string table each time).
struct SizeLimits {
    float minWidth, minHeight, maxWidth, maxHeight;
};

// sizeOf(i) gives the size of the picture at list index i (0 = top entry). It is called
// only for the pictures the rule needs, in list order: the first picture's rule only index 0
// (and only when count > 0), the largest and smallest every index 0..count-1, custom none
// (index 0 when one of its sides is 0). Whatever it throws passes through. Width and height
// are clamped each on its own (the aspect is not kept), then truncated toward zero.
PixelSize ComputeAnimationSize(const SizeSettings& settings, int count,
                               const std::function<PictureSize(int)>& sizeOf,
                               const SizeLimits& limits);

// Only shrinks: a picture that fits keeps its size; one that does not is shrunk, aspect
// kept, until it touches the box. Never gives a side below 1 pixel (see the source).
PixelSize FitWithin(PictureSize picture, PixelSize box);

// Shrinks or enlarges, aspect kept, to touch the box in one direction. Never gives a side
// below 1 pixel.
PixelSize ScaleToFit(PictureSize picture, PixelSize box);

}  // namespace animation
