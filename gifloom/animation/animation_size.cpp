// The size of the animation (from the pictures in the list) and how a picture fits a box.
#include "gifloom/animation/animation_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace animation {
namespace {

// The smallest-picture rule starts from this size, so it never gives more in either
// direction even when every picture is larger.
constexpr float kSmallestStart = 1024.0f;

// Truncation toward zero that stays defined for every float: NaN gives 0 and values past
// the range of int give its end.
int Truncate(float value) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    if (std::isnan(value)) return 0;
    if (value >= static_cast<float>(kMax)) return kMax;  // 2^31: one past the largest int
    if (value <= static_cast<float>(kMin)) return kMin;
    return static_cast<int>(value);
}

PictureSize FirstTimesMultiplier(double multiplier, int count,
                                 const std::function<PictureSize(int)>& sizeOf) {
    const PictureSize first = count > 0 ? sizeOf(0) : PictureSize{0, 0};
    // The product is taken in double precision and only then stored in single precision.
    return {static_cast<float>(multiplier * first.width),
            static_cast<float>(multiplier * first.height)};
}

// Width and height are chosen each on its own: 640 x 480 and 480 x 640 give 640 x 640.
PictureSize Largest(int count, const std::function<PictureSize(int)>& sizeOf) {
    PictureSize size{0, 0};
    for (int i = 0; i < count; ++i) {
        const PictureSize picture = sizeOf(i);
        if (picture.width > size.width) size.width = picture.width;
        if (picture.height > size.height) size.height = picture.height;
    }
    return size;
}

PictureSize Smallest(int count, const std::function<PictureSize(int)>& sizeOf) {
    PictureSize size{kSmallestStart, kSmallestStart};
    for (int i = 0; i < count; ++i) {
        const PictureSize picture = sizeOf(i);
        if (picture.width < size.width) size.width = picture.width;
        if (picture.height < size.height) size.height = picture.height;
    }
    return size;
}

// A side of 0 follows the other side by the first picture's aspect, rounded to the nearest
// pixel as ImageMagick rounds "480x" and "x270".
PictureSize Custom(const SizeSettings& settings, int count,
                   const std::function<PictureSize(int)>& sizeOf) {
    PictureSize size{static_cast<float>(settings.customWidth),
                     static_cast<float>(settings.customHeight)};
    if ((size.width > 0 && size.height > 0) || count == 0) return size;
    const PictureSize first = sizeOf(0);
    if (!(first.width > 0) || !(first.height > 0)) return size;
    if (size.width > 0)
        size.height = std::max(1.0f, std::round(size.width * first.height / first.width));
    else
        size.width = std::max(1.0f, std::round(size.height * first.width / first.height));
    return size;
}

// Each side on its own, minimum first. A NaN (an absurd multiplier) fails every
// comparison, so the minimum tests are written to catch it rather than let it through.
PictureSize Clamped(PictureSize size, const SizeLimits& limits) {
    if (!(size.width >= limits.minWidth)) size.width = limits.minWidth;
    if (!(size.height >= limits.minHeight)) size.height = limits.minHeight;
    if (size.width > limits.maxWidth) size.width = limits.maxWidth;
    if (size.height > limits.maxHeight) size.height = limits.maxHeight;
    return size;
}

// No picture has a side of 0 pixels, and the engine refuses to resize to one: a very
// thin picture (2000 x 1 fitted into 640 x 480) keeps a line of 1 pixel.
PixelSize AtLeastOnePixel(float width, float height) {
    return {std::max(1, Truncate(width)), std::max(1, Truncate(height))};
}

// The shared rule of FitWithin and ScaleToFit, in single precision. A picture without a
// positive width and height (or with a NaN side) has no shape to keep and gives 1 x 1; a
// box side below 1 counts as 1, so nothing is divided by zero and the result stays as
// close to the box as whole pixels allow.
PixelSize Scaled(PictureSize picture, PixelSize box, bool onlyShrink) {
    if (!(picture.width > 0) || !(picture.height > 0)) return {1, 1};
    const float w = picture.width, h = picture.height;
    const float bw = static_cast<float>(std::max(box.width, 1));
    const float bh = static_cast<float>(std::max(box.height, 1));
    if (onlyShrink && w <= bw && h <= bh) return AtLeastOnePixel(w, h);
    // On equal ratios the height is the limit: it is set to the box exactly and the width
    // follows, so float rounding can only cost the width a pixel, never the height.
    if (h / bh >= w / bw) return AtLeastOnePixel((bh / h) * w, bh);
    return AtLeastOnePixel(bw, (bw / w) * h);
}

}  // namespace

PixelSize ComputeAnimationSize(const SizeSettings& settings, int count,
                               const std::function<PictureSize(int)>& sizeOf,
                               const SizeLimits& limits) {
    PictureSize size;
    switch (settings.sizeRule) {
        case SizeRule::kLargest:
            size = Largest(count, sizeOf);
            break;
        case SizeRule::kSmallest:
            size = Smallest(count, sizeOf);
            break;
        case SizeRule::kCustom:
            size = Custom(settings, count, sizeOf);
            break;
        default:  // kFirstPicture, and any value the settings should not hold
            size = FirstTimesMultiplier(settings.sizeMultiplier, count, sizeOf);
            break;
    }
    size = Clamped(size, limits);
    return {Truncate(size.width), Truncate(size.height)};
}

PixelSize FitWithin(PictureSize picture, PixelSize box) {
    return Scaled(picture, box, true);
}

PixelSize ScaleToFit(PictureSize picture, PixelSize box) {
    return Scaled(picture, box, false);
}

}  // namespace animation
