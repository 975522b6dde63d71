// Tests that the engine never decodes a big picture whole when a smaller one is needed.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/gifloom/imaging/raw_gif.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

// Peak resident memory of the probe run with args, in MiB (-1 when it failed).
long ProbePeakMiB(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>(ENGINE_MEMORY_PROBE)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, ENGINE_MEMORY_PROBE, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024;
}

// Under AddressSanitizer the peak is mostly its own shadow memory and quarantine: the probe
// still runs, for the sanitizer to check it, but its peak says nothing of ours.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeansOurs = false;
#else
constexpr bool kPeakMeansOurs = true;
#endif

void ExpectPeakBelow(long peakMiB, long limitMiB) {
    if (kPeakMeansOurs) {
        EXPECT_LT(peakMiB, limitMiB);
    }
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
    const long peak = ProbePeakMiB({picture, out});
    ASSERT_GT(peak, 0) << "the probe failed";
    ExpectPeakBelow(peak, 300);
    const imaging::FileInfo info = imaging::QueryFile(out);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    std::printf("peak memory of load, preview and assembly: %ld MiB\n", peak);
}

// A 1000-page 640 x 480 GIF (1.2 GB if every frame were held as RGBA): a full first
// frame, then 160 x 120 sub-frames moving over the screen with each disposal in turn.
std::string ThousandPageGif() {
    std::vector<test::RawFrame> frames(1000);
    for (int i = 0; i < 1000; ++i) {
        test::RawFrame& frame = frames[static_cast<std::size_t>(i)];
        frame.width = i == 0 ? 640 : 160;
        frame.height = i == 0 ? 480 : 120;
        frame.left = i == 0 ? 0 : (i * 37) % 480;
        frame.top = i == 0 ? 0 : (i * 23) % 360;
        frame.disposal = i % 4;
        frame.delayCs = 4;
        frame.indices.resize(static_cast<std::size_t>(frame.width) * frame.height);
        for (std::size_t p = 0; p < frame.indices.size(); ++p)
            frame.indices[p] = static_cast<std::uint8_t>(p / 7 + static_cast<std::size_t>(i));
    }
    return test::RawGif(640, 480, test::RampTable(), frames);
}

TEST(EngineMemory, ThousandPageGifPlaysAndDividesUnder200MiB) {
    test::TempFolder folder;
    const std::filesystem::path gif = folder.Write("thousand.gif", ThousandPageGif());
    const imaging::FileInfo info = imaging::QueryFile(gif.string());
    ASSERT_EQ(info.pageCount, 1000);
    ASSERT_EQ(info.width, 640);

    const std::string out = (folder / "page.png").string();
    const long peak = ProbePeakMiB({"--divide", gif.string(), out});
    ASSERT_GT(peak, 0) << "the probe failed";
    ExpectPeakBelow(peak, 200);
    EXPECT_EQ(imaging::QueryFile(out).width, 640);
    std::printf("peak memory of playing and dividing 1000 pages: %ld MiB\n", peak);
}

// What the probe says on standard error and standard output, run with an address space of
// limitMiB.
std::string ProbeSaysWithin(long limitMiB, const std::vector<std::string>& args) {
    std::string command = "prlimit --as=" + std::to_string(limitMiB << 20) + " '" +
                          std::string(ENGINE_MEMORY_PROBE) + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string said;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) said.append(buffer, n);
    return said;
}

// 16 dots on an 8192 x 8192 screen, in a few hundred bytes: with too little memory for
// the screens the frames are composed on, the user's file is named with the reason.
TEST(EngineMemory, AScreenBeyondTheMemoryIsRefusedNamingTheFile) {
    if (!kPeakMeansOurs) {
        GTEST_SKIP() << "the sanitizer's own address space is far larger";
    }
    std::vector<test::RawFrame> dots(16);
    for (int i = 0; i < 16; ++i) {
        dots[static_cast<std::size_t>(i)].left = dots[static_cast<std::size_t>(i)].top = i;
        dots[static_cast<std::size_t>(i)].width = dots[static_cast<std::size_t>(i)].height = 1;
        dots[static_cast<std::size_t>(i)].indices = {static_cast<std::uint8_t>(i)};
    }
    test::TempFolder folder;
    const std::string gif =
        folder.Write("dots.gif", test::RawGif(8192, 8192, test::RampTable(), dots)).string();
    const std::string said =
        ProbeSaysWithin(450, {"--divide", gif, (folder / "page.png").string()});
    EXPECT_NE(said.find("not enough memory for a 8192x8192 picture"), std::string::npos) << said;
    EXPECT_NE(said.find(gif), std::string::npos) << said;
}

// FlashPix tiles are read as libvips asks for areas: its 432 MB of pixels never sit in memory.
TEST(EngineMemory, AFlashPixPictureOfTwelveThousandPixelsSquareStaysUnder300MiB) {
    test::TempFolder folder;
    const std::string picture =
        folder
            .Write("huge.fpx", test::fpx::BuildFlashPix(test::fpx::Solid(12000, 12000, 9, 99, 199)))
            .string();
    const std::string out = (folder / "out.gif").string();
    const long peak = ProbePeakMiB({picture, out});
    ASSERT_GT(peak, 0) << "the probe failed";
    ExpectPeakBelow(peak, 300);
    EXPECT_EQ(imaging::QueryFile(out).width, 640);
    std::printf("peak memory of a FlashPix load, preview and assembly: %ld MiB\n", peak);
}

}  // namespace
