// gifloom-cli make and pictures whose data is damaged behind a good header: refused by name,
// or made with a warning under --damaged keep; whole pictures of every kind pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <vips/vips8>

#include <jpeglib.h>
#include <libdeflate.h>

#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 96, kHeight = 64;

std::string Jpeg(vips::VOption* options, int bands = 3) {
    void* data = nullptr;
    std::size_t size = 0;
    test::Busy(kWidth, kHeight, bands).write_to_buffer(".jpg", &data, &size, options->set("Q", 90));
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

std::string Baseline() {
    return Jpeg(vips::VImage::option());
}

// jpeg's coefficients written again with arithmetic coding, which libvips does not write.
std::string ArithmeticCoded(const std::string& jpeg) {
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    jpeg_error_mgr errors;
    in.err = out.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &data, &size);
    jpeg_copy_critical_parameters(&in, &out);
    out.arith_code = TRUE;
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::free(data);
    return bytes;
}

class CliMakeDamaged : public testing::Test {
protected:
    void SetUp() override {
        red = Solid("red.png", {255, 0, 0});
        blue = Solid("blue.png", {0, 0, 255});
    }
    std::string Solid(const char* name, std::vector<double> colour) const {
        const fs::path path = folder / name;
        (vips::VImage::black(kWidth, kHeight) + colour)
            .cast(VIPS_FORMAT_UCHAR)
            .write_to_file(path.c_str());
        return path.string();
    }
    test::CliResult Make(const std::vector<std::string>& options, const std::string& picture) {
        std::vector<std::string> args = {"--force"};
        args.insert(args.end(), options.begin(), options.end());
        return test::RunMake(out, args, {picture, red, blue});
    }

    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    std::string red, blue;
};

struct Damage {
    const char* name;
    std::string bytes;
    const char* refused;  // the decoder's words for it, where it is refused
    const char* kept;     // and where it is kept
};

