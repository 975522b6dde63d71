// Drawing one GIF frame: frames that reach far beyond the screen cost what the screen shows,
// and the parts that do show land where they belong.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "gifloom/imaging/gif/gif_file_reader.h"
#include "gifloom/imaging/gif/gif_frame_drawing.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "tests/gifloom/imaging/raw_gif.h"
#include "tests/support/TempFolder.h"

namespace {

struct Drawn {
    std::vector<std::uint8_t> rgba;
    std::uint64_t placed = 0;  // pixels looked at one by one
};

// The first frame of the GIF drawn on a clear screen of its size.
Drawn DrawFirstFrame(const test::TempFolder& folder, const std::string& bytes) {
    const std::string path = folder.Write("frame.gif", bytes).string();
    const imaging::GifIndex index = imaging::IndexGif(path);
    imaging::GifFileReader reader(path);
    Drawn drawn;
    drawn.rgba.assign(4 * static_cast<std::size_t>(index.width) * index.height, 0);
    drawn.placed = imaging::DrawGifFrame(reader, index.frames[0], index.globalTable,
                                         {drawn.rgba.data(), index.width, index.height});
    return drawn;
}

// The ramp table's colour of index i, opaque.
std::vector<std::uint8_t> Ramp(int i) {
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
            static_cast<std::uint8_t>((i * 7) & 255), 255};
}

struct FarCase {
    const char* name;
    int left, top, width, height;
    bool interlaced;
};

class GifFrameFarOffScreen : public testing::TestWithParam<FarCase> {};

// A screen of 16 x 12 and a frame of millions of pixels of index 9, coded in a few KB.
TEST_P(GifFrameFarOffScreen, CostsNoMoreThanTheScreenShows) {
    const FarCase& c = GetParam();
    constexpr int kWidth = 16, kHeight = 12;
    test::RawFrame frame;
    frame.left = c.left, frame.top = c.top, frame.width = c.width, frame.height = c.height;
    frame.interlaced = c.interlaced;
    frame.indices.assign(static_cast<std::size_t>(c.width) * c.height, 9);
    test::TempFolder folder;
    const Drawn drawn =
        DrawFirstFrame(folder, test::CodedGif(kWidth, kHeight, test::RampTable(), {frame}));
    EXPECT_LE(drawn.placed, static_cast<std::uint64_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool covered =
                x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
            const std::vector<std::uint8_t> expected =
                covered ? Ramp(9) : std::vector<std::uint8_t>(4, 0);
            const auto at = drawn.rgba.begin() + 4 * (y * kWidth + x);
            ASSERT_EQ(std::vector<std::uint8_t>(at, at + 4), expected) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Frames, GifFrameFarOffScreen,
                         testing::Values(FarCase{"TallAndWide", 0, 0, 4000, 4000, false},
                                         FarCase{"TallAndWideInterlaced", 0, 0, 4000, 4000, true},
                                         FarCase{"NarrowAndVeryTall", 3, 2, 5, 60000, false},
                                         FarCase{"OffsetRightAndBelow", 10, 7, 3000, 3000, true},
                                         FarCase{"WhollyBelow", 0, 40, 3000, 3000, true}),
                         [](const testing::TestParamInfo<FarCase>& info) {
                             return std::string(info.param.name);
                         });

// A patterned frame, coded into strings that run across the screen's edges, partly shown:
// every shown pixel is the frame's, in plain and interlaced order.
TEST(GifFrameDrawing, APatternCutByTheScreenEdgesShowsItsVisiblePart) {
    constexpr int kWidth = 16, kHeight = 12, kLeft = 5, kTop = 3, kFrameW = 40, kFrameH = 30;
    const auto index = [](int x, int y) { return static_cast<std::uint8_t>((x * 3 + y * 5) % 7); };
    test::TempFolder folder;
    for (bool interlaced : {false, true}) {
        test::RawFrame frame;
        frame.left = kLeft, frame.top = kTop, frame.width = kFrameW, frame.height = kFrameH;
        frame.interlaced = interlaced;
        for (int y = 0; y < kFrameH; ++y)
            for (int x = 0; x < kFrameW; ++x) frame.indices.push_back(index(x, y));
        const Drawn drawn =
            DrawFirstFrame(folder, test::CodedGif(kWidth, kHeight, test::RampTable(), {frame}));
        EXPECT_LE(drawn.placed, static_cast<std::uint64_t>(kWidth * kHeight));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool covered = x >= kLeft && y >= kTop;
                const std::vector<std::uint8_t> expected =
                    covered ? Ramp(index(x - kLeft, y - kTop)) : std::vector<std::uint8_t>(4, 0);
                const auto at = drawn.rgba.begin() + 4 * (y * kWidth + x);
                ASSERT_EQ(std::vector<std::uint8_t>(at, at + 4), expected)
                    << x << "," << y << (interlaced ? " interlaced" : "");
            }
    }
}

}  // namespace
