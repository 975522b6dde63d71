// gifloom-cli make: clear pixels stay transparent, or are laid on --background, as the
// reference decoders (Pillow, ImageMagick) show the GIF.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/reference_decoders.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

constexpr int kWidth = 64, kHeight = 32;

// A picture as its file holds it: the colour and alpha of each pixel.
using test::Pixel;
using PixelOf = std::function<Pixel(int x, int y)>;

// Red fading in from the left: clear up to x 31, more and more opaque after.
Pixel Fade(int x, int) {
    return {255, 0, 0, 4 * x};
}
// A blue square on nothing.
Pixel Square(int x, int y) {
    const bool inside = x >= 40 && x < 60 && y >= 8 && y < 24;
    return {0, 0, 255, inside ? 255 : 0};
}
Pixel Green(int, int) {
    return {0, 200, 0, 255};
}

std::string WritePicture(const fs::path& path, const PixelOf& pixelOf) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (const int channel : pixelOf(x, y)) rgba.push_back(std::uint8_t(channel));
    vips::VImage::new_from_memory(rgba.data(), rgba.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(path.c_str());
    return path.string();
}

std::vector<std::vector<Pixel>> DecodePages(const test::Decoder& decoder, const std::string& gif,
                                            int width = kWidth, int height = kHeight) {
    return test::Decode(decoder, gif, width, height);
}

// Below this alpha a pixel shows nothing: less than half opaque, or with --matte wholly clear.
constexpr int kHalfOpaque = 128, kMatteClear = 1, kNoneClear = 0;

// What a page should show for a pixel of its picture: nothing where its alpha is below
// clearBelow, else its colour laid on background.
Pixel Expected(const Pixel& picture, const std::array<int, 3>& background, int clearBelow) {
    const int a = picture[3];
    if (a < clearBelow) return {0, 0, 0, 0};
    Pixel shown{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) shown[c] = (picture[c] * a + background[c] * (255 - a) + 127) / 255;
    return shown;
}

// Compares each decoded page with its picture; clear pixels by alpha alone (decoders give
// them different colours), shown ones within tolerance per channel.
void ExpectPages(const std::string& gif, const std::vector<PixelOf>& pictures,
                 const std::array<int, 3>& background, int clearBelow, int tolerance) {
    for (const test::Decoder& decoder : test::kDecoders) {
        const auto pages = DecodePages(decoder, gif);
        ASSERT_EQ(pages.size(), pictures.size()) << decoder.name;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const Pixel want = Expected(pictures[p](x, y), background, clearBelow);
                    const Pixel got = pages[p][std::size_t(y) * kWidth + x];
                    bool same = (got[3] == 0) == (want[3] == 0);
                    for (int c = 0; c < 3 && want[3] != 0; ++c)
                        same = same && std::abs(got[c] - want[c]) <= tolerance;
                    if (!same && wrong++ == 0)
                        ADD_FAILURE()
                            << decoder.name << " page " << p << " at " << x << "," << y << ": "
                            << got[0] << " " << got[1] << " " << got[2] << " " << got[3] << ", not "
                            << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                }
            }
            EXPECT_EQ(wrong, 0) << decoder.name << " page " << p;
        }
    }
}

class CliMakeTransparency : public testing::Test {
protected:
    void SetUp() override {
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        ASSERT_TRUE(started);
        fade = WritePicture(folder / "fade.png", Fade);
        square = WritePicture(folder / "square.png", Square);
        green = WritePicture(folder / "green.png", Green);
    }

    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    std::string fade, square, green;
};

struct CodingCase {
    const char* name;
    std::vector<std::string> options;
    int tolerance;  // per channel, of a shown pixel
};

class CliMakeClear : public CliMakeTransparency, public testing::WithParamInterface<CodingCase> {};

