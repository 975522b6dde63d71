// Tests of the picture engine: loading, colour, size, cutting, handles, pages and saving.
#include "gifloom/imaging/engine/PictureEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/Picture.h"
#include "gifloom/imaging/engine/picture_file.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using imaging::ImagingError;
using imaging::PictureEngine;

// Packed 0xRRGGBB values to compare with test::PixelAt. The TwoHalves pictures are red on the left
// and blue on the right, so these two tell which side a pixel came from, and black marks what
// flattened transparency or an empty canvas margin turns into.
constexpr unsigned kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0;

// The description of the ImagingError that call throws ("" when it throws none).
template <typename Call>
std::string ErrorOf(Call call) {
    // Only ImagingError is caught: an exception of another type leaves this function and fails the
    // test that called it. Callers that expect a refusal compare the result with "", so an error
    // with an empty text would count as none.
    try {
        call();
    } catch (const ImagingError& e) {
        // Checked here so that each refusal provoked through this helper also proves the prefix.
        // EXPECT is needed rather than ASSERT, which cannot be used in a function that returns a
        // value.
        EXPECT_EQ(std::string(e.what()).substr(0, 10), imaging::kErrorPrefix);
        return e.UserText();
    }
    return "";
}

// Renders the active page at its own current size, so that no further scaling comes between the
// engine's pixels and the comparison.
imaging::RgbPicture Active(const PictureEngine& engine) {
    return engine.RenderPage(engine.ActivePage(), engine.PictureWidth(), engine.PictureHeight());
}

// Builds a one-frame GIF of 35 bytes whatever size it is given: the dimensions are only claimed in
// its headers, and nothing of that size is ever allocated or written by the test.
std::string ForgedGif(int width, int height) {
    std::string gif = "GIF89a";
    // GIF stores 16-bit numbers low byte first: 30000 is 0x7530 and is appended as 0x30, 0x75.
    auto word = [&](int v) { gif += char(v & 255), gif += char(v >> 8); };
    word(width), word(height);
    // The explicit length keeps the zero bytes, at which a plain literal would end. The six zeros
    // are the two table entries of three bytes each.
    gif += std::string("\x80\x00\x00", 3) + std::string(6, '\0');  // two-colour table
    // The comma operator runs these appends from left to right, which is the order of the fields
    // in the image descriptor: separator, left, top, width, height, flags. The frame claims the
    // same size as the screen.
    gif += "\x2C", word(0), word(0), word(width), word(height), gif += '\0';
    gif += std::string("\x02\x02\x44\x01\x00\x3B", 6);
    return gif;
}

// GoogleTest makes a new fixture for each test, so tests may reuse file names without meeting each
// other's files. The environment is declared before the folder and therefore outlives it.
class PictureEngineTest : public ::testing::Test {
protected:
    test::IsolatedEnvironment isolated;
    test::TempFolder folder;
};

