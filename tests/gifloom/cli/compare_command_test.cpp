// gifloom-cli compare: each page of a GIF measured against its picture or its clip's frame.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

class CliCompare : public testing::Test {
protected:
    void SetUp() override { VIPS_INIT("gifloom_cli_tests"); }

    // A plain picture of width x height in one colour.
    std::string Plain(const std::string& name, int width, int height, std::vector<double> rgb) {
        const std::string path = (folder / name).string();
        (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + rgb)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .pngsave(path.c_str());
        return path;
    }
    std::string Gif() const { return (folder / "made.gif").string(); }

    test::TempFolder folder;
};

// The GIF is made exactly from plain pictures twice its size, so that its pages are their
// pictures scaled: identical. A picture one shade of 10 lighter gives a mean squared error
// of 100 (28.13 dB) and the SSIM of two flat pictures, (2ab + C1) / (a^2 + b^2 + C1).
TEST_F(CliCompare, MeasuresEachPageAgainstItsPictureScaledAsMakeScalesIt) {
    fs::create_directory(folder / "shots");
    const std::vector<std::string> shots = {Plain("shots/a.png", 64, 48, {100, 100, 100}),
                                            Plain("shots/b.png", 64, 48, {200, 30, 30}),
                                            Plain("shots/c.png", 64, 48, {30, 30, 200})};
    const test::CliResult made =
        RunCli({"make", "-o", Gif(), "--exact", "--size", "32x24", shots[0], shots[1], shots[2]});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const test::CliResult same = RunCli({"compare", Gif(), (folder / "shots").string()});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, Gif() + ": 3 pages at 32x24 against 3 pictures\n"
                                "  page 0: identical, SSIM 1.0000  " + shots[0] + "\n"
                                "  page 1: identical, SSIM 1.0000  " + shots[1] + "\n"
                                "  page 2: identical, SSIM 1.0000  " + shots[2] + "\n"
                                "  mean: identical, SSIM 1.0000\n"
                                "  worst: none, every page is identical\n");

    const std::string lighter = Plain("lighter.png", 32, 24, {110, 110, 110});
    const test::CliResult words = RunCli({"compare", Gif(), lighter, shots[1], shots[2]});
    EXPECT_EQ(words.exitCode, 0) << words.err;
    EXPECT_NE(words.out.find("  page 0: 28.13 dB, SSIM 0.9955  " + lighter + "\n"),
              std::string::npos)
        << words.out;
    // The mean is the PSNR of the pages' mean squared error, 100 / 3.
    EXPECT_NE(words.out.find("  mean: 32.90 dB, SSIM 0.9985\n  worst: page 0 (28.13 dB, SSIM "
                             "0.9955)\n"),
              std::string::npos)
        << words.out;

    const test::CliResult json = RunCli({"compare", "--json", Gif(), lighter, shots[1], shots[2]});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["width"], 32);
    EXPECT_EQ(report["against"], "pictures");
    ASSERT_EQ(report["pages"].size(), 3u);
    EXPECT_NEAR(report["pages"][0]["psnr_db"].get<double>(), 10 * std::log10(65025.0 / 100), 0.01);
    EXPECT_NEAR(report["pages"][0]["ssim"].get<double>(),
                (2 * 100 * 110 + 6.5025) / (100 * 100 + 110 * 110 + 6.5025), 1e-4);
    EXPECT_EQ(report["pages"][0]["picture"], lighter);
    EXPECT_EQ(report["pages"][1]["time_ms"], 100);
    EXPECT_TRUE(report["pages"][1]["psnr_db"].is_null());
    EXPECT_EQ(report["worst"], nlohmann::json::array({0}));
}

