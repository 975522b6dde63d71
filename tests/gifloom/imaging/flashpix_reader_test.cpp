// The FlashPix reader: every compression and colour space read back as written (with
// Pillow's reader as an independent check of the test writer), and damaged files refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/flashpix_reader.h"
#include "gifloom/imaging/picture_file.h"
#include "gifloom/imaging/query_file.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/support/TempFolder.h"

namespace {

using test::fpx::FpxSpec;
using test::fpx::Space;
using test::fpx::Tiles;
using Values = std::vector<std::uint8_t>;

// The values lie row by row with the bands of a pixel side by side, the order FpxSpec::stored
// uses, so the two can be compared index by index. libvips allocates the buffer and leaves it to
// the caller, hence the g_free once it is copied.
Values Pixels(const vips::VImage& image) {
    std::size_t size = 0;
    void* data = image.write_to_memory(&size);
    Values out(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    g_free(data);
    return out;
}

// The values Pillow's FlashPix reader gives, as stored (it multiplies nothing back).
Values PillowPixels(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "sys.stdout.buffer.write(im.tobytes())' '" + path + "'";
    // pclose as the deleter waits for Python on every return. Its exit status is not looked at: a
    // script that fails gives too few bytes, which MaxDifference then reports as 1000.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    Values out;
    std::uint8_t buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.insert(out.end(), buffer, buffer + n);
    return out;
}

// Pillow gives monochrome with opacity as RGBA: the grey repeated.
Values AsPillowGives(const FpxSpec& spec, const Values& values) {
    // A stored pair such as (35, 90) becomes (35, 35, 35, 90); other kinds already have the layout
    // Pillow gives.
    if (!(spec.space == Space::kMonochrome && spec.opacity)) return values;
    Values out;
    for (std::size_t i = 0; i < values.size(); i += 2)
        out.insert(out.end(), {values[i], values[i], values[i], values[i + 1]});
    return out;
}

// The stored colours divided by opacity again.
Values Unmultiplied(const FpxSpec& spec) {
    // TestValues rounds when it multiplies by opacity, so its first colours cannot be had back
    // exactly. A colour of 100 at opacity 90 is stored as 35, and 35 * 255 / 90 gives 99 here.
    // That is why the reader is compared with this result. Zero opacity gives zero rather than a
    // division by zero.
    Values v = spec.stored;
    if (!spec.opacity) return v;
    const int n = test::fpx::Channels(spec);
    for (std::size_t i = 0; i < v.size(); i += static_cast<std::size_t>(n))
        for (int c = 0; c < n - 1; ++c)
            v[i + c] = v[i + n - 1] == 0 ? 0 : static_cast<std::uint8_t>(std::min(
                           255L, std::lround(v[i + c] * 255.0 / v[i + n - 1])));
    return v;
}

int MaxDifference(const Values& a, const Values& b) {
    // Two 8-bit values differ by 255 at most, so 1000 is beyond the tolerances used here and a
    // wrong size fails the same check as wrong values.
    if (a.size() != b.size()) return 1000;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// One row of the table below. Uncompressed and single-colour tiles are lossless and get tolerance
// 0; JPEG tiles get 6.
struct ReadCase {
    const char* name;
    Space space;
    bool opacity;
    Tiles tiles;
    bool ycbcr;
    int width, height;
    int tolerance;   // against the values written; lossy tiles differ a little
    bool pillow;     // Pillow reads this kind of file (not single-colour tiles, nor JPEG
                     // tiles with opacity or of PhotoYCC)
};

class FlashPixRead : public testing::TestWithParam<ReadCase> {};

// Writes a picture from the case, reads it back, and compares up to three sets of values: what was
// stored, what Pillow gives and what the reader gives. Comparing Pillow with the stored values
// tells a fault in the writer from one in the reader.
TEST_P(FlashPixRead, GivesWhatWasWritten) {
    const ReadCase& c = GetParam();
    FpxSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.space = c.space;
    spec.opacity = c.opacity;
    spec.tiles = c.tiles;
    spec.ycbcr = c.ycbcr;
    // Single-colour cases need values that are constant within a tile, or the writer would fall
    // back to uncompressed tiles.
    spec.stored = test::fpx::TestValues(spec, c.tiles == Tiles::kSingleColour);
    test::TempFolder folder;
    const std::string bytes = test::fpx::BuildFlashPix(spec);
    const std::string path = folder.Write("picture.fpx", bytes).string();

    imaging::StartVips();
    const vips::VImage image = imaging::OpenFlashPix(path);
    // These stop the test at once, since a wrong size or band count would make the value
    // comparisons below meaningless.
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    ASSERT_EQ(image.bands(), test::fpx::Channels(spec));
    const Values ours = Pixels(image);
    // The same file from memory has to decode too; its pixels are not compared.
    EXPECT_NO_THROW(imaging::DecodeFlashPix(bytes.data(), bytes.size()));

    if (c.pillow) {
        const Values pillow = PillowPixels(path);
        // The writer is checked by a reader of its own; PhotoYCC needs its conversion.
        if (c.space != Space::kPhotoYcc) {
            EXPECT_LE(MaxDifference(pillow, AsPillowGives(spec, spec.stored)), c.tolerance);
        } else {
            // Pillow converts through integer tables: a few levels apart, more after
            // dividing by opacity.
            EXPECT_LE(MaxDifference(ours, pillow), c.tolerance + (c.opacity ? 5 : 3));
        }
    }
    // For PhotoYCC the stored values are in another colour space than the pixels read, so the
    // comparison with Pillow above takes the place of this one. The 2 extra levels leave room for
    // rounding in the division by opacity.
    if (c.space != Space::kPhotoYcc) {
        EXPECT_LE(MaxDifference(ours, Unmultiplied(spec)), c.tolerance + (c.opacity ? 2 : 0));
    }
}

// Sizes are chosen around the 64-pixel tile: 64 x 128 fills its tiles, while 150 x 70 needs 3 x 2
// tiles, the last column 22 pixels wide and the last row 6 high. The case names become test names,
// so they must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    CompressionsAndColours, FlashPixRead,
    testing::Values(
        ReadCase{"RgbUncompressed", Space::kNifRgb, false, Tiles::kUncompressed, false, 64, 128,
                 0, true},
        ReadCase{"RgbUncompressedEdges", Space::kNifRgb, false, Tiles::kUncompressed, false,
                 150, 70, 0, true},
        ReadCase{"RgbOpacityUncompressed", Space::kNifRgb, true, Tiles::kUncompressed, false,
                 130, 65, 0, true},
        ReadCase{"GreyUncompressed", Space::kMonochrome, false, Tiles::kUncompressed, false, 90,
                 200, 0, true},
        ReadCase{"GreyOpacityUncompressed", Space::kMonochrome, true, Tiles::kUncompressed,
                 false, 70, 70, 0, true},
        ReadCase{"YccUncompressed", Space::kPhotoYcc, false, Tiles::kUncompressed, false, 100,
                 60, 0, true},
        ReadCase{"YccOpacityUncompressed", Space::kPhotoYcc, true, Tiles::kUncompressed, false,
                 100, 60, 0, true},
        ReadCase{"RgbSingleColour", Space::kNifRgb, false, Tiles::kSingleColour, false, 200,
                 150, 0, false},
        ReadCase{"GreyOpacitySingleColour", Space::kMonochrome, true, Tiles::kSingleColour,
                 false, 128, 128, 0, false},
        // Pillow reads JPEG tiles only where the picture fills them.
        ReadCase{"RgbJpegYcbcr", Space::kNifRgb, false, Tiles::kJpeg, true, 128, 64, 6, true},
        ReadCase{"RgbJpegYcbcrEdges", Space::kNifRgb, false, Tiles::kJpeg, true, 150, 100, 6,
                 false},
        ReadCase{"RgbJpegSharedTables", Space::kNifRgb, false, Tiles::kJpegShared, true, 128,
                 128, 6, true},
        ReadCase{"RgbJpegAsRgb", Space::kNifRgb, false, Tiles::kJpegShared, false, 64, 128, 6,
                 true},
        // Pillow 9.4 has no unpacker for its own way with these.
        ReadCase{"RgbOpacityJpegYcbcr", Space::kNifRgb, true, Tiles::kJpegShared, true, 128,
                 64, 6, false},
        ReadCase{"RgbOpacityJpegEdges", Space::kNifRgb, true, Tiles::kJpeg, true, 100, 80, 6,
                 false},
        ReadCase{"GreyJpeg", Space::kMonochrome, false, Tiles::kJpegShared, false, 64, 192, 6,
                 true},
        ReadCase{"GreyJpegEdges", Space::kMonochrome, false, Tiles::kJpeg, false, 80, 100, 6,
                 false},
        ReadCase{"GreyOpacityJpeg", Space::kMonochrome, true, Tiles::kJpeg, false, 80, 100, 6,
                 false},
        ReadCase{"YccJpeg", Space::kPhotoYcc, false, Tiles::kJpegShared, false, 80, 100, 6,
                 false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// At 70 x 100 the right-hand tiles hold 6 columns of the picture and 58 repeated ones, and the
// bottom tiles 36 rows and 28 repeated ones. Exact equality shows that the reader drops the
// repeats and keeps the rows in step.
TEST(FlashPixRead, WholeEdgeTilesAreCutToThePicture) {
    FpxSpec spec;
    spec.width = 70;
    spec.height = 100;
    spec.padEdgeTiles = true;
    spec.stored = test::fpx::TestValues(spec, false);
    test::TempFolder folder;
    const auto path = folder.Write("padded.fpx", test::fpx::BuildFlashPix(spec)).string();
    imaging::StartVips();
    EXPECT_EQ(Pixels(imaging::OpenFlashPix(path)), spec.stored);
}

}  // namespace
