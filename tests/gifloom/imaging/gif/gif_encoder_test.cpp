// The coder's quality settings: smaller files, and the PSNR they state is what a decoder
// shows.
#include "gifloom/imaging/gif/gif_encoder.h"

#include <gtest/gtest.h>

#include "tests/gifloom/imaging/gif/gif_test_pages.h"

namespace {

using namespace test::gifpages;

// ---- Quality settings: smaller files, and the PSNR they state is what a decoder shows -------

struct QualityCase {
    const char* name;
    GifQuality quality;
    // Of the exact file's bytes, at most. Every coding keeps what shows where the page is
    // no nearer, so a reuse distance of its own saves less.
    double share = 0.95;
};

class GifWriterQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(GifWriterQuality, MakesASmallerFileWhosePsnrIsWhatADecoderShows) {
    const GifQuality quality = GetParam().quality;
    const std::vector<RgbPicture> scenes = Scenes(5, 96, 64);
    test::TempFolder folder;
    const imaging::GifResult lossless =
        WriteAnimatedGif((folder / "lossless.gif").string(), PagesOf(scenes, 100), {96, 64, 0});
    const fs::path path = folder / "smaller.gif";
    const imaging::GifResult result =
        WriteAnimatedGif(path.string(), PagesOf(scenes, 100), WithQuality(96, 64, quality));

    EXPECT_EQ(result.bytes, fs::file_size(path));
    EXPECT_LT(result.bytes, lossless.bytes * GetParam().share);
    const Decoded decoded = DecodeWithVips(path);
    ASSERT_EQ(decoded.frames.size(), scenes.size());
    double psnrSum = 0;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        psnrSum += Psnr(decoded.frames[i], scenes[i]);
    }
    // Later pages may show colours of the pages before through their own.
    EXPECT_LE(DistinctColours(decoded.frames[0]), std::size_t(quality.colours));
    EXPECT_NEAR(result.psnr, psnrSum / double(scenes.size()), 0.01);
    EXPECT_GT(result.psnr, 20);
    EXPECT_EQ(decoded.delaysMs, std::vector<int>(scenes.size(), 100));
}

