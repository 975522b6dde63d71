// The animation's rules that the window and gifloom-cli share: the settings' ranges and
// defaults, the size limits, the interval's steps and how the pages are coded.
#pragma once

#include "gifloom/animation/animation_size.h"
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

// What the form's edits accept.
inline constexpr Range<double> kMultiplierRange{0.1, 10.0};
inline constexpr Range<unsigned> kCustomWidthRange{16, 1280};
inline constexpr Range<unsigned> kCustomHeightRange{16, 1024};

// The interval moves in tenths of a second, from 0 to 2 seconds (the speed slider's steps).
inline constexpr int kIntervalStepMs = 100;
inline constexpr int kMaxIntervalSteps = 20;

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
