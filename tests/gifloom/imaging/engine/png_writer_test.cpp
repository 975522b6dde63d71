// Tests of the PNG writer: palette or direct colour as the colours allow, always exact.
#include "gifloom/imaging/engine/png_writer.h"

#include "gifloom/imaging/engine/picture_file.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <vips/vips8>

namespace {

struct Case {
    std::string name;
    int width, height, channels;
    // The samples of pixel (x, y), written into its channels.
    std::function<void(int x, int y, std::uint8_t* pixel)> paint;
    int colourType;  // expected: 3 palette, 2 RGB, 6 RGBA
    int bitDepth;
    int bandsRead;  // what a reader gives back: 4 where alpha was kept
    int step = 0;   // bytes from pixel to pixel in the samples; 0: channels
};

int StepOf(const Case& c) {
    return c.step == 0 ? c.channels : c.step;
}

std::vector<std::uint8_t> Paint(const Case& c) {
    // Samples the step leaves out hold noise, which must not reach the file.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(c.width) * c.height * StepOf(c));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x)
            c.paint(x, y, &samples[(static_cast<std::size_t>(y) * c.width + x) * StepOf(c)]);
    }
    return samples;
}

void Rgb(std::uint8_t* p, int r, int g, int b) {
    p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"one colour, odd width", 13, 5, 3, [](int, int, std::uint8_t* p) { Rgb(p, 9, 8, 7); }, 3,
         1, 3},
        {"three colours", 7, 3, 3, [](int x, int, std::uint8_t* p) { Rgb(p, x % 3 * 100, 0, 1); },
         3, 2, 3},
        {"sixteen colours, width not a multiple of two", 17, 4, 3,
         [](int x, int y, std::uint8_t* p) { Rgb(p, (x + y) % 16, 200, (x + y) % 16 * 16); }, 3, 4,
         3},
        {"256 colours of a GIF page", 40, 35, 3,
         [](int x, int y, std::uint8_t* p) { Rgb(p, x % 16 * 17, y % 16 * 17, 3); }, 3, 8, 3},
        // 4 x 65 values of (x % 4, y): 260 colours, one more palette than fits.
        {"257 colours and more stay RGB", 4, 65, 3,
         [](int x, int y, std::uint8_t* p) { Rgb(p, x, y, 5); }, 2, 8, 3},
        {"a photograph's noise", 31, 29, 3,
         [](int x, int y, std::uint8_t* p) {
             const unsigned v = (x * 2654435761u) ^ (y * 40503u);
             Rgb(p, v & 255, v >> 8 & 255, v >> 16 & 255);
         },
         2, 8, 3},
        {"transparent and half-transparent pixels", 9, 9, 4,
         [](int x, int y, std::uint8_t* p) {
             Rgb(p, x * 20, 0, y * 20);
             p[3] = static_cast<std::uint8_t>(x == y ? 0 : x < y ? 128 : 255);
         },
         3, 8, 4},
        // Same RGB, different alpha: two entries, not one.
        {"a colour both opaque and transparent", 2, 1, 4,
         [](int x, int, std::uint8_t* p) { Rgb(p, 10, 20, 30), p[3] = x ? 0 : 255; }, 3, 1, 4},
        {"opaque RGBA keeps no alpha", 5, 3, 4,
         [](int x, int, std::uint8_t* p) { Rgb(p, x, x, x), p[3] = 255; }, 3, 4, 3},
        {"translucent, more than 256 colours", 20, 20, 4,
         [](int x, int y, std::uint8_t* p) {
             Rgb(p, x, y, 0), p[3] = static_cast<std::uint8_t>(x * 12);
         },
         6, 8, 4},
        {"RGB of RGBA samples, alpha left out", 6, 4, 3,
         [](int x, int y, std::uint8_t* p) { Rgb(p, x * 40, y * 60, 0); }, 3, 8, 3, 4},
        {"RGB of RGBA samples, more than 256 colours", 30, 20, 3,
         [](int x, int y, std::uint8_t* p) { Rgb(p, x * 8, y * 12, x ^ y); }, 2, 8, 3, 4},
    };
    return cases;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
           bytes[at + 3];
}

