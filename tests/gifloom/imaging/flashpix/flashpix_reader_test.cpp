// The FlashPix reader: every compression and colour space read back as written (with
// Pillow's reader as an independent check of the test writer), and damaged files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/picture_file.h"
#include "gifloom/imaging/engine/query_file.h"
#include "gifloom/imaging/flashpix/flashpix_reader.h"
#include "gifloom/imaging/flashpix/flashpix_region.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/support/TempFolder.h"

namespace {

using test::fpx::FpxSpec;
using test::fpx::Space;
using test::fpx::Tiles;
using Values = std::vector<std::uint8_t>;

// Asking for the memory runs the whole libvips pipeline, so a tile that cannot be decoded shows up
// here and not when the image is opened. The buffer belongs to the caller: it is copied, then
// released with g_free.
Values Pixels(const vips::VImage& image) {
    std::size_t size = 0;
    void* data = image.write_to_memory(&size);
    Values out(static_cast<const std::uint8_t*>(data),
               static_cast<const std::uint8_t*>(data) + size);
    g_free(data);
    return out;
}

// The values Pillow's FlashPix reader gives, as stored (it multiplies nothing back).
Values PillowPixels(const std::string& path) {
    // The script writes the raw samples to its standard output, which the pipe collects. If Python
    // or Pillow fails, little or nothing arrives, and MaxDifference reports the wrong length as a
    // difference of 1000.
    const std::string command =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "sys.stdout.buffer.write(im.tobytes())' '" +
        path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    Values out;
    std::uint8_t buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.insert(out.end(), buffer, buffer + n);
    return out;
}

// Pillow gives monochrome with opacity as RGBA: the grey repeated.
Values AsPillowGives(const FpxSpec& spec, const Values& values) {
    // Only this kind has two samples a pixel, so the loop steps by 2: grey 7 with opacity 9
    // becomes 7, 7, 7, 9. Other kinds pass through unchanged.
    if (!(spec.space == Space::kMonochrome && spec.opacity)) return values;
    Values out;
    for (std::size_t i = 0; i < values.size(); i += 2)
        out.insert(out.end(), {values[i], values[i], values[i], values[i + 1]});
    return out;
}

// The stored colours divided by opacity again.
Values Unmultiplied(const FpxSpec& spec) {
    // The last channel of each pixel is its opacity and stays as it is. A colour of 50 under
    // opacity 100 becomes 127.5, rounded to 128. Results are capped at 255, and opacity 0 gives
    // colour 0 so that nothing is divided by zero.
    Values v = spec.stored;
    if (!spec.opacity) return v;
    const int n = test::fpx::Channels(spec);
    for (std::size_t i = 0; i < v.size(); i += static_cast<std::size_t>(n))
        for (int c = 0; c < n - 1; ++c)
            v[i + c] = v[i + n - 1] == 0 ? 0
                                         : static_cast<std::uint8_t>(std::min(
                                               255L, std::lround(v[i + c] * 255.0 / v[i + n - 1])));
    return v;
}

// The largest difference between samples at the same place. Two bytes differ by 255 at most, so
// 1000 for unequal lengths fails every tolerance used here.
int MaxDifference(const Values& a, const Values& b) {
    if (a.size() != b.size()) return 1000;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// One row of the table below, copied field by field into an FpxSpec. The tolerance is 0 for
// uncompressed and single-colour tiles and 6 for JPEG ones. PhotoYCC rows are never held against
// the written values, only against Pillow where that is allowed.
struct ReadCase {
    const char* name;
    Space space;
    bool opacity;
    Tiles tiles;
    bool ycbcr;
    int width, height;
    int tolerance;  // against the values written; lossy tiles differ a little
    bool pillow;    // Pillow reads this kind of file (not single-colour tiles, nor JPEG
                    // tiles with opacity or of PhotoYCC)
};

class FlashPixRead : public testing::TestWithParam<ReadCase> {};

// Builds a file from the row, reads it with OpenFlashPix and compares up to three sets of values:
// those written, ours and Pillow's. Pillow against the written values checks the test writer; ours
// against the written values checks the reader.
TEST_P(FlashPixRead, GivesWhatWasWritten) {
    const ReadCase& c = GetParam();
    FpxSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.space = c.space;
    spec.opacity = c.opacity;
    spec.tiles = c.tiles;
    spec.ycbcr = c.ycbcr;
    // The values are made from the spec, so size, colour space and opacity must be set first. A
    // single-colour tile holds just one colour, so values varying inside a tile could not come
    // back with tolerance 0.
    spec.stored = test::fpx::TestValues(spec, c.tiles == Tiles::kSingleColour);
    test::TempFolder folder;
    const std::string bytes = test::fpx::BuildFlashPix(spec);
    const std::string path = folder.Write("picture.fpx", bytes).string();

    imaging::StartVips();
    const vips::VImage image = imaging::OpenFlashPix(path);
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    ASSERT_EQ(image.bands(), test::fpx::Channels(spec));
    const Values ours = Pixels(image);
    // The same bytes must also decode from memory, without a file. Only the absence of an
    // exception is checked here, not the pixels.
    EXPECT_NO_THROW(imaging::DecodeFlashPix(bytes.data(), bytes.size()));

    if (c.pillow) {
        const Values pillow = PillowPixels(path);
        // The writer is checked by a reader of its own; PhotoYCC needs its conversion.
        if (c.space != Space::kPhotoYcc) {
            // Both sides are still multiplied by opacity here, so no allowance for dividing is
            // needed.
            EXPECT_LE(MaxDifference(pillow, AsPillowGives(spec, spec.stored)), c.tolerance);
        } else {
            // Pillow converts through integer tables: a few levels apart, more after
            // dividing by opacity.
            EXPECT_LE(MaxDifference(ours, pillow), c.tolerance + (c.opacity ? 5 : 3));
        }
    }
    // Our reader gives colours divided by opacity, so the written ones are divided too, with 2
    // more levels allowed: RgbOpacityUncompressed may differ by 0 + 2, RgbOpacityJpegYcbcr by 6 +
    // 2. PhotoYCC is left out because its stored values are not the RGB that the reader returns.
    if (c.space != Space::kPhotoYcc) {
        EXPECT_LE(MaxDifference(ours, Unmultiplied(spec)), c.tolerance + (c.opacity ? 2 : 0));
    }
}

// Tiles are 64 pixels a side, so 64 x 128 fills its tiles exactly, while 150 x 70 needs 3 x 2 of
// them with the last column 22 wide and the last row 6 high. The row's name becomes part of the
// test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CompressionsAndColours, FlashPixRead,
    testing::Values(
        ReadCase{"RgbUncompressed", Space::kNifRgb, false, Tiles::kUncompressed, false, 64, 128, 0,
                 true},
        ReadCase{"RgbUncompressedEdges", Space::kNifRgb, false, Tiles::kUncompressed, false, 150,
                 70, 0, true},
        ReadCase{"RgbOpacityUncompressed", Space::kNifRgb, true, Tiles::kUncompressed, false, 130,
                 65, 0, true},
        ReadCase{"GreyUncompressed", Space::kMonochrome, false, Tiles::kUncompressed, false, 90,
                 200, 0, true},
        ReadCase{"GreyOpacityUncompressed", Space::kMonochrome, true, Tiles::kUncompressed, false,
                 70, 70, 0, true},
        ReadCase{"YccUncompressed", Space::kPhotoYcc, false, Tiles::kUncompressed, false, 100, 60,
                 0, true},
        ReadCase{"YccOpacityUncompressed", Space::kPhotoYcc, true, Tiles::kUncompressed, false, 100,
                 60, 0, true},
        ReadCase{"RgbSingleColour", Space::kNifRgb, false, Tiles::kSingleColour, false, 200, 150, 0,
                 false},
        ReadCase{"GreyOpacitySingleColour", Space::kMonochrome, true, Tiles::kSingleColour, false,
                 128, 128, 0, false},
        // Pillow reads JPEG tiles only where the picture fills them.
        ReadCase{"RgbJpegYcbcr", Space::kNifRgb, false, Tiles::kJpeg, true, 128, 64, 6, true},
        ReadCase{"RgbJpegYcbcrEdges", Space::kNifRgb, false, Tiles::kJpeg, true, 150, 100, 6,
                 false},
        ReadCase{"RgbJpegSharedTables", Space::kNifRgb, false, Tiles::kJpegShared, true, 128, 128,
                 6, true},
        ReadCase{"RgbJpegAsRgb", Space::kNifRgb, false, Tiles::kJpegShared, false, 64, 128, 6,
                 true},
        // Pillow 9.4 has no unpacker for its own way with these.
        ReadCase{"RgbOpacityJpegYcbcr", Space::kNifRgb, true, Tiles::kJpegShared, true, 128, 64, 6,
                 false},
        ReadCase{"RgbOpacityJpegEdges", Space::kNifRgb, true, Tiles::kJpeg, true, 100, 80, 6,
                 false},
        ReadCase{"GreyJpeg", Space::kMonochrome, false, Tiles::kJpegShared, false, 64, 192, 6,
                 true},
        ReadCase{"GreyJpegEdges", Space::kMonochrome, false, Tiles::kJpeg, false, 80, 100, 6,
                 false},
        ReadCase{"GreyOpacityJpeg", Space::kMonochrome, true, Tiles::kJpeg, false, 80, 100, 6,
                 false},
        ReadCase{"YccJpeg", Space::kPhotoYcc, false, Tiles::kJpegShared, false, 80, 100, 6, false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// 70 x 100 takes 2 x 2 tiles. With padding on, the right-hand ones are stored 64 wide though only
// 6 columns belong to the picture, and the lower ones 64 high though only 36 rows do. The padding
// must not reach the pixels, so the comparison is exact.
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

namespace {

// An undamaged picture for tests to use or forge. Size and colour space stay at the defaults of
// FpxSpec; the tests below count on 100 x 70 pixels of RGB, which makes 2 x 2 tiles. Changing
// those defaults would break their expected numbers.
FpxSpec Plain(Tiles tiles = Tiles::kUncompressed) {
    FpxSpec spec;
    spec.tiles = tiles;
    spec.ycbcr = tiles != Tiles::kUncompressed;
    spec.stored = test::fpx::TestValues(spec, false);
    return spec;
}

// Runs the action and returns the user text of the ImagingError it throws. Any other exception
// passes through and fails the test. The text for no error contains none of the phrases looked
// for, so an action that wrongly succeeds fails the search as well.
std::string UserTextOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const imaging::ImagingError& e) {
        return e.UserText();
    }
    return "(no error)";
}

// ---- Through the engine, as every other picture ----

TEST(FlashPixEngine, QueryFileReadsTheSizeWithoutDecodingATile) {
    // Every tile is damaged, so a query that decoded one would fail.
    FpxSpec spec = Plain(Tiles::kJpeg);
    spec.forgedTileBytes = std::string("\xFF\xD8\xFF\xDB garbage", 13);
    test::TempFolder folder;
    const auto path = folder.Write("damaged.fpx", test::fpx::BuildFlashPix(spec)).string();
    const imaging::FileInfo info = imaging::QueryFile(path);
    EXPECT_EQ(info.pageCount, 1);
    EXPECT_EQ(info.width, 100);
    EXPECT_EQ(info.height, 70);
    EXPECT_EQ(info.formatCode, imaging::kFormatFlashPix);

    // Loading stands outside UserTextOf on purpose: if it decoded a tile, its exception would end
    // the test. The error may come only from RenderPage, and must name the tile.
    imaging::PictureEngine engine;
    engine.LoadFromFile(path);  // pages stay lazy
    const std::string said = UserTextOf([&] { engine.RenderPage(0, 100, 70); });
    EXPECT_NE(said.find("truncated or corrupt"), std::string::npos) << said;
    EXPECT_NE(said.find("tile 0"), std::string::npos) << said;
}

// Rendered at its own 100 x 70, the page needs no scaling, so every byte must equal what was
// stored.
TEST(FlashPixEngine, APageRendersAsWritten) {
    const FpxSpec spec = Plain();
    test::TempFolder folder;
    const auto path = folder.Write("plain.fpx", test::fpx::BuildFlashPix(spec)).string();
    imaging::PictureEngine engine;
    engine.LoadFromFile(path);
    engine.ConvertColors(24);
    const imaging::RgbPicture picture = engine.RenderPage(0, 100, 70);
    EXPECT_EQ(picture.rgb, spec.stored);
}

// The reductions of 256 x 256 halve each time, to 128 and then 64. A 60 x 50 page fits a reduction
// and must be 200 throughout; a 200 x 200 page fits none, so it must come from the full picture,
// whose test values are not all 200.
TEST(FlashPixEngine, AReducedPageIsReadFromTheSmallestSubimageThatHoldsIt) {
    // The lower resolutions are flat grey, unlike a true reduction: what is shown tells
    // which subimage was read.
    FpxSpec spec;
    spec.width = 256;
    spec.height = 256;
    spec.lowerLevelValue = 200;
    spec.stored = test::fpx::TestValues(spec, false);
    test::TempFolder folder;
    const auto path = folder.Write("levels.fpx", test::fpx::BuildFlashPix(spec)).string();
    imaging::PictureEngine engine;
    engine.LoadFromFile(path);
    engine.ResizePicture(60, 50);
    const imaging::RgbPicture small = engine.RenderPage(0, 60, 50);
    EXPECT_TRUE(std::all_of(small.rgb.begin(), small.rgb.end(), [](auto v) { return v == 200; }));
    // Loaded again so that the second resize starts from the picture as opened and not from the 60
    // x 50 one.
    engine.LoadFromFile(path);
    engine.ResizePicture(200, 200);  // more than the 128 x 128 subimage holds
    const imaging::RgbPicture large = engine.RenderPage(0, 200, 200);
    EXPECT_FALSE(std::all_of(large.rgb.begin(), large.rgb.end(), [](auto v) { return v == 200; }));
}

// Resolution 0 claims 1024 x 1024 under a 256 x 256 picture, and holds other content: it
// is passed over for the true reduction above it, and never decoded.
TEST(FlashPixEngine, ALowerResolutionThatDoesNotShrinkIsPassedOver) {
    FpxSpec spec;
    spec.width = 256;
    spec.height = 256;
    spec.lowerLevelValue = 200;
    spec.forgedLowestSide = 1024;
    spec.stored = test::fpx::TestValues(spec, false);
    test::TempFolder folder;
    const auto path = folder.Write("grown.fpx", test::fpx::BuildFlashPix(spec)).string();
    EXPECT_EQ(imaging::QueryFile(path).width, 256);
    imaging::PictureEngine engine;
    engine.LoadFromFile(path);
    engine.ResizePicture(60, 50);
    // The count keeps running across pictures and tests, so only the difference over this render
    // means anything.
    const std::uint64_t before = imaging::fpx::TilesDecoded();
    const imaging::RgbPicture small = engine.RenderPage(0, 60, 50);
    EXPECT_TRUE(std::all_of(small.rgb.begin(), small.rgb.end(), [](auto v) { return v == 200; }));
    // 128 x 128 is 2 x 2 tiles of 64, hence 4. Reading the forged 1024 x 1024 subimage would take
    // up to 256, so the limit also shows that it was left alone.
    EXPECT_LE(imaging::fpx::TilesDecoded() - before, 4u);  // the 128 x 128 one's
}

// Scaling asks for areas that cut across tiles, each thread its own: every tile of the
// subimage read is still decoded once.
TEST(FlashPixEngine, EachTileIsDecodedOncePerRender) {
    struct Case {
        const char* name;
        Tiles tiles;
        int side, renderW, renderH;
        unsigned tiles_read;  // of the subimage that holds the render
        bool highestOnly;
    };
    // The limits follow from the side of the subimage: 1024 / 64 = 16, so 16 x 16 = 256 tiles; 640
    // gives 10 x 10 = 100; 2048 gives 32 x 32 = 1024. Renders of 700 and 900 pixels exceed the 512
    // reduction, so the full picture is read. The last row has no reductions, so even 300 x 200
    // needs the largest subimage.
    const Case cases[] = {
        {"uncompressed, scaled down", Tiles::kUncompressed, 1024, 700, 690, 256, false},
        {"jpeg, scaled down", Tiles::kJpegShared, 1024, 900, 333, 256, false},
        {"single colour, whole", Tiles::kSingleColour, 640, 640, 640, 100, false},
        {"single colour, no reductions, scaled far down", Tiles::kSingleColour, 2048, 300, 200,
         1024, true},
    };
    for (const Case& c : cases) {
        FpxSpec spec;
        spec.width = spec.height = c.side;
        spec.tiles = c.tiles;
        spec.highestOnly = c.highestOnly;
        spec.ycbcr = c.tiles == Tiles::kJpegShared;
        spec.stored = test::fpx::TestValues(spec, c.tiles == Tiles::kSingleColour);
        test::TempFolder folder;
        const auto path = folder.Write("tiles.fpx", test::fpx::BuildFlashPix(spec)).string();
        imaging::PictureEngine engine;
        engine.LoadFromFile(path);
        engine.ConvertColors(24);
        engine.ResizePicture(c.renderW, c.renderH);
        // Taken after loading, converting and resizing, so that only the tiles decoded by
        // RenderPage are counted. The check is an upper limit: a tile decoded twice exceeds it
        // when all tiles are needed.
        const std::uint64_t before = imaging::fpx::TilesDecoded();
        engine.RenderPage(0, c.renderW, c.renderH);
        EXPECT_LE(imaging::fpx::TilesDecoded() - before, c.tiles_read) << c.name;
    }
}

// The bytes decide in both directions: FlashPix contents named .jpg are accepted, and a structured
// storage file of another class gets the message for compound documents instead of a FlashPix one.
TEST(FlashPixEngine, TheContentsTellAFlashPixPictureWhateverItsName) {
    test::TempFolder folder;
    const auto photo = folder.Write("photo.jpg", test::fpx::BuildFlashPix(Plain())).string();
    EXPECT_EQ(imaging::QueryFile(photo).formatCode, imaging::kFormatFlashPix);
    // Another structured storage file under another name is still refused as before.
    FpxSpec other = Plain();
    other.foreignClass = true;
    const auto document = folder.Write("letter.doc", test::fpx::BuildFlashPix(other)).string();
    EXPECT_NE(UserTextOf([&] { imaging::QueryFile(document); }).find("a compound document"),
              std::string::npos);
}

// ---- Files that are refused ----

struct BadCase {
    // One kind of damage and a phrase its message must contain. The forge member is a plain
    // function pointer, so the lambdas in the table cannot capture anything.
    const char* name;
    void (*forge)(FpxSpec&);
    const char* says;
};

class FlashPixRefused : public testing::TestWithParam<BadCase> {};

// The damage is applied to a sound spec before the file is built, so one thing is wrong at a time.
// QueryFile must refuse it already, without a page being shown, and name both reason and path.
// Decoding the same bytes from memory must fail too, though no path is known there.
TEST_P(FlashPixRefused, ByQueryWithTheReason) {
    FpxSpec spec = Plain(Tiles::kJpegShared);
    GetParam().forge(spec);
    const std::string bytes = test::fpx::BuildFlashPix(spec);
    test::TempFolder folder;
    const auto path = folder.Write("bad.fpx", bytes).string();
    const std::string said = UserTextOf([&] { imaging::QueryFile(path); });
    EXPECT_NE(said.find(GetParam().says), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_THROW(imaging::DecodeFlashPix(bytes.data(), bytes.size()), imaging::ImagingError);
}

// Each row reaches a different check of the reader, and the phrases include the forged numbers.
// Property 16777218 is 0x01000002, the number of the property written twice in that row.
INSTANTIATE_TEST_SUITE_P(
    Forged, FlashPixRefused,
    testing::Values(BadCase{"AnotherDocument", [](FpxSpec& s) { s.foreignClass = true; },
                            "is not a FlashPix file (its contents are not a FlashPix picture)"},
                    BadCase{"HugeSize",
                            [](FpxSpec& s) {
                                s.forgedWidth = 60000;
                                s.forgedHeight = 60000;
                            },
                            "60000 x 60000 is too large or impossible"},
                    BadCase{"SizeOfNoSubimage", [](FpxSpec& s) { s.forgedWidth = 3000; },
                            "its highest-resolution subimage is missing"},
                    BadCase{"HighestMissing", [](FpxSpec& s) { s.omitHighest = true; },
                            "subimage 1 is missing"},
                    BadCase{"ManyResolutions", [](FpxSpec& s) { s.forgedResolutions = 99; },
                            "name 99 resolutions"},
                    BadCase{"TileCount", [](FpxSpec& s) { s.forgedTileCount = 1u << 30; },
                            "the tile count of subimage 1 does not match its size"},
                    BadCase{"TileBeyondTheData", [](FpxSpec& s) { s.forgedTileSize = 0x7FFFFFF0; },
                            "tile 0 lies beyond the picture data"},
                    BadCase{"Compression", [](FpxSpec& s) { s.forgedCompression = 7; },
                            "tile 0 uses compression 7, which is not supported"},
                    BadCase{"ColourSpace", [](FpxSpec& s) { s.forgedSpace = 9; },
                            "its colour space 9 is not supported"},
                    BadCase{"Channels", [](FpxSpec& s) { s.forgedChannels = 4; },
                            "its channels are not supported"},
                    BadCase{"PropertiesSharingOneValue", [](FpxSpec& s) { s.tableAliases = 200; },
                            "the property set's values take more bytes than it holds"},
                    BadCase{"PropertyTwice", [](FpxSpec& s) { s.widthTwice = true; },
                            "names property 16777218 twice"},
                    BadCase{"TilesSharingBytes", [](FpxSpec& s) { s.tilesShareBytes = true; },
                            "tiles 0 and 1 share their bytes"},
                    BadCase{"PaddedJpegTile",
                            [](FpxSpec& s) {
                                // 2 marker bytes and 200000 zeros make the 200002 bytes named in
                                // the message. The count is given to the string constructor
                                // because a literal would end at its first zero.
                                s.forgedTileBytes = "\xFF\xD8" + std::string(200000, '\0');
                            },
                            "tile 0 takes 200002 bytes, more than a tile can need"},
                    BadCase{"UncompressedTileSize",
                            [](FpxSpec& s) {
                                // The base spec has JPEG tiles, whose length may vary, so the kind
                                // is switched first. An uncompressed RGB tile must take 64 x 64 x
                                // 3 = 12288 bytes, which makes 100 plainly wrong.
                                s.tiles = Tiles::kUncompressed;
                                s.forgedTileSize = 100;
                            },
                            "tile 0 has the wrong size"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Here only the name says FlashPix. The message must differ from that of AnotherDocument, where
// the storage is sound but holds something else.
TEST(FlashPixRefused, NoStructuredStorageBehindTheName) {
    test::TempFolder folder;
    const auto path = folder.Write("text.fpx", "GIF89a, or so it says").string();
    EXPECT_NE(UserTextOf([&] {
                  imaging::QueryFile(path);
              }).find("is not a FlashPix file (it is no structured storage file)"),
              std::string::npos);
}

// These faults lie inside the tile or its reference to tables, where the header tells nothing.
// Loading must therefore succeed, and it stands outside UserTextOf so that an early refusal fails
// the test; the reason appears when the page is rendered. DecodeFlashPix reads the pixels at once
// and so throws directly.
TEST(FlashPixRefused, DamagedTilesFailWhenThePageIsShown) {
    struct Case {
        void (*forge)(FpxSpec&);
        const char* says;
    };
    const Case cases[] = {
        {[](FpxSpec& s) { s.forgedTileBytes = "\xFF\xD8\xFF\xD9"; }, "tile 0: a JPEG tile is"},
        {[](FpxSpec& s) { s.forgedTableIndex = 5; }, "refers to tables 5"},
        // libjpeg fills a tile cut short with grey and only warns.
        {[](FpxSpec& s) { s.forgedTileSize = 200; }, "tile 0: a JPEG tile is damaged"},
    };
    for (const Case& c : cases) {
        FpxSpec spec = Plain(Tiles::kJpegShared);
        c.forge(spec);
        const std::string bytes = test::fpx::BuildFlashPix(spec);
        test::TempFolder folder;
        const auto path = folder.Write("tile.fpx", bytes).string();
        imaging::PictureEngine engine;
        engine.LoadFromFile(path);
        const std::string said = UserTextOf([&] { engine.RenderPage(0, 100, 70); });
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_THROW(imaging::DecodeFlashPix(bytes.data(), bytes.size()), imaging::ImagingError);
    }
}

TEST(FlashPixRefused, TruncatedFilesAtAnyLength) {
    const std::string whole = test::fpx::BuildFlashPix(Plain(Tiles::kJpegShared));
    test::TempFolder folder;
    // 8 bytes is just the signature of a structured storage file and 512 its header; the later
    // cuts fall in its body, the last taking a single byte. The casts give the braced list one
    // element type, which the loop requires.
    for (std::size_t cut : {std::size_t{8}, std::size_t{512}, std::size_t{1536}, whole.size() / 2,
                            whole.size() - 512, whole.size() - 1}) {
        const std::string bytes = whole.substr(0, cut);
        const auto path = folder.Write("cut.fpx", bytes).string();
        // The cut may be noticed at loading or only at rendering, so both stand inside the action.
        // The engine also ends with it, before cut.fpx is written again for the next length.
        const std::string said = UserTextOf([&] {
            imaging::PictureEngine engine;
            engine.LoadFromFile(path);
            engine.RenderPage(0, 100, 70);
        });
        EXPECT_NE(said, "(no error)") << "cut at " << cut;
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_THROW(imaging::DecodeFlashPix(bytes.data(), bytes.size()), imaging::ImagingError)
            << "cut at " << cut;
    }
}

// Bytes changed at random in each kind of file: every outcome is a picture or an
// ImagingError, never a crash or another exception.
TEST(FlashPixRefused, RandomlyDamagedFilesEndInAnErrorOrAPicture) {
    std::vector<std::string> files;
    for (Tiles tiles :
         {Tiles::kUncompressed, Tiles::kSingleColour, Tiles::kJpeg, Tiles::kJpegShared})
        files.push_back(test::fpx::BuildFlashPix(Plain(tiles)));
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(20261214);
    for (int i = 0; i < 400; ++i) {
        // Each round damages a fresh copy, so changes do not pile up. The index cycles through the
        // four files, 100 rounds each, with 1 to 8 bytes overwritten at a time.
        std::string bytes = files[static_cast<std::size_t>(i) % files.size()];
        for (int changes = 1 + static_cast<int>(random() % 8); changes > 0; --changes)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        // An ImagingError is an accepted outcome and is dropped. Any other exception leaves the
        // loop and fails the test.
        try {
            imaging::DecodeFlashPix(bytes.data(), bytes.size());
        } catch (const imaging::ImagingError&) {
        }
    }
}

}  // namespace
