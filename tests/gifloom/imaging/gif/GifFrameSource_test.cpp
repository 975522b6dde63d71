// The frame source of a GIF: what it holds for a big screen that a tiny file asks for, and
// frames that draw nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/gif/GifFrameSource.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "tests/gifloom/imaging/raw_gif.h"
#include "tests/support/TempFolder.h"

namespace {

test::RawFrame Dot(int left, int top, int disposal) {
    test::RawFrame frame;
    frame.left = left, frame.top = top, frame.width = frame.height = 1;
    frame.disposal = disposal;
    frame.indices = {static_cast<std::uint8_t>(left)};
    return frame;
}

// The opacity of a pixel, read where the frame lies: no picture library operation, whose
// cache would keep every frame alive.
int AlphaAt(const vips::VImage& frame, int x, int y) {
    const auto* rgba = static_cast<const std::uint8_t*>(frame.data());
    return rgba[4 * (static_cast<std::size_t>(y) * frame.width() + x) + 3];
}

std::unique_ptr<imaging::GifFrameSource> SourceOf(const std::string& path) {
    imaging::PictureEngine engine;  // starts the picture library
    return std::make_unique<imaging::GifFrameSource>(
        path, std::make_shared<const imaging::GifIndex>(imaging::IndexGif(path)));
}

// A file of a few hundred bytes asks for a 2048 x 2048 screen (16 MiB a canvas) and draws
// a dot on it per frame, with every disposal: however the frames are asked for, the source
// keeps one canvas, not one per frame of a window or per "restore to previous".
TEST(GifFrameSource, ABigScreenOfATinyFileHoldsOneCanvas) {
    constexpr int kSide = 2048;
    const std::size_t canvas = 4u * kSide * kSide;
    test::TempFolder folder;
    const std::string path =
        folder
            .Write("dots.gif", test::RawGif(kSide, kSide, test::RampTable(),
                                            {Dot(1, 1, 0), Dot(2, 2, 3), Dot(3, 3, 2), Dot(4, 4, 0),
                                             Dot(5, 5, 3), Dot(6, 6, 1)}))
            .string();
    auto source = SourceOf(path);
    for (int frame : {0, 1, 2, 3, 4, 5, 4, 2, 5}) {
        const vips::VImage image = source->Frame(frame);
        ASSERT_EQ(image.width(), kSide);
        // Each frame shows its own dot; "restore to previous" took the second's away.
        EXPECT_EQ(AlphaAt(image, frame + 1, frame + 1), 255) << frame;
        if (frame > 1) {
            EXPECT_EQ(AlphaAt(image, 2, 2), 0) << frame;
        }
        EXPECT_LE(source->HeldBytes(), canvas) << "after frame " << frame;
    }
}

// Frames of no pixels (or wholly off the screen) are pages like any other, but the picture
// they show is the one before, not another copy of the screen.
TEST(GifFrameSource, FramesThatDrawNothingShareThePictureBefore) {
    test::RawFrame empty;  // 0 x 0
    test::RawFrame outside = Dot(0, 0, 0);
    outside.left = 300;
    test::TempFolder folder;
    const std::string path =
        folder
            .Write("empty.gif", test::RawGif(64, 64, test::RampTable(),
                                             {Dot(7, 7, 0), empty, outside, Dot(9, 9, 0)}))
            .string();
    auto source = SourceOf(path);
    const vips::VImage first = source->Frame(0);
    const vips::VImage second = source->Frame(1);
    const vips::VImage third = source->Frame(2);
    EXPECT_EQ(second.data(), first.data());
    EXPECT_EQ(third.data(), first.data());
    const vips::VImage fourth = source->Frame(3);
    EXPECT_NE(fourth.data(), first.data());
    EXPECT_EQ(AlphaAt(fourth, 7, 7), 255);
    EXPECT_EQ(AlphaAt(fourth, 9, 9), 255);
    EXPECT_EQ(AlphaAt(first, 9, 9), 0);
}

}  // namespace
