// Tests of opening picture files: the orientation tag, and the formats read through modules.
#include "gifloom/imaging/engine/picture_file.h"

#include <gmodule.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Colours far enough apart that JPEG coding cannot blur one into another.
constexpr unsigned kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

bool Near(unsigned a, unsigned b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 48) return false;
    return true;
}

// 48 x 24 as stored: a red block at the top left, a green one at the top right, blue
// elsewhere. tag: the EXIF orientation written with it (0: none).
fs::path TaggedJpeg(const fs::path& path, int tag) {
    const vips::VImage x = vips::VImage::xyz(48, 24)[0];
    const vips::VImage y = vips::VImage::xyz(48, 24)[1];
    const vips::VImage top = y < 12;
    vips::VImage image =
        (top & (x < 12))
            .ifthenelse(
                std::vector<double>{255, 0, 0},
                (top & (x >= 36))
                    .ifthenelse(std::vector<double>{0, 255, 0}, std::vector<double>{0, 0, 255}))
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (tag != 0) image.set(VIPS_META_ORIENTATION, tag);
    image.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 95));
    return path;
}

struct Corners {
    unsigned topLeft, topRight, bottomLeft, bottomRight;
};

Corners CornersOf(const imaging::RgbPicture& picture) {
    const int r = picture.width - 1 - picture.width / 8,
              b = picture.height - 1 - picture.height / 8;
    const int l = picture.width / 8, t = picture.height / 8;
    return {test::PixelAt(picture, l, t), test::PixelAt(picture, r, t),
            test::PixelAt(picture, l, b), test::PixelAt(picture, r, b)};
}

// Where the stored top-left (red) and top-right (green) blocks are seen, by the tag.
struct Orientation {
    int tag;
    Corners seen;
};
constexpr Orientation kOrientations[] = {
    {0, {kRed, kGreen, kBlue, kBlue}}, {1, {kRed, kGreen, kBlue, kBlue}},
    {2, {kGreen, kRed, kBlue, kBlue}}, {3, {kBlue, kBlue, kGreen, kRed}},
    {4, {kBlue, kBlue, kRed, kGreen}}, {5, {kRed, kBlue, kGreen, kBlue}},
    {6, {kBlue, kRed, kBlue, kGreen}}, {7, {kBlue, kGreen, kBlue, kRed}},
    {8, {kGreen, kBlue, kRed, kBlue}},
};

void ExpectCorners(const imaging::RgbPicture& picture, const Corners& want, int tag,
                   const char* how) {
    const Corners got = CornersOf(picture);
    EXPECT_TRUE(Near(got.topLeft, want.topLeft))
        << how << " tag " << tag << std::hex << " " << got.topLeft;
    EXPECT_TRUE(Near(got.topRight, want.topRight)) << how << " tag " << tag;
    EXPECT_TRUE(Near(got.bottomLeft, want.bottomLeft)) << how << " tag " << tag;
    EXPECT_TRUE(Near(got.bottomRight, want.bottomRight)) << how << " tag " << tag;
}

TEST(PictureOrientation, EveryTagIsShownUprightAtItsUprightSize) {
    test::TempFolder folder;
    for (const Orientation& o : kOrientations) {
        const fs::path path = TaggedJpeg(folder / ("tag" + std::to_string(o.tag) + ".jpg"), o.tag);
        const bool turned = o.tag >= 5;
        const imaging::FileInfo info = imaging::QueryFile(path.string());
        EXPECT_EQ(info.width, turned ? 24 : 48) << "tag " << o.tag;
        EXPECT_EQ(info.height, turned ? 48 : 24) << "tag " << o.tag;

        imaging::PictureEngine engine;
        engine.LoadFromFile(path.string());
        ASSERT_EQ(engine.PictureWidth(), info.width);
        ASSERT_EQ(engine.PictureHeight(), info.height);
        // As the list's preview shows it, read whole and scaled for the screen.
        ExpectCorners(engine.RenderPage(0, info.width, info.height), o.seen, o.tag, "shown");
        // As a page is assembled: made 24-bit and scaled, so read again at its size.
        engine.ConvertColors(24);
        engine.ResizePicture(info.width / 2, info.height / 2);
        ExpectCorners(engine.RenderPage(0, info.width / 2, info.height / 2), o.seen, o.tag,
                      "scaled");
    }
}

