// The shared rules: the string table's defaults and limits, and what each coding keeps.
#include "gifloom/animation/animation_rules.h"

#include <gtest/gtest.h>

namespace {

// The expected numbers are written out here, so a changed limit or default fails this test until
// both agree.
TEST(AnimationRules, TheSizeLimitsAndDefaultsComeFromTheStringTable) {
    const animation::SizeLimits limits = animation::AnimationSizeLimits();
    EXPECT_EQ(limits.minWidth, 16);
    EXPECT_EQ(limits.minHeight, 16);
    EXPECT_EQ(limits.maxWidth, 1280);
    EXPECT_EQ(limits.maxHeight, 1024);

    const animation::StartSettings defaults = animation::DefaultSettings();
    // With this rule and 0.5, a first picture of 640 x 480 gives a 320 x 240 animation.
    EXPECT_EQ(defaults.size.sizeRule, animation::SizeRule::kFirstPicture);
    EXPECT_DOUBLE_EQ(defaults.size.sizeMultiplier, 0.5);
    EXPECT_EQ(defaults.size.customWidth, 320u);
    EXPECT_EQ(defaults.size.customHeight, 240u);
    EXPECT_EQ(defaults.pageInterval, 0);
    EXPECT_TRUE(defaults.repeat);
}

TEST(AnimationRules, RangesHoldTheirEndsAndRefuseANaN) {
    EXPECT_TRUE(animation::kMultiplierRange.Holds(0.1));
    EXPECT_TRUE(animation::kMultiplierRange.Holds(10.0));
    EXPECT_FALSE(animation::kMultiplierRange.Holds(0.09));
    // Every ordered comparison with a NaN is false, so a check that only rejects values below or
    // above the ends would let it through.
    EXPECT_FALSE(animation::kMultiplierRange.Holds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(animation::CustomWidthRange().Holds(1280u));
    EXPECT_FALSE(animation::CustomWidthRange().Holds(1281u));
    // 1025 would pass as a width, so this also shows that the height has its own upper end.
    EXPECT_FALSE(animation::CustomHeightRange().Holds(1025u));
    EXPECT_FALSE(animation::CustomHeightRange().Holds(15u));
}

TEST(AnimationRules, TheWindowsCodingLosesNothingAndMakesDefaultIsMildlyLossy) {
    const imaging::GifQuality exact = animation::QualityOf(animation::kWindowCoding);
    // 256 is the most colours a GIF colour table can hold.
    EXPECT_EQ(exact.colours, 256);
    EXPECT_EQ(exact.lossy, 0);
    EXPECT_EQ(exact.reuseDistance, 0);
    const imaging::GifQuality compact = animation::QualityOf(animation::Coding::kCompact);
    EXPECT_EQ(compact.colours, 256);
    // Only the sign is pinned, so the strength can be tuned without touching this test.
    EXPECT_GT(compact.lossy, 0);
    EXPECT_EQ(compact.reuseDistance, 0);
}

}  // namespace