TEST_F(PictureEngineTest, RefusesWhatIsNoReadablePictureWithAClearMessage) {
    std::string jpeg = test::ReadFile(test::Save(test::TwoHalves(16, 16), folder / "s.jpg"));
    // Finds the baseline frame header of the JPEG. After the two marker bytes come two of length
    // and one of precision, so the height stands at offsets 5 and 6 and the width at 7 and 8, high
    // byte first: 0xEA60 is 60000. The rest of the file stays a valid 16 x 16 picture.
    const auto sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = char(0xEA), jpeg[sof + 6] = char(0x60);  // 60000 rows
    jpeg[sof + 7] = char(0xEA), jpeg[sof + 8] = char(0x60);  // 60000 columns
    struct Case {
        std::string name, bytes, says;
    } cases[] = {
        {"missing.jpg", "", "Cannot find"},
        {"empty.gif", "-", "is empty"},
        {"notes.txt", "just some words\n", "not a picture"},
        {"clip.avi", std::string("RIFF\0\0\0\0AVI LIST", 16), "AVI movie"},
        {"scan.fpx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "is not a FlashPix file"},
        // Only the listed loaders are asked: a table is no picture.
        {"table.csv", "1,2,3\n4,5,6\n", "not a picture"},
        // Compressed data whose trailer claims gigabytes when unpacked.
        {"packed.bmp",
         "PK" + std::string(24, '\xD1') +
             "\x03"
             "BM",
         "ZIP archive"},
        {"packed.gif", "\x1F\x8B\x08" + std::string(20, '\0') + "\xFF\xFF\xFF\x7F", "compressed"},
        {"forged.jpg", jpeg, "is too large (60000 x 60000 pixels, 1 page)."},
        {"forged.gif", ForgedGif(30000, 30000), "too large"},
    };
    // Each case goes through both ways of opening a file, the engine's load and the bare query,
    // with a new engine so that no page of an earlier case can hide a failure.
    for (const Case& c : cases) {
        fs::path path = folder / c.name;
        // An empty bytes field means that the file is not created at all, which the missing-file
        // case needs; "-" therefore stands for a file that exists and has no content.
        if (c.bytes == "-")
            folder.Write(c.name, "");
        else if (!c.bytes.empty())
            folder.Write(c.name, c.bytes);
        PictureEngine engine;
        const std::string loadError = ErrorOf([&] { engine.LoadFromFile(path.string()); });
        EXPECT_NE(loadError.find(c.says), std::string::npos) << c.name << ": " << loadError;
        // The text has to name the file as well as the reason.
        EXPECT_NE(loadError.find(c.name), std::string::npos) << loadError;
        const std::string queryError = ErrorOf([&] { imaging::QueryFile(path.string()); });
        // Query and load must refuse with the same words, whichever of them meets the file first.
        EXPECT_EQ(queryError, loadError);
        EXPECT_EQ(engine.PageCount(), 0);
    }
    // A folder and a pipe are refused without reading them (a pipe would never end).
    fs::create_directory(folder / "pictures.jpg");
    // Asserted because without the pipe the loop below would still get an error, for a missing
    // file, and would prove nothing about pipes.
    ASSERT_EQ(mkfifo((folder / "pipe.gif").c_str(), 0600), 0);
    for (const char* name : {"pictures.jpg", "pipe.gif"}) {
        PictureEngine engine;
        EXPECT_NE(ErrorOf([&] { engine.LoadFromFile((folder / name).string()); }), "") << name;
    }
}

TEST_F(PictureEngineTest, TruncatedPictureFailsWhenItsPixelsAreNeededAndWritesNothing) {
    // Noise hardly compresses, so nearly all of the JPEG is pixel data and a cut at half its
    // length falls there, leaving the header whole. Multiplying the one-band noise by three
    // factors makes it a three-band picture.
    const std::string whole = test::ReadFile(test::Save(
        (vips::VImage::gaussnoise(400, 300) * std::vector<double>{1, 0.5, 0.25})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
        folder / "whole.jpg"));
    const fs::path path = folder.Write("cut.jpg", whole.substr(0, whole.size() / 2));
    PictureEngine engine;
    // Load, conversion and resize stand outside ErrorOf on purpose: they must succeed on the cut
    // file, because none of them needs its pixels yet. An exception from any of them would fail
    // the test.
    engine.LoadFromFile(path.string());
    engine.ConvertColors(24);
    engine.ResizePicture(200, 150);
    const fs::path out = folder / "page.png";
    // Saving is the first step that pulls the pixels through the chain, so the damage comes to
    // light here, after the engine has accepted the picture and its new size.
    const std::string error = ErrorOf([&] { engine.SaveToFile(out.string(), 20, 24); });
    EXPECT_NE(error.find("truncated or corrupt"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(out));
    // The two entries are whole.jpg and cut.jpg; a temporary file left by the failed save would
    // make a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// Unlike the cut JPEG above, a cut GIF is refused by the load itself, not later when its pixels
// are drawn.
TEST_F(PictureEngineTest, GifCutInsideAFrameIsRefusedButAMissingTrailerIsNot) {
    const std::string gif = test::ReadFile(test::Fixture("mixed_disposal_subframes.gif"));
    // The cuts run from near the start of the file to its last bytes. The trailer is a single
    // byte, so taking five off the end also removes data of the last frame.
    for (std::size_t length :
         {std::size_t{40}, std::size_t{120}, std::size_t{250}, gif.size() - 5}) {
        const fs::path path = folder.Write("cut.gif", gif.substr(0, length));
        PictureEngine engine;
        EXPECT_NE(ErrorOf([&] { engine.LoadFromFile(path.string()); }).find("truncated"),
                  std::string::npos)
            << length;
    }
    PictureEngine engine;
    // One byte less drops the trailer alone. No frame data is lost, so all seven pages must still
    // be there.
    engine.LoadFromFile(folder.Write("no-trailer.gif", gif.substr(0, gif.size() - 1)).string());
    EXPECT_EQ(engine.PageCount(), 7);
}

// A TIFF of one solid page per colour, pages 4 x 3 pixels.
fs::path SolidPagesTiff(const fs::path& path, const std::vector<std::vector<double>>& colours) {
    // Each page takes its size and band count from a black 4 x 3 image and its colour from
    // new_from_image, which fills that shape with a constant.
    std::vector<vips::VImage> pages;
    for (const auto& colour : colours)
        pages.push_back(vips::VImage::black(4, 3, vips::VImage::option()->set("bands", 3))
                            .new_from_image(colour)
                            .cast(VIPS_FORMAT_UCHAR));
    // With one image across, the pages are joined downwards into a strip: four colours give 4 x 12
    // pixels. The save then cuts it every 3 rows, which gives back four pages in the order of the
    // colours.
    vips::VImage stacked = vips::VImage::arrayjoin(pages, vips::VImage::option()->set("across", 1));
    stacked.set("page-height", 3);
    stacked.tiffsave(path.c_str(), vips::VImage::option()->set("page_height", 3));
    return path;
}

TEST_F(PictureEngineTest, MultiPageTiffGivesEachPageInOrder) {
    const std::vector<std::vector<double>> colours{
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    PictureEngine engine;
    engine.LoadFromFile(SolidPagesTiff(folder / "pages.tif", colours).string());
    ASSERT_EQ(engine.PageCount(), 4);
    for (int page = 0; page < 4; ++page) {
        const auto& c = colours[static_cast<std::size_t>(page)];
        // Packs the colour the way PixelAt does: {0, 255, 0} becomes 0x00FF00 and {9, 9, 9}
        // becomes 0x090909.
        const unsigned expected = static_cast<unsigned>(c[0]) << 16 |
                                  static_cast<unsigned>(c[1]) << 8 | static_cast<unsigned>(c[2]);
        // Samples the bottom right pixel of the 4 x 3 page. If a page were taken one row too low,
        // this row would already show the colour of the next page.
        EXPECT_EQ(test::PixelAt(engine.RenderPage(page, 4, 3), 3, 2), expected) << page;
    }
}

// What a page costs to decode, beside pages of other files, goes with it through every change.
TEST_F(PictureEngineTest, EachPageCarriesItsShareOfItsFileThroughChanges) {
    const fs::path jpeg =
        test::Save(vips::VImage::black(64, 48, vips::VImage::option()->set("bands", 3)) + 90,
                   folder / "one.jpg");
    const fs::path tiff =
        SolidPagesTiff(folder / "pages.tif", {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}});
    const struct {
        fs::path file;
        int pages;
    } cases[] = {{jpeg, 1}, {tiff, 4}};
    for (const auto& c : cases) {
        PictureEngine engine;
        engine.LoadFromFile(c.file.string());
        ASSERT_EQ(engine.PageCount(), c.pages);
        // The last page, so that in the TIFF the share is tested on a page other than the one
        // active after loading.
        engine.SetActivePage(c.pages - 1);
        engine.ConvertColors(24);
        engine.ResizePicture(8, 6);
        engine.SetPageDelay(300);
        // The handle is taken after the conversion, the resize and the delay, so the picture found
        // is the result of all three and not the one that was loaded.
        const auto picture = imaging::Picture::Find(engine.PictureHandle());
        ASSERT_TRUE(picture);
        // The share is the file size divided by its pages in whole bytes, the remainder dropped:
        // the JPEG's page carries the full size, each TIFF page a quarter.
        EXPECT_EQ(picture->FileBytes(), fs::file_size(c.file) / std::uintmax_t(c.pages)) << c.file;
    }
}

TEST_F(PictureEngineTest, AFileOfTooManyPagesIsRefusedFromItsHeader) {
    // One page more than the limit, each of only 12 pixels, so that the number of pages is what
    // the refusal is about.
    const fs::path path = SolidPagesTiff(
        folder / "many.tif", std::vector<std::vector<double>>(imaging::kMaxPages + 1, {1, 2, 3}));
    PictureEngine engine;
    const std::string error = ErrorOf([&] { engine.LoadFromFile(path.string()); });
    EXPECT_NE(error.find(std::to_string(imaging::kMaxPages + 1) + " pages"), std::string::npos)
        << error;
}

TEST_F(PictureEngineTest, AnimatedGifPagesAreComposedAsBrowsersShowThem) {
    // The reference frames were composed by ImageMagick (-coalesce) on black: disposal
    // to background clears to transparent, restore-previous, offsets and local tables.
    PictureEngine engine;
    engine.LoadFromFile(test::Fixture("mixed_disposal_subframes.gif").string());
    ASSERT_EQ(engine.PageCount(), 7);
    EXPECT_TRUE(engine.LoopPlayback());  // its loop block asks for endless repetition
    const vips::VImage reference = vips::VImage::new_from_file(
        test::Fixture("mixed_disposal_subframes_coalesced.png").c_str());
    // The fourth delay is 0 in the file and must come back as 0, not raised to some minimum.
    const int delays[] = {100, 200, 300, 0, 500, 100, 400};
    for (int page = 0; page < 7; ++page) {
        engine.SetActivePage(page);
        EXPECT_EQ(engine.PageDelay(), delays[page]) << page;
        // Done before the handle is taken, so the page that is saved and the page compared at the
        // end are both already flattened to RGB.
        engine.ConvertColors(24);
        // Through the divided-page format and back, as Divide GIF does.
        const fs::path file = folder / ("Ani" + std::to_string(page) + ".tmp");
        PictureEngine work;
        // The work engine gets a copy of the page and does the saving, while the animation keeps
        // its pages and its active page for the next round.
        work.SetPictureHandle(engine.PictureHandle());
        work.SaveToFile(file.string(), 20, 24);
        PictureEngine back;
        back.LoadFromFile(file.string());
        // The name ends in .tmp, so the format can only be told from the content.
        EXPECT_EQ(imaging::QueryFile(file.string()).formatCode, 20);
        // The reference is one tall strip of frames, 48 wide and 32 rows each: page 3 is rows 96
        // to 127.
        const imaging::RgbPicture expected =
            test::ToRgb(reference.extract_area(0, page * 32, 48, 32));
        // Two comparisons with one reference: the first covers composing plus the trip through the
        // file, the second composing alone. If only the first fails, the fault lies in saving or
        // loading.
        EXPECT_EQ(Active(back).rgb, expected.rgb) << "page " << page;
        EXPECT_EQ(Active(engine).rgb, expected.rgb) << "page " << page;
    }
}

TEST_F(PictureEngineTest, ConvertColorsFlattensAlphaOntoBlackAndGreyBecomesRgb) {
    PictureEngine engine;
    // The third argument makes the right half transparent: x 5 must stay red and x 35 must come
    // out black.
    engine.LoadFromFile(test::Save(test::TwoHalves(40, 20, true), folder / "a.png").string());
    engine.ConvertColors(24);
    EXPECT_EQ(test::PixelAt(Active(engine), 5, 5), kRed);
    EXPECT_EQ(test::PixelAt(Active(engine), 35, 5), kBlack);

    // A single-band picture of value 200, which is 0xC8, has to give that value in all three
    // channels.
    engine.LoadFromFile(test::Save(vips::VImage::black(8, 8) + 200, folder / "grey.png").string());
    engine.ConvertColors(24);
    EXPECT_EQ(test::PixelAt(Active(engine), 1, 1), 0xC8C8C8u);
    EXPECT_NE(ErrorOf([&] { engine.ConvertColors(8); }), "");

    // A 16-bit picture with the same colours: 255 * 257 is 65535, the full range, and 0 stays 0.
    // Reduced to 8 bits it must give pure red and blue again, which a plain cut to the low byte's
    // range or a clip of other values would not show.
    const vips::VImage deep =
        (test::TwoHalves(16, 4) * 257)
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    engine.LoadFromFile(test::Save(deep, folder / "deep.png").string());
    engine.ConvertColors(24);
    EXPECT_EQ(test::PixelAt(Active(engine), 1, 1), kRed);
    EXPECT_EQ(test::PixelAt(Active(engine), 14, 1), kBlue);
}

TEST_F(PictureEngineTest, ResizePictureGivesExactlyTheSizeAsked) {
    // Reductions, enlargements and odd ratios: 1920 x 1280 to 640 x 426 does not keep the
    // proportions exactly, since a third of 1280 is 426.67, and the size asked for must win over
    // the ratio.
    struct Case {
        int fromW, fromH, toW, toH;
    } cases[] = {{2560, 1600, 640, 400}, {1920, 1280, 640, 426}, {100, 50, 300, 150},
                 {333, 250, 17, 13},     {50, 50, 100, 100},     {640, 480, 1, 1}};
    for (const Case& c : cases) {
        // Both formats, because libvips can already reduce a JPEG while decoding it but not a PNG,
        // so the two reach the size by different routes.
        for (const char* type : {".jpg", ".png"}) {
            const fs::path path = test::Save(test::TwoHalves(c.fromW, c.fromH),
                                             folder / ("p" + std::to_string(c.fromW) + type));
            PictureEngine engine;
            engine.LoadFromFile(path.string());
            engine.ConvertColors(24);
            engine.ResizePicture(c.toW, c.toH);
            EXPECT_EQ(engine.PictureWidth(), c.toW);
            const imaging::RgbPicture picture = Active(engine);
            // Three bytes for each pixel and no padding at the end of rows. Asserted, since the
            // samples below index into this buffer.
            ASSERT_EQ(picture.rgb.size(), std::size_t(c.toW) * c.toH * 3) << c.fromW << type;
            // In a very narrow result the sampled columns would mix both halves, and at width 1
            // the right one would be column -1. The tolerance of 12 allows for JPEG loss and for
            // the scaling filter.
            if (c.toW >= 8) {
                EXPECT_NEAR(test::PixelAt(picture, 1, c.toH / 2) >> 16, 255, 12) << type;
                EXPECT_NEAR(test::PixelAt(picture, c.toW - 2, c.toH / 2) & 255, 255, 12) << type;
            }
        }
    }
}

TEST_F(PictureEngineTest, NamesEndingInABracketAreFileNamesNotLoaderOptions) {
    // libvips takes a bracketed ending of a file name as loader options. The name also has no
    // extension, so the JPEG has to be recognised by its content.
    const fs::path jpeg = folder / "photo[1]";
    fs::rename(test::Save(test::TwoHalves(64, 32), folder / "p.jpg"), jpeg);
    EXPECT_EQ(imaging::QueryFile(jpeg.string()).formatCode, 10);
    PictureEngine engine;
    engine.LoadFromFile(jpeg.string());
    engine.ResizePicture(32, 16);
    EXPECT_NEAR(test::PixelAt(Active(engine), 1, 8) >> 16, 255, 12);
    // This ending would even be a meaningful option, a page number, if it were parsed. Saving and
    // loading must both use the name as it stands, or the second load would not find the file.
    const fs::path png = folder / "page[page=2]";
    engine.SaveToFile(png.string(), 20, 24);
    engine.LoadFromFile(png.string());
    EXPECT_EQ(engine.PictureWidth(), 32);
}

TEST_F(PictureEngineTest, CropPictureCutsTheRectangleClippedToThePicture) {
    const fs::path path = test::Save(test::TwoHalves(40, 30), folder / "h.png");
    PictureEngine engine;
    engine.LoadFromFile(path.string());
    // The cut covers columns 15 to 24 of a picture whose colours meet at 20, so the change falls
    // between columns 4 and 5 of the result. Rounding 15.9 up to 16 would move it to column 4.
    engine.CropPicture(15.9f, 10, 10, 5);  // truncated toward zero: left 15
    EXPECT_EQ(engine.PictureWidth(), 10);
    EXPECT_EQ(engine.PictureHeight(), 5);
    EXPECT_EQ(test::PixelAt(Active(engine), 4, 0), kRed);   // x 19
    EXPECT_EQ(test::PixelAt(Active(engine), 5, 0), kBlue);  // x 20

    engine.LoadFromFile(path.string());
    // Only 10 columns and 10 rows remain right of x 30 and below y 20 in the 40 x 30 picture, so
    // the 50 x 50 rectangle shrinks to 10 x 10.
    engine.CropPicture(30, 20, 50, 50);
    EXPECT_EQ(engine.PictureWidth(), 10);
    EXPECT_EQ(engine.PictureHeight(), 10);
    // The picture is now 10 x 10, so a rectangle starting at 20, 20 has nothing in common with it:
    // that is an error, not an empty picture.
    EXPECT_NE(ErrorOf([&] { engine.CropPicture(20, 20, 5, 5); }), "");
}

TEST_F(PictureEngineTest, PictureHandleCopiesAndZeroClears) {
    const fs::path path = test::Save(test::TwoHalves(40, 30), folder / "h.png");
    PictureEngine preview, work;
    EXPECT_EQ(preview.PictureHandle(), 0);
    preview.LoadFromFile(path.string());
    work.SetPictureHandle(preview.PictureHandle());
    work.CropPicture(0, 0, 10, 10);
    // The copy changed, the original did not.
    EXPECT_EQ(preview.PictureWidth(), 40);
    EXPECT_EQ(work.PictureWidth(), 10);
    // Zero is the one handle that empties an engine; a number that belongs to no picture is
    // refused below. With no page left, a resize has nothing to work on and must fail too.
    work.SetPictureHandle(0);
    EXPECT_EQ(work.PageCount(), 0);
    EXPECT_EQ(work.PictureHandle(), 0);
    EXPECT_NE(ErrorOf([&] { work.SetPictureHandle(999999999); }), "");
    EXPECT_NE(ErrorOf([&] { work.ResizePicture(5, 5); }), "");
}

// The libvips loaders alive in the process, beside none in the operation cache.
int LiveLoaders() {
    // A cached operation would keep its loader alive and be counted. Setting the cache limit to 0
    // drops what is cached; the old limit is then put back so that later code runs with its usual
    // cache.
    const int cached = vips_cache_get_max();
    vips_cache_set_max(0);
    vips_cache_set_max(cached);
    int loaders = 0;
    // Walks over the live libvips objects. The callback returns null to go on, as any other value
    // would end the walk early and give too low a count.
    vips_object_map(
        [](void* object, void* count, void*) -> void* {
            if (g_type_is_a(G_OBJECT_TYPE(object), VIPS_TYPE_FOREIGN_LOAD))
                ++*static_cast<int*>(count);
            return nullptr;
        },
        &loaders, nullptr);
    return loaders;
}

// A long animation is assembled page by page as the editor's Save and make do: a page
// scaled from a file that holds it alone is read from the file again when drawn, so it
// keeps no decoder open and what it holds does not grow with the page count. Its pixels
// come out right at its own size and at another. A page left at its size keeps its own.
TEST_F(PictureEngineTest, ScaledPagesOfSinglePictureFilesHoldNoLoaderOpen) {
    PictureEngine source, target;
    // Counted before anything is loaded, so that loaders alive from elsewhere in the process do
    // not enter the result.
    const int before = LiveLoaders();
    constexpr int kPages = 12;
    for (int i = 0; i < kPages; ++i) {
        source.LoadFromFile(
            test::Save(test::TwoHalves(40, 20), folder / ("f" + std::to_string(i) + ".png"))
                .string());
        source.ConvertColors(24);
        // Page 0 stays at 40 x 20, the other eleven become 20 x 10: one page of the kind that
        // keeps its loader beside many that must not.
        if (i != 0) source.ResizePicture(20, 10);
        target.InsertPage(-1, source.PictureHandle());
    }
    // The source still holds the last picture it loaded; it is emptied first so that only what the
    // target's pages hold is counted.
    source.SetPictureHandle(0);
    EXPECT_EQ(LiveLoaders() - before, 1);  // the page left at its size
    for (int i = 0; i < kPages; ++i) {
        // Page 0 is drawn at 40 x 20 and 10 x 5, the others at 20 x 10 and 10 x 5. The outermost
        // columns are read, where the two colours do not mix.
        for (const int width : {target.PageWidthOf(i), 10}) {
            const imaging::RgbPicture page = target.RenderPage(i, width, width / 2);
            EXPECT_EQ(test::PixelAt(page, 0, 0), kRed) << "page " << i;
            EXPECT_EQ(test::PixelAt(page, page.width - 1, 0), kBlue) << "page " << i;
        }
    }
}

// What a file renamed over a picture's name after the picture was loaded must never become.
vips::VImage Green(int width, int height) {
    // Adding three values to a one-band black image gives three bands. Green occurs in neither
    // half of the loaded pictures, so any trace of it shows that the wrong file was read.
    return (vips::VImage::black(width, height) + std::vector<double>{0, 255, 0})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A file put in a picture's place (renamed over its name) after the picture was loaded is
// never read for it: a page gives the pixels of the file it was loaded from, held open, or,
// where the page reads its file again by name, fails saying that the file was replaced.
TEST_F(PictureEngineTest, AFileRenamedOverALoadedPictureIsNeverReadForIt) {
    struct Case {
        const char* name;
        bool scaled;
        bool refused;  // the page reads its file again, and finds another one there
    };
    // At its own size a PNG, JPEG or TIFF page still reads from the file held open, while a GIF or
    // FlashPix page goes back to the name. Once scaled, all five go back to the name and must
    // notice the other file.
    constexpr Case kCases[] = {
        {"p.png", false, false}, {"p.png", true, true},   {"p.jpg", false, false},
        {"p.jpg", true, true},   {"p.gif", false, true},  {"p.gif", true, true},
        {"p.fpx", false, true},  {"p.fpx", true, true},   {"p.tif", false, false},
        {"p.tif", true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (c.scaled ? " scaled" : " at its size"));
        const fs::path path = folder / c.name, other = folder / ("other_" + std::string(c.name));
        if (path.extension() == ".fpx") {
            // Starts from a solid picture for its size and settings, then swaps the solid colour
            // for stored pixels: 20 columns of red and 20 of blue, the same pattern as TwoHalves.
            test::fpx::FpxSpec halves = test::fpx::Solid(40, 20, 255, 0, 0);
            halves.solid.clear();
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x)
                    halves.stored.insert(halves.stored.end(), {std::uint8_t(x < 20 ? 255 : 0), 0,
                                                               std::uint8_t(x < 20 ? 0 : 255)});
            folder.Write(path.filename().string(), test::fpx::BuildFlashPix(halves));
            folder.Write(other.filename().string(),
                         test::fpx::BuildFlashPix(test::fpx::Solid(40, 20, 0, 255, 0)));
        } else if (path.extension() == ".tif") {
            // Two pages: the first is the one taken.
            vips::VImage pages = test::TwoHalves(40, 40).copy();
            // The 40 x 40 picture is split into two pages of 20 rows, each with both halves, so
            // the active page looks the same as in the other formats.
            pages.set("page-height", 20);
            test::Save(pages, path);
            test::Save(Green(40, 20), other);
        } else {
            test::Save(test::TwoHalves(40, 20), path);
            test::Save(Green(40, 20), other);
        }
        PictureEngine engine;
        engine.LoadFromFile(path.string());
        engine.ConvertColors(24);
        if (c.scaled) engine.ResizePicture(20, 10);
        // Must come after the load and the resize and before the first drawing. The rename gives
        // the name to the green file, while the old file lives on for whoever has it open.
        fs::rename(other, path);
        imaging::RgbPicture page;
        const std::string error = ErrorOf([&] { page = Active(engine); });
        if (c.refused) {
            EXPECT_NE(error.find("replaced"), std::string::npos) << error;
            continue;
        }
        // From here on the page must have been drawn; with an error it would be empty and the
        // samples below would have nothing to read.
        ASSERT_EQ(error, "");
        const unsigned left = test::PixelAt(page, 1, page.height / 2);
        const unsigned right = test::PixelAt(page, page.width - 2, page.height / 2);
        // Bounds instead of exact values, because the JPEG case is lossy. The green file would
        // give a green channel near 255 and fail the limit of 60.
        EXPECT_GT(left >> 16 & 255, 200u) << std::hex << left;
        EXPECT_LT(left >> 8 & 255, 60u) << std::hex << left;
        EXPECT_GT(right & 255, 200u) << std::hex << right;
    }
}

TEST_F(PictureEngineTest, InsertPageAppendsCopiesInOrderWithTheirDelays) {
    PictureEngine source, target;
    for (int i = 0; i < 3; ++i) {
        // The widths 20, 21 and 22 mark the pages, so the order and the pairing with delays 100,
        // 200 and 300 can be read back below.
        source.LoadFromFile(
            test::Save(test::TwoHalves(20 + i, 10), folder / ("p" + std::to_string(i) + ".png"))
                .string());
        source.SetPageDelay(100 * (i + 1));
        target.InsertPage(-1, source.PictureHandle());
    }
    ASSERT_EQ(target.PageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        target.SetActivePage(i);
        EXPECT_EQ(target.PictureWidth(), 20 + i);
        EXPECT_EQ(target.PageDelay(), 100 * (i + 1));
    }
    // Zero empties an engine when set as its picture, but as a page to insert it is an error.
    // Index 3 is one past the last of three pages.
    EXPECT_NE(ErrorOf([&] { target.InsertPage(-1, 0); }), "");
    EXPECT_NE(ErrorOf([&] { target.SetActivePage(3); }), "");
}

TEST_F(PictureEngineTest, SavesEveryPageAsOneGifOnTheCanvas) {
    PictureEngine source, target;
    const int sizes[][2] = {{64, 48}, {48, 48}, {64, 20}};
    for (const auto& size : sizes) {
        // The file is named by its area, 3072, 2304 or 1280, which differs for each size, so no
        // picture overwrites one that an inserted page may still read.
        source.LoadFromFile(test::Save(test::TwoHalves(size[0], size[1]),
                                       folder / ("p" + std::to_string(size[0] * size[1]) + ".png"))
                                .string());
        source.SetPageDelay(500);
        target.InsertPage(-1, source.PictureHandle());
    }
    target.SetLoopPlayback(true);
    const fs::path out = folder / "a.gif";
    target.SaveToFile(out.string(), 2, 8);  // canvas 0 x 0: the largest page's size

    PictureEngine back;
    back.LoadFromFile(out.string());
    ASSERT_EQ(back.PageCount(), 3);
    EXPECT_EQ(back.PictureWidth(), 64);
    EXPECT_EQ(back.PictureHeight(), 48);
    for (int i = 0; i < 3; ++i) {
        back.SetActivePage(i);
        EXPECT_EQ(back.PageDelay(), 500);
        // Centred on black: the second page (48 wide) leaves 8 black columns each side.
        const auto page = Active(back);
        if (i == 1) {
            EXPECT_EQ(test::PixelAt(page, 3, 20), kBlack);
        }
        // The third page is 20 rows high on a canvas of 48, which leaves 14 black rows above it,
        // and row 2 is among them.
        if (i == 2) {
            EXPECT_EQ(test::PixelAt(page, 30, 2), kBlack);
        }
        // Both points lie inside all three pages: the narrowest covers columns 8 to 55 and the
        // lowest rows 14 to 33.
        EXPECT_EQ(test::PixelAt(page, 10, 24), kRed);
        EXPECT_EQ(test::PixelAt(page, 54, 24), kBlue);
    }

    EXPECT_TRUE(back.LoopPlayback());
    target.SetLoopPlayback(false);
    target.SaveToFile((folder / "once.gif").string(), 2, 8);
    back.LoadFromFile((folder / "once.gif").string());
    EXPECT_FALSE(back.LoopPlayback());

    // The 64-wide pages no longer fit a canvas of 50. A page is not cut or scaled down to it: the
    // save fails and leaves no file.
    target.SetCanvasWidth(50);
    target.SetCanvasHeight(50);
    EXPECT_NE(ErrorOf([&] {
                  target.SaveToFile((folder / "b.gif").string(), 2, 8);
              }).find("larger than the animation"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "b.gif"));
    EXPECT_NE(ErrorOf([&] { PictureEngine().SaveToFile((folder / "c.gif").string(), 2, 8); }), "");
    EXPECT_NE(ErrorOf([&] { target.SaveToFile((folder / "c.gif").string(), 7, 8); }), "");
}

TEST_F(PictureEngineTest, SavedPngIsLosslessReplacesTheTargetWholeOrLeavesItAlone) {
    PictureEngine engine;
    engine.LoadFromFile(test::Save(test::TwoHalves(33, 17), folder / "h.png").string());
    const fs::path reserved = folder.Write("Ani1F3A.tmp", "");  // an empty reserved name
    engine.SaveToFile(reserved.string(), 20, 24);
    PictureEngine back;
    back.LoadFromFile(reserved.string());
    EXPECT_EQ(Active(back).rgb, Active(engine).rgb);

    // A new file gets the usual mode of new files, not the temporary file's private one.
    const mode_t mask = umask(022);
    // The mode of a new file depends on the process mask, so the mask is fixed for this one save:
    // 0666 without 022 is 0644, the permissions expected below. It is put back at once.
    engine.SaveToFile((folder / "new.png").string(), 20, 24);
    umask(mask);
    EXPECT_EQ(fs::status(folder / "new.png").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    const fs::path missingFolder = folder / "no" / "such.png";
    EXPECT_NE(ErrorOf([&] { engine.SaveToFile(missingFolder.string(), 20, 24); }), "");
    // A PNG is saved with 24 bits only. After both refusals the folder must hold just h.png,
    // Ani1F3A.tmp and new.png.
    EXPECT_NE(ErrorOf([&] { engine.SaveToFile(reserved.string(), 20, 8); }), "");
    // Nothing but the pictures is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

// libvips keeps one error text for the process: a failure of another thread (another page
// on the same full disk) may stand in it first. A failed save says what failed its own
// writes, and leaves nothing behind.
TEST_F(PictureEngineTest, FailedPngWriteReportsItsOwnError) {
    // Strong noise in three differently turned bands hardly compresses: 96 x 96 pixels are 27648
    // bytes raw, so the PNG is sure to pass the limit of 4096 bytes set below.
    const vips::VImage noise =
        vips::VImage::gaussnoise(96, 96, vips::VImage::option()->set("sigma", 80.0));
    PictureEngine engine;
    engine.LoadFromFile(
        test::Save(
            vips::VImage::bandjoin({noise, noise.rot90(), noise.rot180()}).cast(VIPS_FORMAT_UCHAR),
            folder / "noise.png")
            .string());
    const fs::path target = folder / "page.png";
    std::string error;
    {
        // The limit holds for this block only. The source picture is written before it and the
        // checks run after it, so just the engine's own save meets it.
        const test::FileSizeLimit full(4096);
        // Puts the error of an imagined other page into the shared libvips text, where a save that
        // simply reported that text would pick it up.
        vips_error("VipsForeignSavePng", "unable to write \"%s\"", "other-page.png");
        error = ErrorOf([&] { engine.SaveToFile(target.string(), 20, 24); });
    }
    // Compared whole, so that nothing of the planted text can stand beside the real reason.
    EXPECT_EQ(error, "Cannot write \"" + target.string() + "\": File too large.");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// A GIF's page never has more than 256 colours and is written as a palette, whatever the
// frame's composing left in it; every pixel reads back as it was.
TEST_F(PictureEngineTest, GifPagesAreSavedAsExactIndexedPngs) {
    PictureEngine gif;
    gif.LoadFromFile(test::Fixture("mixed_disposal_subframes.gif").string());
    for (int page = 0; page < gif.PageCount(); ++page) {
        PictureEngine work;
        gif.SetActivePage(page);
        work.SetPictureHandle(gif.PictureHandle());
        const fs::path png = folder / ("page" + std::to_string(page) + ".png");
        work.SaveToFile(png.string(), 20, 24);
        // In a PNG the colour type is byte 25: 8 of signature, 8 of chunk length and name, 4 each
        // of width and height, 1 of bit depth. The value 3 means a palette, although the save
        // asked for 24 bits.
        EXPECT_EQ(test::ReadFile(png).at(25), 3) << "colour type of page " << page;
        PictureEngine back;
        back.LoadFromFile(png.string());
        EXPECT_EQ(Active(back).rgb, Active(work).rgb) << "page " << page;
    }
}

}  // namespace