// libvips reads HEIF, AVIF and JPEG XL through its modules; the test writes them the same way.
void LoadPictureModules() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(GIFLOOM_VIPS_MODULE_DIR, ec))
        if (GModule* module = g_module_open(entry.path().c_str(), G_MODULE_BIND_LAZY))
            g_module_make_resident(module);
}

TEST(PictureFormats, HeifAvifAndJpegXlAreReadNotTakenForMovies) {
    imaging::StartVips();
    LoadPictureModules();
    test::TempFolder folder;
    const vips::VImage picture = test::TwoHalves(40, 20);
    const auto save = [&](const char* name, const char* compression) {
        const fs::path path = folder / name;
        if (compression)
            picture.heifsave(
                path.c_str(),
                vips::VImage::option()->set("compression", compression)->set("lossless", true));
        else
            picture.jxlsave(path.c_str(), vips::VImage::option()->set("lossless", true));
        return path;
    };
    const fs::path files[] = {save("photo.heic", "hevc"), save("photo.avif", "av1"),
                              save("photo.jxl", nullptr)};
    for (const fs::path& path : files) {
        const imaging::FileInfo info = imaging::QueryFile(path.string());
        EXPECT_EQ(info.width, 40) << path;
        EXPECT_EQ(info.height, 20) << path;
        EXPECT_EQ(info.pageCount, 1) << path;
        imaging::PictureEngine engine;
        engine.LoadFromFile(path.string());
        const imaging::RgbPicture shown = engine.RenderPage(0, 40, 20);
        EXPECT_TRUE(Near(test::PixelAt(shown, 5, 10), kRed)) << path;
        EXPECT_TRUE(Near(test::PixelAt(shown, 35, 10), kBlue)) << path;
    }
    // The same first box with a movie's brand is still a movie.
    const std::string heic = test::ReadFile(files[0]);
    std::string movie = heic;
    movie.replace(8, 4, "isom");
    const fs::path moviePath = folder.Write("clip.heic", movie);
    try {
        imaging::QueryFile(moviePath.string());
        ADD_FAILURE() << "a movie was read as a picture";
    } catch (const imaging::ImagingError& error) {
        EXPECT_NE(error.UserText().find("MPEG-4 movie"), std::string::npos) << error.UserText();
    }
}

// Only the loaders of the pictures we take may run, the modules' among them once loaded: the
// others (tables, matrices, scientific, slide and document formats) are blocked in libvips.
TEST(PictureFormats, LoadersNotListedAreBlocked) {
    imaging::StartVips();
    test::TempFolder folder;
    // A file no built-in loader takes has the modules loaded.
    const fs::path words = folder.Write("words.txt", "no picture\n");
    EXPECT_THROW(imaging::QueryFile(words.string()), imaging::ImagingError);
    const struct {
        const char* loader;
        bool blocked;
    } kCases[] = {
        {"jpegload", false},     {"pngload", false},  {"gifload", false},    {"tiffload", false},
        {"webpload", false},     {"heifload", false}, {"jxlload", false},    {"magickload", false},
        {"svgload", false},      {"csvload", true},   {"matrixload", true},  {"fitsload", true},
        {"vipsload", true},      {"matload", true},   {"analyzeload", true}, {"radload", true},
        {"openslideload", true}, {"pdfload", true},   {"openexrload", true}, {"rawload", true},
    };
    for (const auto& c : kCases) {
        const GType type = vips_type_find("VipsOperation", c.loader);
        if (type == 0) continue;  // not built into this system's libvips
        const auto* operation = VIPS_OPERATION_CLASS(g_type_class_ref(type));
        EXPECT_EQ((operation->flags & VIPS_OPERATION_BLOCKED) != 0, c.blocked) << c.loader;
    }
    const fs::path table = folder.Write("table.csv", "1,2,3\n4,5,6\n");
    EXPECT_THROW(vips::VImage::csvload(table.c_str()), vips::VError);
}

}  // namespace
