// The coder's quality settings: smaller files, and the PSNR they state is what a decoder
// shows.
#include "gifloom/imaging/gif/gif_encoder.h"

#include <gtest/gtest.h>

#include "tests/gifloom/imaging/gif/gif_test_pages.h"

namespace {

using namespace test::gifpages;

// ---- Quality settings: smaller files, and the PSNR they state is what a decoder shows -------

struct QualityCase {
    // Ends up as the suffix of the generated test's name, so it must be unique in the list and
    // hold only letters, digits and underscores.
    const char* name;
    GifQuality quality;
};

class GifWriterQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(GifWriterQuality, MakesASmallerFileWhosePsnrIsWhatADecoderShows) {
    const GifQuality quality = GetParam().quality;
    const std::vector<RgbPicture> scenes = Scenes(5, 96, 64);
    test::TempFolder folder;
    // The same scenes written without quality settings, as the size to beat.
    const imaging::GifResult lossless =
        WriteAnimatedGif((folder / "lossless.gif").string(), PagesOf(scenes, 100), {96, 64, 0});
    const fs::path path = folder / "smaller.gif";
    const imaging::GifResult result =
        WriteAnimatedGif(path.string(), PagesOf(scenes, 100), WithQuality(96, 64, quality));

    EXPECT_EQ(result.bytes, fs::file_size(path));
    EXPECT_LT(result.bytes, lossless.bytes * 0.95);
    const Decoded decoded = DecodeWithVips(path);
    // Stops the test here on a wrong page count, since the loop below indexes the decoded frames
    // by scene.
    ASSERT_EQ(decoded.frames.size(), scenes.size());
    double psnrSum = 0;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        psnrSum += Psnr(decoded.frames[i], scenes[i]);
    }
    // Later pages may show colours of the pages before through their own.
    EXPECT_LE(DistinctColours(decoded.frames[0]), std::size_t(quality.colours));
    // The stated PSNR is the mean of the pages' own values, not one value from the error pooled
    // over all pages.
    EXPECT_NEAR(result.psnr, psnrSum / double(scenes.size()), 0.01);
    EXPECT_GT(result.psnr, 20);
    EXPECT_EQ(decoded.delaysMs, std::vector<int>(scenes.size(), 100));
}

// The first three cases each move one value away from 256, 0, -1, so a failure points to a single
// setting; the last moves all three together.
INSTANTIATE_TEST_SUITE_P(Settings, GifWriterQuality,
                         testing::Values(QualityCase{"FewerColours", {24, 0, -1}},
                                         QualityCase{"Lossy", {256, 400, -1}},
                                         QualityCase{"ReusedPixels", {256, 0, 10}},
                                         QualityCase{"AllAtOnce", {64, 600, 16}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriterQualityReuse, APageThatRepeatsTheOneBeforeIsAllTransparent) {
    test::TempFolder folder;
    const fs::path path = folder / "still.gif";
    const RgbPicture picture = Scene(64, 48, 0);
    const auto pages = PagesOf({picture, picture, picture}, 100);
    const imaging::GifResult whole =
        WriteAnimatedGif((folder / "whole.gif").string(), pages, {64, 48, 0});
    const imaging::GifResult reused =
        WriteAnimatedGif(path.string(), pages, WithQuality(64, 48, {256, 0, 0}));

    // The blocks are read from the file itself, because a decoder's composed frames would not tell
    // a transparent pixel from a repeated one.
    const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
    const auto controls = BlocksOf(layout, Block::kGraphicControl);
    ASSERT_EQ(controls.size(), 3u);
    // Bit 0 of a graphic control's first byte is the transparent colour flag.
    EXPECT_EQ(controls[0]->data[0] & 1, 0) << "the first page has nothing to show through";
    EXPECT_EQ(controls[1]->data[0] & 1, 1);
    EXPECT_EQ(controls[2]->data[0] & 1, 1);
    // Three full copies shrink to one copy and two pages of a single index, roughly a third of the
    // size, so half leaves room for headers and tables.
    EXPECT_LT(reused.bytes, whole.bytes / 2);
    // Exactly equal, because a pixel shown through from an identical page has the same error as
    // one drawn again.
    EXPECT_DOUBLE_EQ(reused.psnr, whole.psnr);
    const Decoded decoded = DecodeWithPillow(path);
    ASSERT_EQ(decoded.frames.size(), 3u);
    // The third page shows through the second to the first, so this covers two transparent layers
    // in a row.
    EXPECT_TRUE(decoded.frames[2].rgb == decoded.frames[0].rgb);
}

}  // namespace