// Every chunk's CRC holds, and the image data inflates to exactly the filtered rows of the
// picture: a reader may pass over bytes to spare, so reading the pixels back cannot tell.
void ExpectWholeChunks(const Case& c, const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> compressed;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = U32At(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        EXPECT_EQ(U32At(png, at + 8 + length), libdeflate_crc32(0, &png[at + 4], length + 4))
            << "chunk at " << at;
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT")
            compressed.insert(compressed.end(), png.begin() + at + 8,
                              png.begin() + at + 8 + length);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    const int bands = c.colourType == 3 ? 1 : c.colourType == 2 ? 3 : 4;
    const std::size_t expected =
        static_cast<std::size_t>(c.height) * (1 + (c.width * c.bitDepth * bands + 7) / 8);
    std::vector<std::uint8_t> rows(expected + 1);
    std::size_t inflated = 0;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor, compressed.data(), compressed.size(), rows.data(), rows.size(), &inflated);
    libdeflate_free_decompressor(decompressor);
    EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(inflated, expected);
}

void ExpectWrittenExactly(const Case& c, const std::vector<std::uint8_t>& samples,
                          const std::vector<std::uint8_t>& png) {
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], c.bitDepth);
    EXPECT_EQ(png[25], c.colourType);
    ExpectWholeChunks(c, png);

    const vips::VImage read = vips::VImage::new_from_buffer(png.data(), png.size(), "");
    ASSERT_EQ(read.width(), c.width);
    ASSERT_EQ(read.height(), c.height);
    ASSERT_EQ(read.bands(), c.bandsRead);
    ASSERT_EQ(read.format(), VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    auto* memory = static_cast<std::uint8_t*>(read.write_to_memory(&size));
    const std::vector<std::uint8_t> back(memory, memory + size);
    g_free(memory);
    for (std::size_t i = 0, k = 0; i < samples.size(); i += StepOf(c)) {
        for (int band = 0; band < c.bandsRead; ++band, ++k)
            ASSERT_EQ(back[k], samples[i + band]) << "sample " << i << " band " << band;
    }
}

TEST(PngWriter, WritesEachPictureInTheNarrowestExactForm) {
    imaging::StartVips();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> samples = Paint(c);
        ExpectWrittenExactly(
            c, samples,
            imaging::EncodePng({samples.data(), c.width, c.height, c.channels, c.step}));
    }
}

// The memory a thread keeps from one picture serves the next: a smaller picture, fewer
// colours or a narrower depth after a bigger one must leave nothing of it in the file.
TEST(PngWriter, PicturesWrittenOneAfterAnotherDoNotMix) {
    imaging::StartVips();
    std::vector<const Case*> order;
    for (const Case& c : Cases()) order.push_back(&c);
    for (auto it = Cases().rbegin(); it != Cases().rend(); ++it) order.push_back(&*it);
    for (const Case* c : order) {
        SCOPED_TRACE(c->name);
        const std::vector<std::uint8_t> samples = Paint(*c);
        std::vector<std::uint8_t> png;
        imaging::EncodePng(
            {samples.data(), c->width, c->height, c->channels, c->step},
            [&png](std::span<const std::uint8_t> file) { png.assign(file.begin(), file.end()); });
        ExpectWrittenExactly(*c, samples, png);
    }
}

TEST(PngWriter, RefusesAPictureItCannotWrite) {
    const std::uint8_t pixel[4] = {};
    EXPECT_THROW(imaging::EncodePng({pixel, 0, 1, 3}), std::invalid_argument);
    EXPECT_THROW(imaging::EncodePng({pixel, 1, 1, 2}), std::invalid_argument);
    EXPECT_THROW(imaging::EncodePng({nullptr, 1, 1, 3}), std::invalid_argument);
    EXPECT_THROW(imaging::EncodePng({pixel, 1, 1, 4, 3}), std::invalid_argument);
}

}  // namespace
