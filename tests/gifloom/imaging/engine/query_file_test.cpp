// Tests of the file information read from a picture's header.
#include "gifloom/imaging/engine/query_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/png_writer.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

// Compares what QueryFile reports (width, height, page count and format code) with known values
// for small pictures written on the spot, a GIF fixture and a JPEG with a forged size. The last
// test runs in a child process and looks at the process's memory map to see when libvips modules
// come in. No test depends on another: each writes into a TempFolder of its own or reads a
// fixture. The hand-built BMP serves as the file that makes the modules load.
struct Known {
    const char* name;
    int width, height, pages, format;
};

TEST(QueryFile, ReportsPagesSizeAndFormatOfEachFormat) {
    test::TempFolder folder;
    const Known cases[] = {
        {"photo.jpg", 333, 250, 1, 10}, {"page.png", 64, 48, 1, 20}, {"picture.tif", 20, 10, 1, 3},
        {"picture.bmp", 30, 20, 1, 6},  {"page.tmp", 64, 48, 1, 20},
    };
    for (const Known& k : cases) {
        const auto path = folder / k.name;
        // A .tmp suffix names no format, so the PNG saver is called directly. The expected code 20
        // is the same as for page.png, so the answer has to come from the contents.
        if (std::string(k.name).ends_with(".tmp"))
            test::TwoHalves(k.width, k.height).pngsave(path.c_str());
        else
            test::Save(test::TwoHalves(k.width, k.height), path);
        const imaging::FileInfo info = imaging::QueryFile(path.string());
        EXPECT_EQ(info.width, k.width) << k.name;
        EXPECT_EQ(info.height, k.height) << k.name;
        EXPECT_EQ(info.pageCount, k.pages) << k.name;
        EXPECT_EQ(info.formatCode, k.format) << k.name;
    }
}

TEST(QueryFile, CountsTheFramesOfAnAnimatedGif) {
    const auto info = imaging::QueryFile(test::Fixture("mixed_disposal_subframes.gif").string());
    EXPECT_EQ(info.pageCount, 7);
    EXPECT_EQ(info.width, 48);
    EXPECT_EQ(info.height, 32);
    EXPECT_EQ(info.formatCode, 2);
}

TEST(QueryFile, ReadsOnlyTheHeaderOfAHugePicture) {
    // A forged JPEG header claiming 30000 x 20000 pixels: answered from the header alone.
    test::TempFolder folder;
    std::string jpeg = test::ReadFile(test::Save(test::TwoHalves(16, 16), folder / "s.jpg"));
    // FF C0 starts the baseline frame header: two length bytes and one precision byte follow, so
    // the height stands at +5 and the width at +7, high byte first. 20000 is stored as 4E 20,
    // 30000 as 75 30.
    const auto sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(20000 >> 8), jpeg[sof + 6] = char(20000 & 255);
    jpeg[sof + 7] = char(30000 >> 8), jpeg[sof + 8] = char(30000 & 255);
    const auto info = imaging::QueryFile(folder.Write("forged.jpg", jpeg).string());
    EXPECT_EQ(info.width, 30000);
    EXPECT_EQ(info.height, 20000);
}

// The bytes of a 2 x 1 BMP, red then blue, written without the picture library.
std::string TinyBmp() {
    // Little-endian, as BMP needs: 62 in 4 bytes gives 3E 00 00 00.
    auto word = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 255);
        return out;
    };
    // 62 is 54 header bytes plus one row: 2 pixels of 3 bytes, padded from 6 to 8. Pixels are
    // stored blue first, so 00 00 FF is red. The explicit length 8 keeps the zero bytes.
    return "BM" + word(62, 4) + word(0, 4) + word(54, 4) + word(40, 4) + word(2, 4) + word(1, 4) +
           word(1, 2) + word(24, 2) + word(0, 4) + word(8, 4) + word(2835, 4) + word(2835, 4) +
           word(0, 4) + word(0, 4) + std::string("\0\0\xFF\xFF\0\0\0\0", 8);
}

bool ModulesLoaded(const std::string& which) {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), {});
    return text.find(which) != std::string::npos;
}

// libvips's loadable modules cost more to start than all its built-in loaders; they are
// loaded only for a file that no built-in loader reads. A fresh process shows it.
TEST(QueryFile, LoadsThePictureLibrarysModulesOnlyForAFileThatNeedsThem) {
    // This style runs the test binary anew for the child, so modules loaded by earlier tests do
    // not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempFolder folder;
    const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> png = imaging::EncodePng({pixels, 2, 1, 3});
    const auto pngPath = folder.Write("page.png", std::string(png.begin(), png.end()));
    const auto bmpPath = folder.Write("shot.bmp", TinyBmp());
    // The exit code names the first step that failed. The order matters: the map is checked after
    // the PNG and GIF but before the BMP, which brings the modules in.
    EXPECT_EXIT(
        {
            const bool read =
                imaging::QueryFile(pngPath.string()).width == 2 &&
                imaging::QueryFile(test::Fixture("mixed_disposal_subframes.gif").string())
                        .pageCount == 7;
            const bool noneYet = !ModulesLoaded("vips-modules");
            const bool bmpRead = imaging::QueryFile(bmpPath.string()).formatCode == 6;
            std::exit(!read                           ? 1
                      : !noneYet                      ? 2
                      : !bmpRead                      ? 3
                      : !ModulesLoaded("vips-magick") ? 4
                                                      : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
