// Tests of telling a whole JPEG from one cut short, by walking its segments and scans.
#include "gifloom/imaging/jpeg/jpeg_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks JpegReachesItsEnd on files made at run time: noise is encoded in memory, cut or
// lengthened as a string, written to a temporary folder and judged through a file descriptor. The
// same cuts run over baseline, progressive and restart-marked encodings. Bytes that are no JPEG
// must also give true.
std::string Jpeg(bool progressive, int restartInterval) {
    const vips::VImage noise =
        vips::VImage::gaussnoise(300, 200, vips::VImage::option()->set("sigma", 60.0))
            .cast(VIPS_FORMAT_UCHAR);
    VipsBlob* blob = nullptr;
    noise.bandjoin({noise.rot180(), noise.flip(VIPS_DIRECTION_HORIZONTAL)})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave_buffer(vips::VImage::option()
                             ->set("interlace", progressive)
                             ->set("restart_interval", restartInterval)
                             ->set("buffer", &blob));
    // The length is passed because JPEG data holds zero bytes, and the copy is made before the
    // unref gives up the blob.
    std::string bytes(static_cast<const char*>(VIPS_AREA(blob)->data), VIPS_AREA(blob)->length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

bool ReachesItsEnd(const test::TempFolder& folder, const std::string& bytes) {
    const std::string path = folder.Write("picture.jpg", bytes).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool whole = imaging::JpegReachesItsEnd(fd);
    ::close(fd);
    return whole;
}

struct Kind {
    const char* name;
    bool progressive;
    int restartInterval;
};

class JpegEnd : public ::testing::TestWithParam<Kind> {
protected:
    // Jpeg needs libvips running before it makes an image; the engine itself ends with SetUp.
    void SetUp() override { imaging::PictureEngine engine; }  // starts the picture library
    test::TempFolder folder;
};

TEST_P(JpegEnd, AWholeFileReachesItsEndAndEveryCutOneDoesNot) {
    const std::string whole = Jpeg(GetParam().progressive, GetParam().restartInterval);
    // Above 1000 bytes, a third is at least 333, so the cuts below stay distinct and in rising
    // order.
    ASSERT_GT(whole.size(), 1000u);
    EXPECT_TRUE(ReachesItsEnd(folder, whole));
    EXPECT_TRUE(ReachesItsEnd(folder, whole + std::string(5000, 'x')));  // bytes after the end
    // The end marker is two bytes, FF D9: size - 2 drops exactly that, size - 1 leaves a lone FF,
    // and size - 3 also loses the last byte before it.
    for (const std::size_t kept : {std::size_t{3}, std::size_t{200}, whole.size() / 3,
                                   whole.size() / 2, whole.size() - 3, whole.size() - 2,
                                   whole.size() - 1})
        EXPECT_FALSE(ReachesItsEnd(folder, whole.substr(0, kept))) << kept << " bytes kept";
}

// An interval of 2 puts a restart marker after every two MCUs, so markers inside a scan must not
// pass for its end.
INSTANTIATE_TEST_SUITE_P(Kinds, JpegEnd,
                         ::testing::Values(Kind{"Baseline", false, 0},
                                           Kind{"Progressive", true, 0},
                                           Kind{"Restarts", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegEndOther, AFileThatIsNoJpegIsLeftToItsLoader) {
    test::TempFolder folder;
    EXPECT_TRUE(ReachesItsEnd(folder, "\x89PNG\r\n\x1a\n"));
    EXPECT_TRUE(ReachesItsEnd(folder, ""));
}

}  // namespace