std::string Png(vips::VOption* options = vips::VImage::option(),
                const vips::VImage& image = test::Busy(kWidth, kHeight)) {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(".png", &data, &size, options);
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

// png with the checksum of its chunk at offset at made to match again, so that only its
// data is damaged.
std::string ChecksumMended(std::string png, std::size_t at) {
    const auto length = std::size_t(std::uint8_t(png[at])) << 24 |
                        std::size_t(std::uint8_t(png[at + 1])) << 16 |
                        std::size_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
    const std::uint32_t crc = libdeflate_crc32(0, png.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = char(crc >> (24 - 8 * i));
    return png;
}

// Read at a smaller size and at its own (the two ways a page is read), each damaged picture
// is left out by name in the words a cut one is, the GIF made from the others; --damaged
// keep makes it, saying so once.
TEST_F(CliMakeDamaged, ADamagedPictureIsRefusedByNameUnlessItsDamageIsKept) {
    const std::string baseline = Baseline();
    const std::string png = Png();
    const std::size_t idat = png.find("IDAT") - 4;
    ASSERT_LT(idat + 8, png.size() / 2);  // the middle lies in the image data
    const std::vector<Damage> damages = {
        {"flipped.jpg", test::InvertedInTheMiddle(baseline), "Corrupt JPEG data",
         "Corrupt JPEG data"},
        {"restarts.jpg",
         test::InvertedInTheMiddle(Jpeg(vips::VImage::option()->set("restart_interval", 2))),
         "Corrupt JPEG data", "Corrupt JPEG data"},
        {"cut.jpg", baseline.substr(0, baseline.size() * 2 / 3), "Premature end of JPEG file",
         "Premature end of JPEG file"},
        {"flipped.png", test::InvertedInTheMiddle(png),
         "the checksum of its IDAT chunk does not match",
         "the checksum of its IDAT chunk does not match"},
        {"inflated.png", ChecksumMended(test::InvertedInTheMiddle(png), idat),
         "its compressed image data is damaged", "its compressed image data is damaged"},
        {"cut.png", png.substr(0, png.size() / 2), "the file ends inside its chunks",
         "the file ends inside its chunks"},
    };
    for (const Damage& damage : damages) {
        const std::string path = folder.Write(damage.name, damage.bytes).string();
        for (const std::vector<std::string>& size :
             {std::vector<std::string>{}, std::vector<std::string>{"--size", "96x64"}}) {
            SCOPED_TRACE(damage.name + std::string(size.empty() ? " scaled" : " at its size"));
            const test::CliResult refused = Make(size, path);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_TRUE(refused.err.starts_with("gifloom-cli: make: The picture \"" + path +
                                                "\" is truncated or corrupt (" + damage.refused))
                << refused.err;
            EXPECT_EQ(refused.err.find(path, refused.err.find(path) + 1), std::string::npos)
                << refused.err;
            EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
            EXPECT_EQ(imaging::QueryFile(out).pageCount, 2);

            std::vector<std::string> keep = size;
            keep.insert(keep.end(), {"--damaged", "keep"});
            const test::CliResult kept = Make(keep, path);
            EXPECT_EQ(kept.exitCode, 0) << kept.err;
            EXPECT_TRUE(kept.err.starts_with("gifloom-cli: make: \"" + path + "\" is damaged (" +
                                             damage.kept))
                << kept.err;
            EXPECT_TRUE(kept.err.ends_with("); it is made as it decodes\n")) << kept.err;
            EXPECT_EQ(std::count(kept.err.begin(), kept.err.end(), '\n'), 1) << kept.err;
            EXPECT_EQ(imaging::QueryFile(out).pageCount, 3);
        }
    }
}

// No false alarm: JPEGs of every coding libjpeg reads, bytes after the end marker (some
// cameras and editors leave them), and PNGs of every layout are made without a word, with or
// without keep.
TEST_F(CliMakeDamaged, WholePicturesOfEveryCodingPass) {
    const std::string baseline = Baseline();
    struct Whole {
        const char* name;
        std::string bytes;
        std::string marker;  // that shows the coding, so that the fixture is what it says
    };
    const std::vector<Whole> wholes = {
        {"baseline.jpg", baseline, "\xFF\xC0"},
        {"progressive.jpg", Jpeg(vips::VImage::option()->set("interlace", true)), "\xFF\xC2"},
        {"restarts.jpg", Jpeg(vips::VImage::option()->set("restart_interval", 1)), "\xFF\xDD"},
        {"cmyk.jpg", Jpeg(vips::VImage::option(), 4), "Adobe"},
        {"arithmetic.jpg", ArithmeticCoded(baseline), "\xFF\xC9"},
        {"trailing.jpg", baseline + std::string(300, '\0') + "junk after the end marker",
         "\xFF\xD9"},
        {"interlaced.png", Png(vips::VImage::option()->set("interlace", true)), "IDAT"},
        {"palette.png", Png(vips::VImage::option()->set("palette", true)), "PLTE"},
        {"deep.png",
         Png(vips::VImage::option(),
             (test::Busy(kWidth, kHeight) * 256)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))),
         "IDAT"},
        {"grey-alpha.png",
         Png(vips::VImage::option(),
             test::Busy(kWidth, kHeight, 2)
                 .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))),
         "IDAT"},
    };
    for (const auto& [name, bytes, marker] : wholes) {
        SCOPED_TRACE(name);
        ASSERT_NE(bytes.find(marker), std::string::npos);
        const std::string path = folder.Write(name, bytes).string();
        for (const char* damaged : {"fail", "keep"}) {
            const test::CliResult made = Make({"--damaged", damaged}, path);
            EXPECT_EQ(made.exitCode, 0) << made.err;
            EXPECT_EQ(made.err, "");
            EXPECT_EQ(imaging::QueryFile(out).pageCount, 3);
        }
    }
}

}  // namespace
