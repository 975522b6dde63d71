// The size search: a file that fits a number of bytes, at the least loss that fits.
#include "gifloom/imaging/gif/gif_size_fit.h"

#include <gtest/gtest.h>
#include <atomic>

#include "tests/gifloom/imaging/gif/gif_test_pages.h"

namespace {

using namespace test::gifpages;

// ---- A file that fits a number of bytes -------------------------------------------------------

// Pages that count how often they are rendered.
struct CountedScenes {
    // Sizes renders once, up front: std::atomic can be neither copied nor moved, so the vector
    // could not grow element by element. The lambdas hold this and a copy of i, so the object has
    // to stay where it was built for as long as pages is in use; moving it would leave them
    // counting in the old place.
    explicit CountedScenes(int count) : renders(std::size_t(count)) {
        for (int i = 0; i < count; ++i) {
            pages.push_back({[this, i] {
                                 ++renders[std::size_t(i)];
                                 return Scene(96, 64, i);
                             },
                             200});
        }
    }
    // Atomic because the writer may call render from worker threads. The counters start at zero
    // and are indexed by page.
    std::vector<std::atomic<int>> renders;
    std::vector<GifPageSource> pages;
};

// Encodes in memory at the quality that belongs to strength, with the same canvas and loop count
// as the searches below, so its sizes can be compared with theirs byte for byte.
std::size_t SizeAtStrength(const std::vector<GifPageSource>& pages, double strength) {
    const GifQuality quality = imaging::QualityAtStrength(GifQuality{}, strength);
    return imaging::EncodeAnimatedGif(pages, WithQuality(96, 64, quality)).bytes.size();
}

TEST(GifWriterWithin, StrengthTakesTheStepsInTurn) {
    struct Step {
        double strength;
        int colours, lossy, reuse;
    };
    const Step steps[] = {{0, 256, 0, 0},        {0.175, 256, 500, 0}, {0.35, 256, 2000, 0},
                          {0.475, 182, 2000, 0}, {0.6, 129, 2000, 0},  {0.7, 129, 2000, 16},
                          {0.8, 129, 2000, 32},  {1, 16, 2000, 32}};
    for (const Step& step : steps) {
        const GifQuality q = imaging::QualityAtStrength(GifQuality{}, step.strength);
        EXPECT_EQ(q.colours, step.colours) << step.strength;
        EXPECT_EQ(q.lossy, step.lossy) << step.strength;
        EXPECT_EQ(q.reuseDistance, step.reuse) << step.strength;
    }
    // A base that already loses keeps at least its own loss at every strength.
    const GifQuality base{100, 3000, 40};
    const GifQuality start = imaging::QualityAtStrength(base, 0);
    EXPECT_EQ(start.colours, 100);
    EXPECT_EQ(start.lossy, 3000);
    EXPECT_EQ(start.reuseDistance, 40);
    const GifQuality strongest = imaging::QualityAtStrength(base, 1);
    EXPECT_EQ(strongest.colours, 16);
    EXPECT_EQ(strongest.lossy, 3000);
    EXPECT_EQ(strongest.reuseDistance, 40);
}

TEST(GifWriterWithin, ALimitTheFileAlreadyMeetsChangesNothing) {
    test::TempFolder folder;
    CountedScenes scenes(4);
    const std::vector<std::uint8_t> plain =
        imaging::EncodeAnimatedGif(PagesOf(Scenes(4, 96, 64), 200), {96, 64, 0}).bytes;
    const fs::path path = folder / "fits.gif";
    // The limit is the exact size of the plain file, which makes this the boundary case: a file
    // equal to the limit fits. The first encode settles it, and the bytes written are those of an
    // ordinary encode of the same scenes.
    const GifFit fit =
        imaging::WriteAnimatedGifWithin(path.string(), scenes.pages, {96, 64, 0}, plain.size());
    EXPECT_TRUE(fit.fits);
    EXPECT_EQ(fit.encodes, 1);
    EXPECT_EQ(fit.bytes, plain.size());
    EXPECT_TRUE(test::ReadFile(path) == std::string(plain.begin(), plain.end()));
}

// A limit far above the file of a lossy coding buys a lower lossy level: the file lands just
// under the limit, at a higher PSNR, up to the file coded without loss.
TEST(GifWriterWithin, RoomAboveALossyFileBuysALowerLevel) {
    const GifQuality lossy{256, 2000, 0};
    const std::vector<GifPageSource> pages = PagesOf(Scenes(6, 96, 64), 200);
    const imaging::EncodedGif base = imaging::EncodeAnimatedGif(pages, WithQuality(96, 64, lossy));
    const std::size_t exact = imaging::EncodeAnimatedGif(pages, {96, 64, 0}).bytes.size();
    ASSERT_LT(double(base.bytes.size()), 0.95 * double(exact));
    const std::size_t limits[] = {(base.bytes.size() + exact) / 2, exact, 2 * exact};
    for (const std::size_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        test::TempFolder folder;
        const GifFit fit = imaging::WriteAnimatedGifWithin((folder / "room.gif").string(), pages,
                                                           WithQuality(96, 64, lossy), limit);
        ASSERT_TRUE(fit.fits);
        EXPECT_LE(fit.bytes, limit);
        EXPECT_GE(double(fit.bytes), 0.97 * double(std::min(limit, exact)));
        EXPECT_GT(fit.psnr, base.psnr);
    }
}

// A limit between the sizes at the ends of a step is met within that step, and no further.
TEST(GifWriterWithin, EachStepIsTakenOnlyAsFarAsNeeded) {
    constexpr double kCloseEnough = 0.94;
    const std::vector<GifPageSource> pages = PagesOf(Scenes(6, 96, 64), 200);
    struct Step {
        const char* name;
        double from, to;  // strengths at the step's ends
    };
    const Step steps[] = {{"lossy", 0, 0.35}, {"colours", 0.35, 0.6}, {"reuse", 0.6, 0.8}};
    for (const Step& step : steps) {
        const std::size_t over = SizeAtStrength(pages, step.from);
        const std::size_t under = SizeAtStrength(pages, step.to);
        ASSERT_LT(under, over) << step.name;
        // A step whose ends lie closer than the search's aim below a limit cannot be told
        // from the next.
        if (double(under) > kCloseEnough * double(over)) continue;
        const std::size_t limit = (over + under) / 2;

        test::TempFolder folder;
        CountedScenes scenes(6);
        const fs::path path = folder / "fit.gif";
        const GifFit fit =
            imaging::WriteAnimatedGifWithin(path.string(), scenes.pages, {96, 64, 0}, limit);
        ASSERT_TRUE(fit.fits) << step.name;
        EXPECT_LE(fit.bytes, limit) << step.name;
        EXPECT_EQ(fit.bytes, fs::file_size(path)) << step.name;
        // Both ends, at most two codings for each halving of the 128 strengths, and as many
        // for the 32 lossy levels of a step that changes the file by more than 3%.
        EXPECT_LE(fit.encodes, 2 + 2 * 7 + 1 + 2 * 5) << step.name;
        for (const auto& renders : scenes.renders) EXPECT_EQ(renders, 1) << step.name;
        // The loss taken is about no more than the step's end: a file no worse than that one,
        // within the tenth of a decibel a guess just past the step's end costs.
        const GifQuality after = imaging::QualityAtStrength(GifQuality{}, step.to);
        const double psnrAfter = imaging::EncodeAnimatedGif(pages, WithQuality(96, 64, after)).psnr;
        EXPECT_GE(fit.psnr, psnrAfter - 0.1)
            << step.name << ": " << fit.quality.colours << " colours, lossy " << fit.quality.lossy
            << ", reuse " << fit.quality.reuseDistance;

        const Decoded decoded = DecodeWithVips(path);
        ASSERT_EQ(decoded.frames.size(), 6u);
        EXPECT_EQ(decoded.delaysMs, std::vector<int>(6, 200));
        EXPECT_EQ(decoded.frames[0].width, 96);
        double psnrSum = 0;
        for (int i = 0; i < 6; ++i) psnrSum += Psnr(decoded.frames[i], Scene(96, 64, i));
        EXPECT_NEAR(fit.psnr, psnrSum / 6, 0.01) << step.name;
    }
}

TEST(GifWriterWithin, ALimitBeyondTheStrongestLossWritesNothing) {
    test::TempFolder folder;
    const fs::path path = folder.Write("anim.gif", "previous content");
    CountedScenes scenes(3);
    const GifFit fit =
        imaging::WriteAnimatedGifWithin(path.string(), scenes.pages, {96, 64, 0}, 500);
    EXPECT_FALSE(fit.fits);
    EXPECT_EQ(fit.encodes, 2);
    // Though nothing is written, bytes still tells how small the file gets at strength 1, so a
    // caller can say by how much the limit is missed.
    EXPECT_EQ(fit.bytes, SizeAtStrength(PagesOf(Scenes(3, 96, 64), 200), 1));
    EXPECT_GT(fit.bytes, 500u);
    EXPECT_EQ(test::ReadFile(path), "previous content");
    // A count of one entry shows that no temporary file stays behind beside the old target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