// An opaque page between pages with clear pixels must not show through them: each page
// before a page with clear pixels is cleared away, in every coding.
TEST_P(CliMakeClear, ClearPixelsShowNothingOnEveryPageInEveryDecoder) {
    std::vector<std::string> args = {"make", "-o", out, "--size", "first:1"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.insert(args.end(), {fade, square, green, square, fade});
    const test::CliResult result = RunCli(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectPages(out, {Fade, Square, Green, Square, Fade}, {0, 0, 0}, kHalfOpaque,
                GetParam().tolerance);
    EXPECT_NE(RunCli({"info", out}).out.find("transparency: yes"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Codings, CliMakeClear,
                         testing::Values(CodingCase{"Exact", {"--exact"}, 0},
                                         CodingCase{"Default", {}, 24},
                                         CodingCase{"SizeLimited", {"--max-bytes", "1000"}, 96}),
                         [](const auto& info) { return std::string(info.param.name); });

// --background lays every pixel on the colour, and the bars take it: nothing is clear.
TEST_F(CliMakeTransparency, BackgroundFlattensAndColoursTheBars) {
    const std::string wide = (folder / "wide.gif").string();
    ASSERT_EQ(RunCli({"make", "-o", wide, "--exact", "--size", "96x32", "--background", "#0000ff",
                      fade, green})
                  .exitCode,
              0);
    // The pages lie in the middle of 96x32: 16 columns of bars each side.
    for (const test::Decoder& decoder : test::kDecoders) {
        const auto pages = DecodePages(decoder, wide, 96, 32);
        ASSERT_EQ(pages.size(), 2u) << decoder.name;
        for (std::size_t page = 0; page < 2; ++page) {
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 96; ++x) {
                    const bool bar = x < 16 || x >= 80;
                    const Pixel want = bar ? Pixel{0, 0, 255, 255}
                                           : Expected((page == 0 ? Fade : Green)(x - 16, y),
                                                      {0, 0, 255}, kNoneClear);
                    ASSERT_EQ(pages[page][std::size_t(y) * 96 + x], want)
                        << decoder.name << " page " << page << " at " << x << "," << y;
                }
            }
        }
    }
    EXPECT_NE(RunCli({"info", wide}).out.find("transparency: no"), std::string::npos);
}

// Merged with --all-pages, a GIF's clear pixels stay clear beside other pictures.
TEST_F(CliMakeTransparency, AllPagesKeepsAGifsClearPixels) {
    const std::string stickers = (folder / "stickers.gif").string();
    ASSERT_EQ(
        RunCli({"make", "-o", stickers, "--exact", "--size", "first:1", fade, square}).exitCode, 0);
    const test::CliResult merged =
        RunCli({"make", "-o", out, "--exact", "--all-pages", "--size", "first:1", green, stickers});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    ExpectPages(out, {Green, Fade, Square}, {0, 0, 0}, kHalfOpaque, 0);
}

// --matte lays every partly clear pixel on its colour, so a fading edge meets a light page
// without a dark fringe, while wholly clear pixels stay clear; a page scaled keeps that.
TEST_F(CliMakeTransparency, MatteLaysPartlyClearPixelsOnItsColourAndKeepsClearOnesClear) {
    const test::CliResult result = RunCli(
        {"make", "-o", out, "--exact", "--size", "first:1", "--matte", "#f0e0d0", fade, square});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectPages(out, {Fade, Square}, {0xf0, 0xe0, 0xd0}, kMatteClear, 0);

    const std::string half = (folder / "half.gif").string();
    ASSERT_EQ(RunCli({"make", "-o", half, "--size", "32x16", "--matte", "white", square}).exitCode,
              0);
    for (const test::Decoder& decoder : test::kDecoders) {
        const auto pages = DecodePages(decoder, half, 32, 16);
        ASSERT_EQ(pages.size(), 1u) << decoder.name;
        for (const Pixel& pixel : pages[0])
            ASSERT_TRUE(pixel[3] == 0 || pixel[3] == 255) << decoder.name;
    }
}

// A page of a full palette before one with clear pixels still names a transparent entry,
// which Pillow clears it to: one of its colours makes way.
TEST_F(CliMakeTransparency, AFullPaletteMakesWayForTheEntryItIsClearedTo) {
    const std::string noise = (folder / "noise.png").string();
    (vips::VImage::gaussnoise(kWidth, kHeight, vips::VImage::option()->set("sigma", 80)) *
     std::vector<double>{1, 0.7, 0.4})
        .bandjoin(vips::VImage::gaussnoise(kWidth, kHeight)
                      .bandjoin(vips::VImage::gaussnoise(kWidth, kHeight)))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(noise.c_str());
    ASSERT_EQ(RunCli({"make", "-o", out, "--exact", "--size", "first:1", noise, square}).exitCode,
              0);
    for (const test::Decoder& decoder : test::kDecoders) {
        const auto pages = DecodePages(decoder, out);
        ASSERT_EQ(pages.size(), 2u) << decoder.name;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(pages[1][std::size_t(y) * kWidth + x][3], Square(x, y)[3])
                    << decoder.name << " at " << x << "," << y;
    }
}

TEST(CliMakeBackground, RefusesWhatIsNoColour) {
    for (const std::string option : {"--background", "--matte"}) {
        for (const char* colour : {"", "#00ff0", "00ff00ff", "#gg0000", "purple", "#-10000"}) {
            const test::CliResult result =
                RunCli({"make", "-o", "out.gif", option, colour, "a.png"});
            EXPECT_EQ(result.exitCode, 2) << colour;
            EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                      "gifloom-cli: make: " + option +
                          " takes a colour as #RRGGBB or a name (black, white, grey, red, green, "
                          "blue), not '" +
                          colour + "'");
        }
    }
}

}  // namespace
