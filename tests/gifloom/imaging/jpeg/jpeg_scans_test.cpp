// Tests of cutting a progressive JPEG down to the scans that a decode at 1/8 scale uses.
#include "gifloom/imaging/jpeg/jpeg_scans.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/picture_file.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

// Noise, so that every block has AC detail to drop and smoothing would show.
vips::VImage Noise(int width, int height, int bands) {
    vips::VImage image =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 60.0));
    if (bands == 3)
        image =
            vips::VImage::bandjoin({image, image.flip(VIPS_DIRECTION_HORIZONTAL), image.rot180()});
    return image.cast(VIPS_FORMAT_UCHAR);
}

std::string Jpeg(const vips::VImage& image, bool progressive, VipsForeignSubsample subsample) {
    VipsBlob* blob = nullptr;
    image.jpegsave_buffer(vips::VImage::option()
                              ->set("Q", 95)
                              ->set("interlace", progressive)
                              ->set("subsample_mode", subsample)
                              ->set("buffer", &blob));
    std::string bytes(static_cast<const char*>(VIPS_AREA(blob)->data), VIPS_AREA(blob)->length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

struct Sampling {
    const char* name;
    int components;    // 1: grey, 3: YCbCr
    int lumaH, lumaV;  // the first component's factors; the others' are 1x1
};

// Encodes image (1 or 3 bands of uchar) through libjpeg itself, which writes every
// subsampling; twins made from one image share their quantised coefficients, so their
// decodes may differ only where a decoder skips data.
std::string LibjpegFile(const vips::VImage& image, const Sampling& sampling, bool progressive,
                        const std::vector<jpeg_scan_info>& script = {}) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = sampling.components;
    info.in_color_space = sampling.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.comp_info[0].h_samp_factor = sampling.lumaH;
    info.comp_info[0].v_samp_factor = sampling.lumaV;
    for (int i = 1; i < sampling.components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&info);
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::size_t rowBytes = 0;
    const auto* pixels = static_cast<unsigned char*>(image.write_to_memory(&rowBytes));
    rowBytes /= static_cast<std::size_t>(image.height());
    for (int y = 0; y < image.height(); ++y) {
        auto* row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(y) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    g_free(const_cast<unsigned char*>(pixels));
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// libvips caches loads by the buffer's address, which a later file may reuse: revalidate.
vips::VImage AtEighth(const std::string& bytes) {
    return vips::VImage::new_from_buffer(
               bytes.data(), bytes.size(), "",
               vips::VImage::option()->set("shrink", 8)->set("revalidate", true))
        .copy_memory();
}

TEST(ScansForEighthScale, DecodesAtEighthExactlyAsTheWholeFile) {
    imaging::StartVips();
    struct Case {
        const char* name;
        int width, height, bands;
        VipsForeignSubsample subsample;
    };
    const Case cases[] = {
        {"colour 4:2:0", 256, 160, 3, VIPS_FOREIGN_SUBSAMPLE_ON},
        {"colour 4:4:4", 203, 97, 3, VIPS_FOREIGN_SUBSAMPLE_OFF},
        {"grey", 130, 250, 1, VIPS_FOREIGN_SUBSAMPLE_AUTO},
    };
    for (const Case& c : cases) {
        const std::string whole = Jpeg(Noise(c.width, c.height, c.bands), true, c.subsample);
        const auto cut = imaging::ScansForEighthScale(whole);
        ASSERT_TRUE(cut) << c.name;
        EXPECT_LT(cut->size(), whole.size() * 2 / 3) << c.name;
        const vips::VImage expected = AtEighth(whole), got = AtEighth(*cut);
        ASSERT_EQ(got.width(), expected.width()) << c.name;
        ASSERT_EQ(got.height(), expected.height()) << c.name;
        EXPECT_EQ((got - expected).abs().max(), 0.0) << c.name;
    }
}

// Progressive and baseline twins hold the same coefficients, so the picture shown at 1/8
// through the cut scans must be the baseline twin's, for every subsampling. 4:2:0 colour is
// scaled up by libjpeg from its AC coefficients, refinements included.
TEST(ScansForEighthScale, ProgressiveShowsAtEighthAsItsBaselineTwin) {
    imaging::StartVips();
    const Sampling samplings[] = {
        {"4:2:0", 3, 2, 2}, {"4:2:2", 3, 2, 1}, {"4:4:4", 3, 1, 1},
        {"4:1:1", 3, 4, 1}, {"4:4:0", 3, 1, 2}, {"grey", 1, 1, 1},
    };
    for (const Sampling& sampling : samplings) {
        const vips::VImage image = Noise(136, 72, sampling.components);
        const std::string progressive = LibjpegFile(image, sampling, true);
        const std::string baseline = LibjpegFile(image, sampling, false);
        const auto cut = imaging::ScansForEighthScale(progressive);
        ASSERT_TRUE(cut) << sampling.name;
        EXPECT_LT(cut->size(), progressive.size()) << sampling.name;
        const vips::VImage expected = AtEighth(baseline), got = AtEighth(*cut);
        ASSERT_EQ(got.width(), expected.width()) << sampling.name;
        ASSERT_EQ(got.height(), expected.height()) << sampling.name;
        EXPECT_EQ((got - expected).abs().max(), 0.0) << sampling.name;
    }
}

// A grey progressive JPEG of a DC scan and then each AC coefficient in a scan of its own,
// sent in two steps of successive approximation: 127 valid scans.
std::string ManyScans(int width, int height) {
    std::vector<jpeg_scan_info> script{{1, {0}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k) script.push_back({1, {0}, k, k, 0, 1});
    for (int k = 1; k < 64; ++k) script.push_back({1, {0}, k, k, 1, 0});
    return LibjpegFile(Noise(width, height, 1), {"grey", 1, 1, 1}, true, script);
}

TEST(ProgressiveScanCount, CountsScansUpToJustPastTheLimit) {
    imaging::StartVips();
    const std::string usual = Jpeg(Noise(64, 64, 3), true, VIPS_FOREIGN_SUBSAMPLE_ON);
    EXPECT_EQ(imaging::ProgressiveScanCount(usual), 10);
    EXPECT_GT(imaging::ProgressiveScanCount(usual.substr(0, usual.size() / 2)).value_or(0), 0);
    EXPECT_EQ(imaging::ProgressiveScanCount(ManyScans(16, 16)), imaging::kMaxProgressiveScans + 1);
    EXPECT_FALSE(imaging::ScansForEighthScale(ManyScans(16, 16)));
    EXPECT_FALSE(
        imaging::ProgressiveScanCount(Jpeg(Noise(64, 64, 3), false, VIPS_FOREIGN_SUBSAMPLE_ON)));
    EXPECT_FALSE(imaging::ProgressiveScanCount("GIF89a"));
}

// Every scan is a pass over all blocks: a picture with too many is refused on opening,
// before any decode, saying why and naming the file.
TEST(ProgressiveScanCount, EngineRefusesAPictureWithTooManyScans) {
    test::TempFolder folder;
    imaging::StartVips();
    const auto path = folder / "many scans.jpg";
    const std::string bytes = ManyScans(96, 64);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    imaging::PictureEngine engine;
    try {
        engine.LoadFromFile(path.string());
        engine.RenderPage(0, 96, 64);
        FAIL() << "decoded";
    } catch (const imaging::ImagingError& error) {
        EXPECT_EQ(error.UserText(), "The picture \"" + path.string() +
                                        "\" has too many scans (more than 100) to be decoded.");
    }
}

TEST(ScansForEighthScale, LeavesOtherFilesAlone) {
    imaging::StartVips();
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

// A progressive photo and its baseline twin hold the same coefficients and decode to the
// same pixels; the engine gives them the same view at every size, whether it takes the cut
// scans (where the ordinary read decodes at 1/8 too) or not.
TEST(ScansForEighthScale, EngineShowsProgressiveAndBaselineTwinsAlike) {
    test::TempFolder folder;
    imaging::StartVips();
    const vips::VImage photo =
        Noise(512, 384, 3)
            .gaussblur(1.5)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const Sampling yuv420{"4:2:0", 3, 2, 2};
    const auto write = [&](const char* name, bool progressive) {
        const auto path = folder / name;
        const std::string bytes = LibjpegFile(photo, yuv420, progressive);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path.string();
    };
    const std::string progressive = write("progressive.jpg", true);
    const std::string baseline = write("baseline.jpg", false);
    for (const auto& [width, height] : {std::pair{64, 48}, {32, 24}, {50, 30}, {20, 15}}) {
        imaging::PictureEngine fromProgressive, fromBaseline;
        fromProgressive.LoadFromFile(progressive);
        fromBaseline.LoadFromFile(baseline);
        EXPECT_TRUE(fromProgressive.RenderPage(0, width, height).rgb ==
                    fromBaseline.RenderPage(0, width, height).rgb)
            << width << "x" << height;
    }
}

// The engine takes the cut scans for a small view of a big progressive photo; the view
// must still be that photo, as close as a Lanczos reduction of the whole file.
TEST(ScansForEighthScale, EngineShowsTheSamePictureThroughThem) {
    test::TempFolder folder;
    imaging::StartVips();
    const vips::VImage photo = test::TwoHalves(800, 480).gaussblur(3).cast(VIPS_FORMAT_UCHAR);
    const auto path = folder / "progressive.jpg";
    photo.jpegsave(path.c_str(), vips::VImage::option()->set("interlace", true));
    imaging::PictureEngine engine;
    engine.LoadFromFile(path.string());
    const imaging::RgbPicture shown = engine.RenderPage(0, 90, 54);
    const imaging::RgbPicture reference = test::ToRgb(vips::VImage::thumbnail(
        path.c_str(), 90, vips::VImage::option()->set("height", 54)->set("size", VIPS_SIZE_FORCE)));
    EXPECT_GT(test::Psnr(shown, reference), 35.0);
    EXPECT_EQ(test::PixelAt(shown, 5, 27), test::PixelAt(reference, 5, 27));
}

// What this process has read from files so far, in bytes.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// Opening a progressive photo reads it whole to count its scans; its small view is cut from
// those bytes, not from a second reading of the file, and shows the same pixels.
TEST(ScansForEighthScale, EngineReadsTheFileOnceForASmallView) {
    test::TempFolder folder;
    imaging::StartVips();
    const auto path = folder / "progressive.jpg";
    Noise(1600, 1200, 3)
        .jpegsave(path.c_str(), vips::VImage::option()->set("interlace", true)->set("Q", 95));
    const auto size = static_cast<long long>(std::filesystem::file_size(path));
    imaging::PictureEngine engine;
    const long long before = BytesRead();
    engine.LoadFromFile(path.string());
    const imaging::RgbPicture shown = engine.RenderPage(0, 100, 75);
    const long long read = BytesRead() - before;
    EXPECT_GE(read, size);
    EXPECT_LT(read, size + size / 2);
    EXPECT_TRUE(engine.RenderPage(0, 100, 75).rgb == shown.rgb);
}

}  // namespace
