// The animation's rules that the window and gifloom-cli share: the settings' ranges and
// defaults, the size limits, the interval's steps and how the pages are coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gifloom/animation/animation_size.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/gif/gif_writer.h"

namespace animation {

// A closed range of a setting's values.
template <typename Value>
struct Range {
    Value min;
    Value max;
    // Written so that a NaN is outside.
    bool Holds(Value value) const { return value >= min && value <= max; }
};

// What the form's edits accept. The custom width and height take the animation size
// limits of the string table (AnimationSizeLimits).
inline constexpr Range<double> kMultiplierRange{0.1, 10.0};
Range<unsigned> CustomWidthRange();
Range<unsigned> CustomHeightRange();

// The interval moves in tenths of a second, from 0 to 2 seconds (the speed slider's steps).
inline constexpr int kIntervalStepMs = 100;
inline constexpr int kMaxIntervalSteps = 20;

// What a GIF itself holds, for the command line: a page's delay in hundredths of a second
// in 16 bits (up to 655.35 s).
inline constexpr int kGifDelayStepMs = 10;
inline constexpr int kMaxGifDelaySteps = 65535;
// How many times as fast the command line may play the pages (--speed): 0.01 to 100.
inline constexpr Range<double> kSpeedRange{0.01, 100.0};

// Sizes the command line accepts past the form's clamps. A side may be anything a GIF
// holds, 1 to 65535, so that a small GIF divided and made back keeps its size; the canvas is
// bounded by the pixels a GIF screen may have, to be written or read back, which also bounds
// the memory a page takes while it is coded.
inline constexpr Range<double> kWideMultiplierRange{0.01, 100.0};
inline constexpr Range<unsigned> kWideSideRange{1, 65535};
inline constexpr std::uint64_t kMaxAnimationPixels = imaging::kMaxGifPixels;
inline constexpr SizeLimits kWideSizeLimits{1, 1, 65535, 65535};
// kMaxAnimationPixels as users read it, a square: "8192x8192".
std::string MaxAnimationPixelsText();

// An animation has at most as many pages as our own GIF reader takes back.
inline constexpr std::size_t kMaxAnimationPages = imaging::kMaxGifFrames;

// How the pages are coded. The window's Save codes exactly (each pixel its nearest palette
// colour); gifloom-cli make codes compactly unless asked to code as the window does.
enum class Coding { kExact, kCompact };
inline constexpr Coding kWindowCoding = Coding::kExact;
imaging::GifQuality QualityOf(Coding coding);

// The settings a run starts from, read from the string table.
struct StartSettings {
    SizeSettings size;
    int pageInterval;  // milliseconds
    bool repeat;
};
StartSettings DefaultSettings();

// The clamps of the computed animation size, read from the string table.
SizeLimits AnimationSizeLimits();

}  // namespace animation
