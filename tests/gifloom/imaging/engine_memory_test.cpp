// Tests that the engine never decodes a big picture whole when a smaller one is needed.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>

#include <vips/vips8>

#include "gifloom/imaging/query_file.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

// Peak resident memory of the probe run on picture, in MiB (-1 when it failed).
long ProbePeakMiB(const std::string& picture, const std::string& out) {
    const char* argv[] = {ENGINE_MEMORY_PROBE, picture.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, ENGINE_MEMORY_PROBE, nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024;
}

TEST(EngineMemory, TwentyThousandPixelSquareJpegPreviewsAndAssemblesUnder300MiB) {
    test::TempFolder folder;
    const std::string picture = (folder / "huge.jpg").string();
    // A smooth 20000 x 20000 picture (1.2 GB decoded), written as a stream.
    const vips::VImage xy = vips::VImage::xyz(20000, 20000);
    const vips::VImage rgb =
        (xy[0] / 79).bandjoin(xy[1] / 79).bandjoin(128).cast(VIPS_FORMAT_UCHAR);
    rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(picture.c_str());
    ASSERT_EQ(imaging::QueryFile(picture).width, 20000);

    const std::string out = (folder / "out.gif").string();
    const long peak = ProbePeakMiB(picture, out);
    ASSERT_GT(peak, 0) << "the probe failed";
    EXPECT_LT(peak, 300);
    const imaging::FileInfo info = imaging::QueryFile(out);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    std::printf("peak memory of load, preview and assembly: %ld MiB\n", peak);
}

// FlashPix tiles are read as libvips asks for areas: its 432 MB of pixels never sit in memory.
TEST(EngineMemory, AFlashPixPictureOfTwelveThousandPixelsSquareStaysUnder300MiB) {
    test::TempFolder folder;
    const std::string picture =
        folder
            .Write("huge.fpx", test::fpx::BuildFlashPix(test::fpx::Solid(12000, 12000, 9, 99, 199)))
            .string();
    const std::string out = (folder / "out.gif").string();
    const long peak = ProbePeakMiB(picture, out);
    ASSERT_GT(peak, 0) << "the probe failed";
    EXPECT_LT(peak, 300);
    EXPECT_EQ(imaging::QueryFile(out).width, 640);
    std::printf("peak memory of a FlashPix load, preview and assembly: %ld MiB\n", peak);
}

}  // namespace
