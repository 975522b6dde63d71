// Tests of the file information read from a picture's header.
#include "gifloom/imaging/query_file.h"

#include <gtest/gtest.h>

#include "gifloom/imaging/ImagingError.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

// One picture to write and what QueryFile must report for it. The name is also the file name,
// whose ending decides how the test saves the picture.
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
        // No saver can be picked from the ending .tmp, so the PNG saver is called directly. The
        // expected code is 20, as for page.png, so the format has to be found from the content and
        // not from the name.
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
    // FF C0 starts the baseline frame header. After the two marker bytes come two of length and
    // one of sample precision, which puts the height at +5 and the width at +7.
    const auto sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Both values are stored high byte first: 20000 is 4E 20 and 30000 is 75 30. The coded data
    // still holds only 16 x 16 pixels.
    jpeg[sof + 5] = char(20000 >> 8), jpeg[sof + 6] = char(20000 & 255);
    jpeg[sof + 7] = char(30000 >> 8), jpeg[sof + 8] = char(30000 & 255);
    const auto info = imaging::QueryFile(folder.Write("forged.jpg", jpeg).string());
    EXPECT_EQ(info.width, 30000);
    EXPECT_EQ(info.height, 20000);
}

}  // namespace
