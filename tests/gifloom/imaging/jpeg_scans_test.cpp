// Tests of cutting a progressive JPEG down to the scans that a decode at 1/8 scale uses.
#include "gifloom/imaging/jpeg_scans.h"

#include <gtest/gtest.h>

#include <string>

#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/picture_file.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

// Noise, so that every block has AC detail to drop and smoothing would show.
vips::VImage Noise(int width, int height, int bands) {
    // Gaussian noise with a standard deviation of 60 runs past both ends of the byte range, and
    // the cast at the end clips it to 0..255.
    vips::VImage image =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 60.0));
    // The other two bands are mirrored and turned copies, so the three differ at nearly every
    // pixel and the chroma has detail too. Three equal bands would be grey and leave the chroma
    // planes flat.
    if (bands == 3) image = image.bandjoin({image.flip(VIPS_DIRECTION_HORIZONTAL), image.rot180()});
    return image.cast(VIPS_FORMAT_UCHAR);
}

// The progressive flag and the chroma subsampling are the only settings that vary. Quality 95
// keeps much of the noise, so there are plenty of AC coefficients in the file.
std::string Jpeg(const vips::VImage& image, bool progressive, VipsForeignSubsample subsample) {
    VipsBlob* blob = nullptr;
    image.jpegsave_buffer(vips::VImage::option()
                              ->set("Q", 95)
                              ->set("interlace", progressive)
                              ->set("subsample_mode", subsample)
                              ->set("buffer", &blob));
    // JPEG data contains zero bytes, so the string is built from pointer and length. The copy has
    // to be made before the unref below, which gives up this function's hold on the buffer.
    std::string bytes(static_cast<const char*>(VIPS_AREA(blob)->data), VIPS_AREA(blob)->length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

vips::VImage AtEighth(const std::string& bytes) {
    // libvips reads lazily and does not copy the buffer it is given. copy_memory decodes all
    // pixels here, while bytes is certainly alive, so the returned image no longer depends on it.
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                         vips::VImage::option()->set("shrink", 8))
        .copy_memory();
}

TEST(ScansForEighthScale, DecodesAtEighthExactlyAsTheWholeFile) {
    imaging::StartVips();
    struct Case {
        const char* name;
        int width, height, bands;
        VipsForeignSubsample subsample;
    };
    // The first size is a multiple of 16 both ways; the others leave partial blocks at the right
    // and bottom edges, for example 203 / 8 = 25.4 and 97 / 8 = 12.1. Subsampled chroma has its
    // own case because libjpeg may scale it differently from luma at 1/8.
    const Case cases[] = {
        {"colour 4:2:0", 256, 160, 3, VIPS_FOREIGN_SUBSAMPLE_ON},
        {"colour 4:4:4", 203, 97, 3, VIPS_FOREIGN_SUBSAMPLE_OFF},
        {"grey", 130, 250, 1, VIPS_FOREIGN_SUBSAMPLE_AUTO},
    };
    for (const Case& c : cases) {
        const std::string whole = Jpeg(Noise(c.width, c.height, c.bands), true, c.subsample);
        const auto cut = imaging::ScansForEighthScale(whole);
        // ASSERT, as an empty result must not be dereferenced below.
        ASSERT_TRUE(cut) << c.name;
        // Without this bound, returning the whole file unchanged would pass the pixel comparison
        // too.
        EXPECT_LT(cut->size(), whole.size() * 2 / 3) << c.name;
        const vips::VImage expected = AtEighth(whole), got = AtEighth(*cut);
        // The sizes are asserted first because libvips pads the smaller image with zeros when it
        // subtracts images of unequal size.
        ASSERT_EQ(got.width(), expected.width()) << c.name;
        ASSERT_EQ(got.height(), expected.height()) << c.name;
        // Subtracting byte images gives signed values, so abs sees differences in both directions.
        // A maximum of 0 means that every band of every pixel is equal.
        EXPECT_EQ((got - expected).abs().max(), 0.0) << c.name;
    }
}

TEST(ScansForEighthScale, LeavesOtherFilesAlone) {
    imaging::StartVips();
    // Whole, this is the same kind of file as the 4:2:0 case accepted above, so only the missing
    // bytes can be the reason for refusing the shortened copies.
    const std::string progressive = Jpeg(Noise(64, 64, 3), true, VIPS_FOREIGN_SUBSAMPLE_ON);
    const std::string cases[] = {
        Jpeg(Noise(64, 64, 3), false, VIPS_FOREIGN_SUBSAMPLE_ON),  // baseline
        progressive.substr(0, progressive.size() / 2),             // cut short in a scan
        progressive.substr(0, progressive.size() - 2),             // no end marker
        "GIF89a",
        "",
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(imaging::ScansForEighthScale(bytes)) << bytes.size() << " bytes";
}

// The engine takes the cut scans for a small view of a big progressive photo; the view
// must still be that photo, as close as a Lanczos reduction of the whole file.
TEST(ScansForEighthScale, EngineShowsTheSamePictureThroughThem) {
    test::TempFolder folder;
    imaging::StartVips();
    // 800 x 480 to 90 x 54 is a reduction of 8.9 both ways. At 1/8 scale the photo is 100 x 60,
    // still larger than the view, so that scale is enough to render from.
    const vips::VImage photo = test::TwoHalves(800, 480).gaussblur(3).cast(VIPS_FORMAT_UCHAR);
    const auto path = folder / "progressive.jpg";
    photo.jpegsave(path.c_str(), vips::VImage::option()->set("interlace", true));
    imaging::PictureEngine engine;
    engine.LoadFromFile(path.string());
    const imaging::RgbPicture shown = engine.RenderPage(0, 90, 54);
    const imaging::RgbPicture reference = test::ToRgb(vips::VImage::thumbnail(
        path.c_str(), 90, vips::VImage::option()->set("height", 54)->set("size", VIPS_SIZE_FORCE)));
    // PSNR averages over the picture and tolerates small differences in resampling; the single
    // pixel near the left edge must match exactly.
    EXPECT_GT(test::Psnr(shown, reference), 35.0);
    EXPECT_EQ(test::PixelAt(shown, 5, 27), test::PixelAt(reference, 5, 27));
}

}  // namespace
