// Which frames of a clip become pages and how long each shows: sampling, parts, variable
// rates, and the rounding to hundredths carried from page to page.
#include "gifloom/imaging/video/clip_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using imaging::PlanPages;
using imaging::TimedPage;

// Frames every 1/rate seconds for seconds.
std::vector<double> Steady(double rate, double seconds) {
    std::vector<double> times;
    for (int i = 0; i < static_cast<int>(rate * seconds + 0.5); ++i) times.push_back(i / rate);
    return times;
}

// The same as a stream in milliseconds states them, each stamp turned into seconds.
std::vector<double> InMilliseconds(double rate, double seconds) {
    std::vector<double> times;
    for (int i = 0; i < static_cast<int>(rate * seconds + 0.5); ++i)
        times.push_back(static_cast<double>(std::llround(i * 1000 / rate)) * 0.001);
    return times;
}

struct PlanCase {
    const char* name;
    std::vector<double> times;
    double end;
    double fps;
    double start;
    std::optional<double> duration;
    double stamp;             // the stream's unit of time
    std::vector<int> frames;  // of each page
    std::vector<int> delays;  // hundredths, of each page
};

class ClipPagePlan : public testing::TestWithParam<PlanCase> {};

TEST_P(ClipPagePlan, TakesTheFrameShowingAtEachSampleWithItsOwnTime) {
    const PlanCase& c = GetParam();
    const std::vector<TimedPage> pages =
        PlanPages(c.times, c.end, c.fps, c.start, c.duration, c.stamp);
    std::vector<int> frames, delays;
    for (const TimedPage& page : pages) {
        frames.push_back(page.frame);
        delays.push_back(page.delayCs);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(delays, c.delays);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipPagePlan,
    testing::Values(
        // 30 frames a second sampled at 15: every other frame, 6.67 hundredths carried as
        // 7, 7, 6 so that a second is exactly 100.
        PlanCase{"HalfTheFramesOfAThirtyFrameClip",
                 Steady(30, 0.4),
                 0.4,
                 15,
                 0,
                 std::nullopt,
                 0,
                 {0, 2, 4, 6, 8, 10},
                 {7, 6, 7, 7, 6, 7}},
        // The same clip stamped in milliseconds: 67 ms is the third frame, not after the
        // sample at 66.7 ms, so the pages stay every other frame.
        PlanCase{"StampsRoundedToTheStreamsUnit",
                 InMilliseconds(30, 0.4),
                 0.4,
                 15,
                 0,
                 std::nullopt,
                 0.001,
                 {0, 2, 4, 6, 8, 10},
                 {7, 6, 7, 7, 6, 7}},
        // A clip slower than the sampling keeps its own frames and their delays.
        PlanCase{"ASlowerClipKeepsItsFrames",
                 Steady(10, 0.5),
                 0.5,
                 15,
                 0,
                 std::nullopt,
                 0,
                 {0, 1, 2, 3, 4},
                 {10, 10, 10, 10, 10}},
        // Variable rate: each page lasts until the next frame, whatever the spacing.
        PlanCase{"AVariableRateKeepsItsTiming",
                 {0, 0.1, 0.15, 0.5},
                 1.0,
                 100,
                 0,
                 std::nullopt,
                 0,
                 {0, 1, 2, 3},
                 {10, 5, 35, 50}},
        // Thirds of a second: the rounding is carried, not lost page by page.
        PlanCase{"RoundingIsCarriedForward",
                 {0, 1.0 / 3, 2.0 / 3},
                 1.0,
                 50,
                 0,
                 std::nullopt,
                 0,
                 {0, 1, 2},
                 {33, 34, 33}},
        // A part: the frame showing at the start is the first page, cut to the part.
        PlanCase{"APartStartsWithTheFrameShowingThen",
                 {0, 0.4, 0.8},
                 1.2,
                 10,
                 0.2,
                 0.4,
                 0,
                 {0, 1},
                 {20, 20}},
        // 600 ms times 0.001 is not 0.5 + 1/10 in doubles; the frame stamped 600 ms is still
        // the one showing at 0.6 s.
        PlanCase{"ASampleOnAFramesTimeTakesThatFrame",
                 InMilliseconds(30, 1.2),
                 1.2,
                 10,
                 0.5,
                 0.3,
                 0,
                 {15, 18, 21},
                 {10, 10, 10}},
        // A page the rounding gives no time is never seen and is left out.
        PlanCase{"APageOfNoHundredthIsLeftOut",
                 {0, 0.1, 0.102, 0.2},
                 0.3,
                 1000,
                 0,
                 std::nullopt,
                 0,
                 {0, 2, 3},
                 {10, 10, 10}},
        // 60 frames a second: a frame that would show for a hundredth is left out, the page
        // before shown the longer, since browsers and ffmpeg show a delay of 1 as 10.
        PlanCase{"NoPageOfOneHundredth",
                 Steady(60, 0.1),
                 0.1,
                 60,
                 0,
                 std::nullopt,
                 0,
                 {0, 1, 3, 4},
                 {2, 3, 2, 3}},
        // The same at 100 frames a second, and a last page too short joins the one before.
        PlanCase{"ALastPageOfOneHundredthJoinsTheOneBefore",
                 Steady(100, 0.05),
                 0.05,
                 100,
                 0,
                 std::nullopt,
                 0,
                 {0, 2},
                 {2, 3}},
        // Longer than a GIF's delay holds: the frame is split into pages of at most 65535.
        PlanCase{"AStillLongerThanADelayIsSplit",
                 {0},
                 700,
                 1,
                 0,
                 std::nullopt,
                 0,
                 {0, 0},
                 {65535, 4465}},
        PlanCase{"APartAfterTheEndHoldsNothing", {0, 0.5}, 1.0, 10, 1.0, std::nullopt, 0, {}, {}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(ClipPagePlanSums, DelaysAddUpToThePartWithinAHundredthWhateverTheRates) {
    for (const double rate : {23.976, 25.0, 29.97, 30.0, 59.94}) {
        for (const double fps : {7.0, 10.0, 12.5, 15.0, 24.0, 50.0}) {
            const std::vector<double> times = Steady(rate, 20);
            const double end = times.size() / rate;
            const std::vector<TimedPage> pages = PlanPages(times, end, fps, 1.25, 10);
            const int sum =
                std::accumulate(pages.begin(), pages.end(), 0,
                                [](int s, const TimedPage& p) { return s + p.delayCs; });
            EXPECT_EQ(sum, 1000) << rate << " frames a second sampled at " << fps;
            for (const TimedPage& page : pages) EXPECT_GT(page.delayCs, 0);
        }
    }
}

// Frames 10^12 s apart: planned by their frames, the pages past the bound counted, not made.
TEST(ClipPagePlanBound, FramesFarApartCostTheirPagesNotTheirSpan) {
    const std::vector<double> times = {0, 1e12, 2e12};
    std::int64_t count = 0;
    const std::vector<TimedPage> pages =
        PlanPages(times, 2e12 + 1, 15, 0, std::nullopt, 0, 100, &count);
    EXPECT_EQ(pages.size(), 101u);
    EXPECT_EQ(count, std::int64_t{2} * 1525902190 + 1);  // 10^14 hundredths in delays of 65535, then 1 s
    for (const TimedPage& page : pages) EXPECT_EQ(page.frame, 0);

    // Within the bound the same plan as sample by sample: the part's frames each once.
    const std::vector<TimedPage> part = PlanPages(times, 2e12 + 1, 15, 1e12 - 1, 2, 0, 100);
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0].frame, 0);
    EXPECT_EQ(part[1].frame, 1);
    EXPECT_EQ(part[0].delayCs + part[1].delayCs, 200);
}

}  // namespace
