// LZW coding, read back by two decoders: pages long enough to fill the string table many
// times, at every code size.
#include "gifloom/imaging/gif/gif_lzw.h"

#include <gtest/gtest.h>

#include "tests/gifloom/imaging/gif/gif_test_pages.h"

namespace {

using namespace test::gifpages;

// ---- LZW coding: pages long enough to fill the string table many times -----------------------

// Pixels of colours colours scattered without order, so the coding restarts its table often.
RgbPicture Scattered(int width, int height, int colours) {
    RgbPicture picture{width, height, {}};
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        const int c = int((state >> 16) % std::uint32_t(colours));
        picture.rgb.insert(picture.rgb.end(),
                           {std::uint8_t(c), std::uint8_t(c * 3), std::uint8_t(255 - c)});
    }
    return picture;
}

class GifLzwReadBack : public testing::TestWithParam<Decoder> {};

TEST_P(GifLzwReadBack, ScatteredPixelsOfEveryCodeSizeComeBackExactly) {
    // 2 and 3 colours take the smallest code size (2 bits), then 3, 4, 5 and 8 bits.
    for (int colours : {2, 3, 5, 16, 17, 256}) {
        test::TempFolder folder;
        const fs::path path = folder / "scattered.gif";
        const RgbPicture picture = Scattered(320, 240, colours);
        // A second page unlike the first, which it would otherwise merge with.
        const RgbPicture second = Scattered(320, 240, colours == 2 ? 3 : 2);
        WriteAnimatedGif(path.string(), PagesOf({picture, second}, 100),
                         {320, 240, 0});
        const Decoded decoded = GetParam().decode(path);
        ASSERT_EQ(decoded.frames.size(), 2u) << colours << " colours";
        EXPECT_TRUE(decoded.frames[0].rgb == picture.rgb) << colours << " colours";
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, GifLzwReadBack, testing::ValuesIn(kDecoders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
