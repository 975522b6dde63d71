// The animation size rules and the two ways of fitting a picture into a box.
#include "gifloom/animation/animation_size.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace animation {
void PrintTo(const PixelSize& size, std::ostream* out) {
    *out << size.width << " x " << size.height;
}
}  // namespace animation

namespace {

using animation::PictureSize;
using animation::PixelSize;
using animation::SizeLimits;
using animation::SizeSettings;

constexpr SizeLimits kLimits{16, 16, 1280, 1024};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

SizeSettings First(double multiplier, int rule = 0) {
    return {static_cast<animation::SizeRule>(rule), multiplier, 320, 240};
}
SizeSettings Rule(int rule) {
    return {static_cast<animation::SizeRule>(rule), 1.0, 320, 240};
}
SizeSettings Custom(unsigned width, unsigned height) {
    return {animation::SizeRule::kCustom, 1.0, width, height};
}

// The pictures each rule may ask about, in the order it must ask.
std::vector<int> ExpectedQueries(int rule, int count) {
    std::vector<int> indexes;
    if (rule == 3) return indexes;
    if (rule == 1 || rule == 2) {
        for (int i = 0; i < count; ++i) indexes.push_back(i);
        return indexes;
    }
    if (count > 0) indexes.push_back(0);
    return indexes;
}

struct SizeCase {
    const char* name;
    SizeSettings settings;
    std::vector<PictureSize> pictures;
    PixelSize expected;
    SizeLimits limits = kLimits;
};

class ComputeAnimationSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ComputeAnimationSizeTest, FollowsTheRuleAndAsksOnlyForThePicturesItNeeds) {
    const SizeCase& c = GetParam();
    const int count = static_cast<int>(c.pictures.size());
    std::vector<int> queried;
    const PixelSize size = animation::ComputeAnimationSize(
        c.settings, count,
        [&](int index) {
            queried.push_back(index);
            return c.pictures.at(static_cast<std::size_t>(index));
        },
        c.limits);
    EXPECT_EQ(size, c.expected);
    EXPECT_EQ(queried, ExpectedQueries(static_cast<int>(c.settings.sizeRule), count));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ComputeAnimationSizeTest,
    testing::Values(
        // First picture times the multiplier; the second picture is never asked about.
        SizeCase{"FirstHalved", First(0.5), {{333, 250}, {999, 999}}, {166, 125}},
        SizeCase{"FirstTimesTenClampedToMaximum", First(10), {{4000, 3000}}, {1280, 1024}},
        SizeCase{"FirstTimesTenthClampedToMinimum", First(0.1), {{20, 20}}, {16, 16}},
        // The product is taken in double and stored as float before it is truncated:
        // 1.3 x 90 is 116.99999 in float, 0.7 x 90 is 62.99999999999999 in double.
        SizeCase{"FirstProductInDouble", First(1.3), {{90, 170}}, {117, 221}},
        SizeCase{"FirstProductStoredAsFloat", First(0.7), {{90, 170}}, {63, 119}},
        SizeCase{"FirstWithNoPicturesGivesMinimum", First(2), {}, {16, 16}},
        SizeCase{"NaNMultiplierGivesMinimum",
                 First(std::numeric_limits<double>::quiet_NaN()),
                 {{100, 100}},
                 {16, 16}},
        SizeCase{"UnknownRuleWorksAsFirst", First(2, 7), {{100, 50}, {500, 500}}, {200, 100}},
        // Largest and smallest: each side on its own, over every picture.
        SizeCase{"Largest", Rule(1), {{100, 300}, {300, 100}, {200, 200}}, {300, 300}},
        SizeCase{"LargestTakesSidesApart", Rule(1), {{640, 480}, {480, 640}}, {640, 640}},
        SizeCase{"LargestOfNoPicturesGivesMinimum", Rule(1), {}, {16, 16}},
        SizeCase{"SmallestNeverAbove1024", Rule(2), {{2000, 1500}, {1600, 1200}}, {1024, 1024}},
        SizeCase{"SmallestOfOne", Rule(2), {{50, 40}}, {50, 40}},
        SizeCase{"SmallestClampedToMinimum", Rule(2), {{5, 5}}, {16, 16}},
        SizeCase{"SmallestTakesSidesApart", Rule(2), {{300, 40}, {50, 200}}, {50, 40}},
        SizeCase{"SmallestOfNoPictures", Rule(2), {}, {1024, 1024}},
        // Custom: the pictures play no part.
        SizeCase{"Custom", Custom(1280, 1024), {{10, 10}, {20, 20}}, {1280, 1024}},
        SizeCase{"CustomClampedEachSide", Custom(2000, 8), {{10, 10}}, {1280, 16}},
        // The limits are the caller's, not fixed.
        SizeCase{"CallerLimitsCustom", Custom(20, 500), {}, {32, 80}, SizeLimits{32, 32, 100, 80}},
        SizeCase{
            "CallerLimitsLargest", Rule(1), {{200, 10}}, {100, 32}, SizeLimits{32, 32, 100, 80}}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// sizeOf stands for the imaging control, whose failures the editor reports itself.
TEST(ComputeAnimationSize, LetsWhatSizeOfThrowsPassThrough) {
    struct Unreadable {
        int index;
    };
    for (const int rule : {0, 1, 2}) {
        const int failing = rule == 0 ? 0 : 1;
        std::vector<int> queried;
        try {
            animation::ComputeAnimationSize(
                Rule(rule), 3,
                [&](int index) {
                    queried.push_back(index);
                    if (index == failing) throw Unreadable{index};
                    return PictureSize{100, 100};
                },
                kLimits);
            ADD_FAILURE() << "rule " << rule << ": nothing thrown";
        } catch (const Unreadable& e) {
            EXPECT_EQ(e.index, failing) << "rule " << rule;
        }
        EXPECT_EQ(queried, ExpectedQueries(rule, failing + 1)) << "rule " << rule;
    }
}

struct FitCase {
    const char* name;
    PictureSize picture;
    PixelSize box;
    PixelSize fitWithin;   // only shrinks
    PixelSize scaleToFit;  // shrinks or enlarges
};

class FitTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitTest, TouchesTheBoxKeepingTheAspect) {
    const FitCase& c = GetParam();
    EXPECT_EQ(animation::FitWithin(c.picture, c.box), c.fitWithin);
    EXPECT_EQ(animation::ScaleToFit(c.picture, c.box), c.scaleToFit);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FitTest,
    testing::Values(
        FitCase{"WideShrunkToTheWidth", {200, 100}, {156, 142}, {156, 78}, {156, 78}},
        FitCase{"SmallKeptOrEnlarged", {100, 50}, {156, 142}, {100, 50}, {156, 78}},
        FitCase{"EnlargedToTheWidth", {100, 50}, {300, 300}, {100, 50}, {300, 150}},
        FitCase{"EqualRatios", {200, 100}, {100, 50}, {100, 50}, {100, 50}},
        // On equal ratios the height is set exactly and the width takes the float rounding.
        FitCase{"EqualRatiosHeightIsExact", {198, 198}, {100, 100}, {99, 100}, {99, 100}},
        FitCase{"SquareIntoWideBox", {100, 100}, {400, 100}, {100, 100}, {100, 100}},
        FitCase{"ExactlyTheBox", {400, 100}, {400, 100}, {400, 100}, {400, 100}},
        FitCase{"SmallSquareEnlargedToTheHeight", {50, 50}, {400, 100}, {50, 50}, {100, 100}},
        FitCase{"PreviewOfLargePicture", {640, 480}, {208, 189}, {208, 156}, {208, 156}},
        FitCase{"PreviewOfSmallPicture", {160, 120}, {208, 189}, {160, 120}, {208, 156}},
        FitCase{"FractionalSizeTruncated", {166.9f, 125.5f}, {200, 200}, {166, 125}, {200, 150}},
        // A side that would truncate to 0 keeps 1 pixel.
        FitCase{"ThinWideKeepsOneRow", {2000, 1}, {640, 480}, {640, 1}, {640, 1}},
        FitCase{"ThinTallKeepsOneColumn", {1, 2000}, {640, 480}, {1, 480}, {1, 480}},
        FitCase{"SubPixelPicture", {0.5f, 0.5f}, {100, 100}, {1, 1}, {100, 100}},
        // No size to keep, or no box to fit: 1 x 1, never a division by zero.
        FitCase{"PictureWithNoWidth", {0, 50}, {100, 100}, {1, 1}, {1, 1}},
        FitCase{"PictureWithNegativeSide", {-5, 10}, {100, 100}, {1, 1}, {1, 1}},
        FitCase{"PictureOfNaN", {kNaN, 10}, {100, 100}, {1, 1}, {1, 1}},
        FitCase{"BoxWithNoSize", {200, 100}, {0, -3}, {1, 1}, {1, 1}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
