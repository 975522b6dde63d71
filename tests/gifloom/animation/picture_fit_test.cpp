// Laying a picture into the frame (letterbox, fill, stretch) and the rectangle cut before it.
#include "gifloom/animation/picture_fit.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace animation {
// Checks the arithmetic that scales a picture for a frame and picks the rectangle of it to keep,
// then the bounds test for a cut rectangle and its text form. A FitCase gives picture, frame and
// fit, and FitPictureTest compares the whole FittedPicture as well as limits that hold for any
// fit. PrintTo gives GoogleTest a readable form for failed comparisons; it is found by
// argument-dependent lookup, so it has to stay in the namespace of FittedPicture.
void PrintTo(const FittedPicture& fitted, std::ostream* out) {
    *out << fitted.scaled.width << " x " << fitted.scaled.height << ", keeping "
         << GeometryText(fitted.kept);
}
}  // namespace animation

namespace {

using animation::Fit;
using animation::FitPicture;
using animation::FittedPicture;
using animation::PictureSize;
using animation::PixelRect;
using animation::PixelSize;

struct FitCase {
    const char* name;
    PictureSize picture;
    PixelSize frame;
    Fit fit;
    FittedPicture expected;
};

class FitPictureTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitPictureTest, ScalesAndKeepsWhatTheFitSays) {
    const FitCase& c = GetParam();
    const FittedPicture fitted = FitPicture(c.picture, c.frame, c.fit);
    EXPECT_EQ(fitted, c.expected);
    // Whatever the fit, the part kept lies within the scaled picture and the frame.
    EXPECT_GE(fitted.kept.left, 0);
    EXPECT_GE(fitted.kept.top, 0);
    EXPECT_LE(fitted.kept.left + fitted.kept.width, fitted.scaled.width);
    EXPECT_LE(fitted.kept.top + fitted.kept.height, fitted.scaled.height);
    // A frame side of 0 counts as one pixel, so the bound is raised to 1; the
    // EmptyFrameCountsAsOnePixel row would fail here otherwise.
    EXPECT_LE(fitted.kept.width, std::max(c.frame.width, 1));
    EXPECT_LE(fitted.kept.height, std::max(c.frame.height, 1));
}

// The expected result when nothing is cut off: the kept rectangle starts at 0, 0 and has the
// scaled size.
FittedPicture Whole(int width, int height) {
    return {{width, height}, {0, 0, width, height}};
}

// NaN compares false with any number, so a check such as "width <= 0" does not catch it. The
// FillNaN row expects the same answer as a picture with no shape.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fill scales by the larger of the two side ratios and cuts the overhang evenly. For 400x300 in
// 100x100 that is 1/3: the width becomes 133, and half of the 33 over, rounded down, is the left
// edge 16. A 2000x1 line in 64x48 grows 48 times to 96000x48, with left at (96000 - 64) / 2 =
// 47968. Letterbox takes the smaller ratio but keeps at least one pixel: 2000x1 in 640x480 would
// be 0.32 high and becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Fits, FitPictureTest,
    testing::Values(
        // The window's rule, bars beside the picture.
        FitCase{"LetterboxEnlarges", {100, 50}, {300, 300}, Fit::kLetterbox, Whole(300, 150)},
        FitCase{
            "LetterboxShrinksTheHeight", {100, 400}, {200, 200}, Fit::kLetterbox, Whole(50, 200)},
        FitCase{"LetterboxEqualRatios", {200, 100}, {100, 50}, Fit::kLetterbox, Whole(100, 50)},
        FitCase{"LetterboxThinLine", {2000, 1}, {640, 480}, Fit::kLetterbox, Whole(640, 1)},
        // Covering the frame, the middle kept.
        FitCase{"FillWide", {400, 300}, {100, 100}, Fit::kFill, {{133, 100}, {16, 0, 100, 100}}},
        FitCase{"FillTall", {300, 400}, {100, 100}, Fit::kFill, {{100, 133}, {0, 16, 100, 100}}},
        FitCase{"FillEnlarges", {50, 50}, {100, 200}, Fit::kFill, {{200, 200}, {50, 0, 100, 200}}},
        FitCase{"FillEqualRatios", {200, 100}, {100, 50}, Fit::kFill, Whole(100, 50)},
        FitCase{"FillOddOverhang", {61, 20}, {20, 20}, Fit::kFill, {{61, 20}, {20, 0, 20, 20}}},
        FitCase{"FillRoundingNeverBelowTheFrame",
                {1000, 333},
                {300, 100},
                Fit::kFill,
                {{300, 100}, {0, 0, 300, 100}}},
        FitCase{"FillThinLine", {2000, 1}, {64, 48}, Fit::kFill, {{96000, 48}, {47968, 0, 64, 48}}},
        FitCase{"FillNoShape", {0, 0}, {64, 48}, Fit::kFill, Whole(64, 48)},
        FitCase{"FillNaN", {kNaN, 10}, {64, 48}, Fit::kFill, Whole(64, 48)},
        // Each side to the frame's.
        FitCase{"StretchWide", {400, 300}, {100, 200}, Fit::kStretch, Whole(100, 200)},
        FitCase{"StretchNoShape", {0, 0}, {64, 48}, Fit::kStretch, Whole(64, 48)},
        FitCase{"EmptyFrameCountsAsOnePixel", {40, 30}, {0, 0}, Fit::kStretch, Whole(1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Edges may touch the border of the 60x40 picture but not pass it: left 30 plus width 30 is 60 and
// fits, left 31 makes 61 and does not. Empty rectangles are refused even at the origin.
TEST(RectangleWithin, TakesOnlyRectanglesWhollyInsideThePicture) {
    struct {
        PixelRect rect;
        bool within;
    } const cases[] = {
        {{0, 0, 60, 40}, true},    {{30, 20, 30, 20}, true},  {{59, 39, 1, 1}, true},
        {{31, 20, 30, 20}, false}, {{30, 21, 30, 20}, false}, {{-1, 0, 10, 10}, false},
        {{0, -1, 10, 10}, false},  {{0, 0, 0, 10}, false},    {{0, 0, 10, 0}, false},
        {{60, 0, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(animation::RectangleWithin(c.rect, {60, 40}), c.within)
            << animation::GeometryText(c.rect);
}

TEST(GeometryText, WritesTheRectangleAsImageMagickDoes) {
    // The fields are given as left, top, width, height, while the text puts the size first and the
    // offset after it.
    EXPECT_EQ(animation::GeometryText({10, 20, 300, 200}), "300x200+10+20");
    EXPECT_EQ(animation::GeometryText({0, 0, 1, 1}), "1x1+0+0");
}

}  // namespace