// A clip's frames are taken at the times the GIF's pages show: the GIF made from it matches
// it closely there, and poorly a second off.
TEST_F(CliCompare, MeasuresAClipsFramesAtThePagesTimes) {
    const std::string clip = (folder / "colours.mp4").string();
    const std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i color=red:size=32x32:rate=10:duration=1 "
        "-f lavfi -i color=green:size=32x32:rate=10:duration=1 "
        "-f lavfi -i color=blue:size=32x32:rate=10:duration=1 "
        "-filter_complex '[0:v][1:v][2:v]concat=n=3:v=1' -c:v libx264 -pix_fmt yuv444p '" +
        clip + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(RunCli({"make", "-o", Gif(), "--exact", "--size", "max", clip}).exitCode, 0);

    const auto mean = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"compare", "--json"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {Gif(), clip});
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const nlohmann::json report = nlohmann::json::parse(result.out);
        EXPECT_EQ(report["against"], "clip");
        // Each page against the frame shown at its time: one of the clip's 10 a second.
        const int offset = options.empty() ? 0 : 1000;
        for (const nlohmann::json& page : report["pages"]) {
            const int at = page["time_ms"].get<int>() + offset;
            EXPECT_LE(page["frame_ms"].get<int>(), at) << page;
            EXPECT_GT(page["frame_ms"].get<int>(), std::min(at, 2900) - 100) << page;
        }
        return report["mean"]["psnr_db"].is_null() ? 99.0 : report["mean"]["psnr_db"].get<double>();
    };
    EXPECT_GT(mean({}), 35);
    EXPECT_LT(mean({"--start", "1"}), 15);
    const test::CliResult words = RunCli({"compare", Gif(), clip});
    EXPECT_NE(words.out.find("  the frame at 1.00 s\n"), std::string::npos) << words.out;
}

// A picture made with a crop, a turn or a matte is laid for the comparison as make laid it
// when told the same: the GIF then matches it exactly, and poorly when the option is left out.
// The picture: red on the left, blue on the right, its top rows half clear.
TEST_F(CliCompare, LaysEachPictureWithMakesCropTurnAndMatte) {
    constexpr int kWidth = 64, kHeight = 48;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x < kWidth / 2 ? 220 : 20), 20,
                                     std::uint8_t(x < kWidth / 2 ? 20 : 220),
                                     std::uint8_t(y < 8 ? 160 : 255)});
    const std::string picture = (folder / "halves.png").string();
    vips::VImage::new_from_memory(rgba.data(), rgba.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(picture.c_str());
    const std::vector<std::vector<std::string>> cases = {
        {"--crop", "24x40+4+8"},
        {"--rotate", "90"},
        {"--flip", "horizontal"},
        {"--matte", "white"},
        {"--crop", "40x40+0+0", "--rotate", "270", "--matte", "#00ff00", "--fit", "fill"},
    };
    for (const std::vector<std::string>& options : cases) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        std::vector<std::string> make = {"make", "-o", Gif(), "--force", "--exact"};
        make.insert(make.end(), options.begin(), options.end());
        make.push_back(picture);
        const test::CliResult made = RunCli(make);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const auto meanPsnr = [&](bool told) {
            std::vector<std::string> args = {"compare", "--json"};
            if (told) args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {Gif(), picture});
            const test::CliResult result = RunCli(args);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            const nlohmann::json mean = nlohmann::json::parse(result.out)["mean"]["psnr_db"];
            return mean.is_null() ? INFINITY : mean.get<double>();
        };
        EXPECT_GT(meanPsnr(true), 45);
        EXPECT_LT(meanPsnr(false), 25);
    }
}

TEST_F(CliCompare, WhatCannotBeComparedIsSaidInOneLine) {
    const std::string a = Plain("a.png", 8, 8, {1, 2, 3});
    const std::string b = Plain("b.png", 8, 8, {200, 2, 3});
    ASSERT_EQ(RunCli({"make", "-o", Gif(), a, b}).exitCode, 0);
    const std::string missing = (folder / "missing.png").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"compare", Gif(), a}, 1,
         test::Said("compare", Gif() + " has 2 pages and 1 picture is given: each page is "
                                       "compared with one picture, in order")},
        {{"compare", Gif(), a, missing}, 1,
         test::Said("compare", "Cannot find the file \"" + missing + "\".")},
        {{"compare", Gif()}, 2,
         "gifloom-cli: compare: give the GIF, then its pictures, their folder or its clip\n"
         "Try 'gifloom-cli compare --help'.\n"},
        {{"compare", "--fit", "squash", Gif(), a}, 2,
         "gifloom-cli: compare: --fit takes letterbox, fill or stretch, not 'squash'\n"
         "Try 'gifloom-cli compare --help'.\n"},
    };
    for (const auto& c : cases) {
        const test::CliResult result = RunCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