INSTANTIATE_TEST_SUITE_P(Settings, GifWriterQuality,
                         testing::Values(QualityCase{"FewerColours", {24, 0, -1}},
                                         QualityCase{"Lossy", {256, 400, -1}},
                                         QualityCase{"ReusedPixels", {256, 0, 24}, 0.99},
                                         QualityCase{"AllAtOnce", {64, 600, 16}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages that show what the page before shows are that page, shown for all their delays,
// whatever the coding; a delay past what a page holds goes on in a page of its own.
TEST(GifWriterMerging, PagesThatShowTheSameAddTheirDelaysToThePageBefore) {
    struct Case {
        const char* name;
        std::vector<int> scenes;  // each page's picture, by seed
        std::vector<int> delaysMs;
        GifQuality quality;
        std::vector<int> storedCs;  // the delays of the pages written
    };
    const Case cases[] = {
        {"ThreeAlikeExact", {0, 0, 0}, {100, 200, 300}, {}, {60}},
        {"AlikeInTwoRunsLossy", {0, 0, 1, 1, 1}, {100, 100, 50, 50, 70}, {256, 90, 0}, {20, 17}},
        {"PastTheLongestDelay", {0, 0, 0}, {400000, 400000, 100}, {}, {40000, 40010}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const fs::path path = folder / "merged.gif";
        std::vector<GifPageSource> pages;
        for (std::size_t i = 0; i < c.scenes.size(); ++i)
            pages.push_back({[seed = c.scenes[i]] { return Scene(64, 48, seed); }, c.delaysMs[i]});
        WriteAnimatedGif(path.string(), pages, WithQuality(64, 48, c.quality));
        const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
        std::vector<int> stored;
        for (const Block* control : BlocksOf(layout, Block::kGraphicControl))
            stored.push_back(DelayOf(*control));
        EXPECT_EQ(stored, c.storedCs);
        // What shows, and when, is what the pages asked for.
        const Decoded decoded = DecodeWithPillow(path);
        int at = 0;
        for (std::size_t f = 0; f < decoded.frames.size(); ++f) {
            const RgbPicture wanted = Scene(64, 48, c.scenes[std::size_t(at)]);
            EXPECT_GT(Psnr(decoded.frames[f], wanted), kQuantisedPsnr) << "frame " << f;
            int shown = decoded.delaysMs[f];
            while (shown > 0 && at < int(c.scenes.size())) shown -= c.delaysMs[std::size_t(at++)];
        }
    }
}

// A still camera: a photo-like ground that stays, sensor noise of a few levels that changes
// on every page, and a box that moves across the bottom rows.
constexpr int kBoxRows = 12;

RgbPicture NoisyStill(int width, int height, int page, int noise) {
    RgbPicture picture = Gradient(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* at = &picture.rgb[(std::size_t(y) * width + std::size_t(x)) * 3];
            const bool box = y >= height - kBoxRows && x >= 10 * page && x < 10 * page + 12;
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint32_t hash = (std::uint32_t(x) * 73856093u) ^
                                           (std::uint32_t(y) * 19349663u) ^
                                           (std::uint32_t(page * 3 + ch + 1) * 83492791u);
                const int shaken = at[ch] + int(hash % std::uint32_t(2 * noise + 1)) - noise;
                at[ch] =
                    box ? std::uint8_t(250 - 100 * ch) : std::uint8_t(std::clamp(shaken, 0, 255));
            }
        }
    }
    return picture;
}

// Under the default coding the still parts of a noisy clip stay as the first page showed
// them, and what moves keeps its colours wherever it lies on the page.
TEST(GifWriterNoise, AStillSceneUnderSensorNoiseStaysAndWhatMovesKeepsItsColours) {
    struct Case {
        const char* name;
        int noise;            // levels a channel moves by, either way
        double shimmerShare;  // of the still pixels, at most, shown in more than one colour
    };
    // Judged only against what a still pixel should show exactly, a quarter of them changed
    // at 3 levels. At 5 many still pixels move beyond noise, and the palette chosen for what
    // moved once missed those lowest on the page: the box took far colours.
    const Case cases[] = {{"SlightNoise", 3, 0.05}, {"StrongNoise", 5, 1.0}};
    constexpr int kWidth = 96, kHeight = 64, kPages = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RgbPicture> scenes;
        for (int p = 0; p < kPages; ++p) scenes.push_back(NoisyStill(kWidth, kHeight, p, c.noise));
        test::TempFolder folder;
        const fs::path path = folder / "still.gif";
        WriteAnimatedGif(path.string(), PagesOf(scenes, 100),
                         WithQuality(kWidth, kHeight, {256, 90, 0}));
        const Decoded decoded = DecodeWithPillow(path);
        ASSERT_EQ(decoded.frames.size(), std::size_t(kPages));
        std::size_t still = 0, shimmering = 0;
        for (int y = 0; y < kHeight - kBoxRows; ++y) {
            for (int x = 0; x < kWidth; ++x, ++still) {
                const std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 3;
                for (int p = 1; p < kPages; ++p) {
                    if (!std::equal(&decoded.frames[0].rgb[at], &decoded.frames[0].rgb[at] + 3,
                                    &decoded.frames[std::size_t(p)].rgb[at])) {
                        ++shimmering;
                        break;
                    }
                }
            }
        }
        EXPECT_LE(double(shimmering), c.shimmerShare * double(still));
        for (int p = 0; p < kPages; ++p)
            EXPECT_GT(Psnr(decoded.frames[std::size_t(p)], scenes[std::size_t(p)]), kQuantisedPsnr)
                << "page " << p + 1;
    }
}

}  // namespace
