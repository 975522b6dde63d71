// gifloom-cli make: --fit, --crop, --colors, --dither and --lossy, checked on the pixels of
// the GIF made, decoded again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

using Rgb = std::array<int, 3>;
using PixelOf = std::function<Rgb(int x, int y)>;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// One page of the GIF as a decoder shows it.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb At(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    std::set<Rgb> Colours() const {
        std::set<Rgb> colours;
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            colours.insert({rgb[i], rgb[i + 1], rgb[i + 2]});
        return colours;
    }
};

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

class CliMakePicture : public testing::Test {
protected:
    void SetUp() override {
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        ASSERT_TRUE(started);
    }

    // A picture of width x height made of pixelOf, with alpha where alphaOf says (none: opaque).
    std::string Picture(const std::string& name, int width, int height, const PixelOf& pixelOf,
                        const std::function<int(int x, int y)>& alphaOf = {}) const {
        const int bands = alphaOf ? 4 : 3;
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (const int channel : pixelOf(x, y)) pixels.push_back(std::uint8_t(channel));
                if (alphaOf) pixels.push_back(std::uint8_t(alphaOf(x, y)));
            }
        }
        const std::string path = (folder / name).string();
        vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height, bands,
                                      VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path.c_str());
        return path;
    }

    test::CliResult Make(const std::vector<std::string>& options,
                         const std::vector<std::string>& pictures,
                         const std::string& to = "") const {
        std::vector<std::string> args = {"make", "--force", "-o", to.empty() ? out : to};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), pictures.begin(), pictures.end());
        return RunCli(args);
    }

    // Every page of the GIF, composed by libvips's own decoder, in RGB.
    static std::vector<Page> Pages(const std::string& gif) {
        const vips::VImage all =
            vips::VImage::new_from_file(gif.c_str(), vips::VImage::option()->set("n", -1))
                .colourspace(VIPS_INTERPRETATION_sRGB)
                .extract_band(0, vips::VImage::option()->set("n", 3))
                .cast(VIPS_FORMAT_UCHAR);
        const int pageHeight =
            all.get_typeof("page-height") != 0 ? all.get_int("page-height") : all.height();
        std::vector<Page> pages;
        for (int top = 0; top + pageHeight <= all.height(); top += pageHeight) {
            const vips::VImage one =
                all.extract_area(0, top, all.width(), pageHeight).copy_memory();
            std::size_t size = 0;
            const auto* bytes = static_cast<const std::uint8_t*>(one.data());
            size = std::size_t(one.width()) * one.height() * 3;
            pages.push_back({one.width(), one.height(), {bytes, bytes + size}});
        }
        return pages;
    }

    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
};

// ---- The command line ----

struct UsageCase {
    const char* name;
    std::vector<std::string> options;
    const char* says;
};

class CliMakePictureUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(CliMakePictureUsage, ExitsWithTwoAndSaysWhy) {
    test::TempFolder folder;
    std::vector<std::string> args = {"make", "-o", (folder / "out.gif").string(), "a.png"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const test::CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("gifloom-cli: make: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

constexpr char kFits[] = "--fit takes letterbox, fill or stretch, not '";
constexpr char kCrops[] = "--crop takes WxH+X+Y in whole pixels";
constexpr char kColours[] = "--colors takes a number of colours from 2 to 256";
constexpr char kDithers[] =
    "--dither takes none, ordered, diffusion, or diffusion=LEVEL with a LEVEL from 0 to 1";
constexpr char kLossy[] = "--lossy takes a level from 0 to 2000";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliMakePictureUsage,
    testing::Values(UsageCase{"FitWord", {"--fit", "cover"}, kFits},
                    UsageCase{"FitCase", {"--fit", "Fill"}, kFits},
                    UsageCase{"FitWithoutValue", {"--fit"}, "--fit needs a value"},
                    UsageCase{"CropNoHeight", {"--crop", "10x+0+0"}, kCrops},
                    UsageCase{"CropZeroWidth", {"--crop", "0x10+0+0"}, kCrops},
                    UsageCase{"CropNegativeOffset", {"--crop", "10x10-5+0"}, kCrops},
                    UsageCase{"CropOneOffset", {"--crop", "10x10+5"}, kCrops},
                    UsageCase{"CropThreeOffsets", {"--crop", "10x10+5+5+5"}, kCrops},
                    UsageCase{"CropPlusSign", {"--crop", "+10x10+0+0"}, kCrops},
                    UsageCase{"CropWord", {"--crop", "middle"}, kCrops},
                    UsageCase{"CropHuge", {"--crop", "99999999999x10"}, kCrops},
                    UsageCase{"ColoursOne", {"--colors", "1"}, kColours},
                    UsageCase{"ColoursTooMany", {"--colors", "257"}, kColours},
                    UsageCase{"ColoursWord", {"--colors", "few"}, kColours},
                    UsageCase{"ColoursDecimal", {"--colors", "16.5"}, kColours},
                    UsageCase{"DitherWord", {"--dither", "bayer"}, kDithers},
                    UsageCase{"DitherOrderedLevel", {"--dither", "ordered=0.5"}, kDithers},
                    UsageCase{"DitherDiffusionPastOne", {"--dither", "diffusion=2"}, kDithers},
                    UsageCase{"DitherDiffusionEmpty", {"--dither", "diffusion="}, kDithers},
                    UsageCase{"DitherAboveOne", {"--dither", "1.5"}, kDithers},
                    UsageCase{"DitherNegative", {"--dither", "-0.5"}, kDithers},
                    UsageCase{"DitherNan", {"--dither", "nan"}, kDithers},
                    UsageCase{"LossyNegative", {"--lossy", "-1"}, kLossy},
                    UsageCase{"LossyPastTheMost", {"--lossy", "2001"}, kLossy},
                    UsageCase{"LossyWord", {"--lossy", "high"}, kLossy},
                    UsageCase{"LossyWithExact",
                              {"--exact", "--lossy", "40"},
                              "--lossy and --exact both set the coding's loss; give one of them"},
                    UsageCase{"ExactAfterLossy",
                              {"--lossy", "40", "--exact"},
                              "--lossy and --exact both set the coding's loss"},
                    UsageCase{"LossyWithMaxBytes",
                              {"--lossy=40", "--max-bytes", "1M"},
                              "--max-bytes chooses the lossy level itself; give --lossy or "
                              "--max-bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every accepted form gets past the options: the missing picture is what stops it.
TEST(CliMakePictureOptions, AcceptsEveryFormOfEachOption) {
    test::TempFolder folder;
    const std::vector<std::vector<std::string>> accepted = {
        {"--fit", "letterbox"},
        {"--fit=fill"},
        {"--fit", "stretch"},
        {"--crop", "10x20+3+4"},
        {"--crop", "10x20"},
        {"--crop=1x1+0+0"},
        {"--colors", "2"},
        {"--colors", "256"},
        {"--dither", "none"},
        {"--dither", "diffusion"},
        {"--dither", "diffusion=0.25"},
        {"--dither", "ordered"},
        {"--dither", "0.5"},
        {"--dither", "0"},
        {"--dither", "1"},
        {"--lossy", "0"},
        {"--lossy", "2000"},
        {"--exact", "--colors", "16", "--dither", "diffusion"},
        {"--max-bytes", "1M", "--colors", "64", "--dither", "1"},
    };
    for (const auto& options : accepted) {
        const std::string out = (folder / "out.gif").string();
        std::vector<std::string> args = {"make", "-o", out, (folder / "missing.png").string()};
        args.insert(args.end(), options.begin(), options.end());
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 1) << options[0] << " " << result.err;
        EXPECT_NE(result.err.find("missing.png\"."), std::string::npos) << options[0];
    }
}

// ---- Fitting ----

// Three upright stripes, red, green and blue, 120 pixels wide each, on 40 rows: the middle
// of the picture is green only.
Rgb Stripes(int x, int) {
    return x < 120 ? kRed : x < 240 ? kGreen : kBlue;
}

struct FitCase {
    const char* fit;
    // What the 40x20 frame shows at a few points, and whether the background shows at all.
    std::vector<std::pair<std::array<int, 2>, Rgb>> points;
    bool barsShow;
};

class CliMakeFit : public CliMakePicture, public testing::WithParamInterface<FitCase> {};

TEST_P(CliMakeFit, LaysThePictureIntoTheFrameAsAsked) {
    const std::string stripes = Picture("stripes.png", 360, 40, Stripes);
    const test::CliResult result =
        Make({"--exact", "--size", "40x20", "--background", "white", "--fit", GetParam().fit},
             {stripes});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<Page> pages = Pages(out);
    ASSERT_EQ(pages.size(), 1u);
    const Page& page = pages[0];
    ASSERT_EQ(page.width, 40);
    ASSERT_EQ(page.height, 20);
    for (const auto& [point, colour] : GetParam().points)
        EXPECT_TRUE(Near(page.At(point[0], point[1]), colour, 40))
            << GetParam().fit << " at " << point[0] << "," << point[1];
    int white = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) white += page.At(x, y) == kWhite;
    if (GetParam().barsShow)
        EXPECT_GT(white, 0);
    else
        EXPECT_EQ(white, 0) << GetParam().fit << ": the picture covers the whole frame";
}

INSTANTIATE_TEST_SUITE_P(
    Fits, CliMakeFit,
    testing::Values(
        // 360x40 touches 40 wide at 40x4, rows 8 to 11; the bars above and below are white.
        FitCase{"letterbox",
                {{{20, 0}, kWhite},
                 {{20, 7}, kWhite},
                 {{20, 12}, kWhite},
                 {{20, 19}, kWhite},
                 {{1, 9}, kRed},
                 {{20, 9}, kGreen},
                 {{38, 10}, kBlue}},
                true},
        // Scaled to 180x20, the middle 40 columns are green stripe alone.
        FitCase{"fill",
                {{{0, 0}, kGreen},
                 {{39, 0}, kGreen},
                 {{0, 19}, kGreen},
                 {{39, 19}, kGreen},
                 {{20, 10}, kGreen}},
                false},
        // Each side to the frame's: the three stripes side by side, from the top to the bottom.
        FitCase{"stretch",
                {{{3, 0}, kRed},
                 {{3, 19}, kRed},
                 {{20, 10}, kGreen},
                 {{36, 0}, kBlue},
                 {{36, 19}, kBlue}},
                false}),
    [](const auto& info) { return std::string(info.param.fit); });

// Bars take the background's colour exactly, also when the page has to share its few
// palette entries with a photo's many colours.
TEST_F(CliMakePicture, LetterboxBarsTakeTheBackgroundColourExactly) {
    const std::string noisy = Picture("noisy.png", 64, 32, [](int x, int y) {
        return Rgb{(x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * y * 7) % 256};
    });
    for (const char* background : {"#336699", "black"}) {
        const Rgb want = std::string(background) == "black" ? Rgb{0, 0, 0} : Rgb{0x33, 0x66, 0x99};
        // Error diffused from the picture's edge must not reach into the bars either.
        const test::CliResult result =
            Make({"--size", "64x64", "--colors", "8", "--dither", "1", "--background", background},
                 {noisy});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Page page = Pages(out).at(0);
        // The picture stands in rows 16 to 47.
        for (const int y : {0, 15, 48, 63})
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(page.At(x, y), want) << background << " at " << x << "," << y;
    }
}

// ---- Cropping ----

// Four quarters of 60x40: red, green above; blue, white below.
Rgb Quarters(int x, int y) {
    if (y < 20) return x < 30 ? kRed : kGreen;
    return x < 30 ? kBlue : kWhite;
}

TEST_F(CliMakePicture, CropCutsTheRectangleBeforeTheSizeRuleSeesThePicture) {
    const std::string quarters = Picture("quarters.png", 60, 40, Quarters);
    struct {
        const char* crop;
        int width, height;
        Rgb colour;
    } const cases[] = {
        {"30x20+0+0", 30, 20, kRed},     {"30x20", 30, 20, kRed},
        {"30x20+30+0", 30, 20, kGreen},  {"20x10+5+25", 20, 10, kBlue},
        {"30x20+30+20", 30, 20, kWhite}, {"1x1+59+39", 1, 1, kWhite},
    };
    for (const auto& c : cases) {
        const test::CliResult result =
            Make({"--exact", "--size", "first:1", "--crop", c.crop}, {quarters});
        ASSERT_EQ(result.exitCode, 0) << c.crop << ": " << result.err;
        const Page page = Pages(out).at(0);
        EXPECT_EQ(page.width, c.width) << c.crop;
        EXPECT_EQ(page.height, c.height) << c.crop;
        EXPECT_EQ(page.Colours(), std::set<Rgb>{c.colour}) << c.crop;
    }
}

// The cut comes first, the fit after: the size rule takes the largest cut, and a smaller
// cut is scaled up into it.
TEST_F(CliMakePicture, CropThenFitScalesTheCutIntoTheFrame) {
    const std::string quarters = Picture("quarters.png", 60, 40, Quarters);
    const test::CliResult result =
        Make({"--exact", "--size", "120x80", "--crop", "30x20+30+0", "--fit", "fill"}, {quarters});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Page page = Pages(out).at(0);
    EXPECT_EQ(page.width, 120);
    EXPECT_EQ(page.height, 80);
    EXPECT_EQ(page.Colours(), std::set<Rgb>{kGreen});
}

// A rectangle that does not lie within a picture names the picture and leaves it out; the
// others still make the GIF.
TEST_F(CliMakePicture, CropOutsideAPictureNamesItAndLeavesItOut) {
    const std::string large = Picture("large.png", 60, 40, Quarters);
    const std::string small = Picture("small.png", 40, 40, Quarters);
    const test::CliResult result = Make({"--crop", "20x20+30+0"}, {large, small});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, test::Said("make", small + ": the rectangle 20x20+30+0 to cut reaches "
                                                     "past its 40x40 pixels."));
    EXPECT_EQ(Pages(out).size(), 1u);

    const std::string alone = (folder / "alone.gif").string();
    const test::CliResult none = Make({"--crop", "20x20+30+0"}, {small}, alone);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find(small + ": the rectangle 20x20+30+0 to cut reaches past"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(fs::exists(alone));
}

// ---- Colours ----

// A photo-like page: colours everywhere, none repeated much.
Rgb Rainbow(int x, int y) {
    return {x * 4 % 256, y * 8 % 256, (x + y) * 3 % 256};
}

// At most N entries in every colour table, so at most N colours on every page, also on a
// page cleared away for the clear pixels of the next, which needs a transparent entry.
TEST_F(CliMakePicture, ColoursBoundEveryPagesTable) {
    const std::string full = Picture("full.png", 64, 32, Rainbow);
    const std::string holed = Picture("holed.png", 64, 32, Rainbow, [](int x, int y) {
        return x > 20 && x < 40 && y > 8 && y < 24 ? 0 : 255;
    });
    for (const int colours : {2, 4, 16}) {
        const test::CliResult result = Make(
            {"--colors", std::to_string(colours), "--size", "first:1", "--dither", "diffusion"},
            {full, holed, full});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const test::gif::GifLayout layout = test::gif::WalkGif(test::ReadFile(out));
        EXPECT_LE(layout.globalTableEntries, colours);
        for (const test::gif::Block& block : layout.blocks) {
            if (block.kind == test::gif::Block::kImage) {
                EXPECT_LE(block.localTableEntries, colours);
            }
        }
        // Later pages may keep colours of the pages before where those still show.
        EXPECT_LE(Pages(out).front().Colours().size(), std::size_t(colours)) << colours;
    }
}

// Diffusion keeps the average of a gradient where nearest colours alone give steps. Below
// a grey ramp, a large black half and white half make the two colours black and white; in
// the ramp the share of each then follows the ramp.
TEST_F(CliMakePicture, DiffusionKeepsTheRampsAverage) {
    const std::string ramp = Picture("ramp.png", 256, 160, [](int x, int y) {
        const int grey = y < 16 ? x : x < 128 ? 0 : 255;
        return Rgb{grey, grey, grey};
    });
    const auto blockError = [&](const char* dither) {
        const test::CliResult result =
            Make({"--colors", "2", "--size", "first:1", "--dither", dither}, {ramp});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const Page page = Pages(out).at(0);
        // The mean of each 16-pixel block of the ramp's rows against the ramp's mean there.
        double error = 0;
        for (int bx = 0; bx < 256; bx += 16) {
            double sum = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = bx; x < bx + 16; ++x) sum += page.At(x, y)[0];
            error += std::abs(sum / 256 - (bx + 7.5));
        }
        return error / 16;
    };
    const double nearest = blockError("none");
    const double diffused = blockError("diffusion");
    EXPECT_GT(nearest, 25);
    EXPECT_LT(diffused * 2, nearest);
    EXPECT_LT(blockError("ordered") * 2, nearest);
    EXPECT_EQ(blockError("diffusion=0.5"), blockError("0.5"));
}

// An ordered dither is fixed by each pixel's place and colour: beside a square that moves,
// the still gradient keeps its pattern (but where a page's own palette moves a colour), and
// the later pages cost fewer bytes than diffusion's, whose errors the square's change carries
// along each row.
TEST_F(CliMakePicture, OrderedDitherStaysStillFromPageToPage) {
    std::vector<std::string> pictures;
    for (int p = 0; p < 3; ++p) {
        pictures.push_back(
            Picture("moving" + std::to_string(p) + ".png", 128, 64, [p](int x, int y) {
                if (x >= 8 + 16 * p && x < 16 + 16 * p && y >= 8 && y < 16) return kRed;
                return Rgb{x * 2, y * 4, 128};
            }));
    }
    const auto made = [&](const char* dither) {
        const test::CliResult result =
            Make({"--exact", "--colors", "16", "--size", "first:1", "--dither", dither}, pictures);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return std::make_pair(Pages(out), test::ReadFile(out).size());
    };
    // The rows below the square, which no page changes.
    const auto stillDiffers = [](const std::vector<Page>& pages) {
        int differing = 0;
        for (std::size_t p = 1; p < pages.size(); ++p)
            for (int y = 24; y < 64; ++y)
                for (int x = 0; x < 128; ++x) differing += pages[p].At(x, y) != pages[0].At(x, y);
        return differing;
    };
    const auto [ordered, orderedBytes] = made("ordered");
    const auto [diffused, diffusedBytes] = made("diffusion");
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_LT(stillDiffers(ordered), 2 * 40 * 128 / 100);
    EXPECT_LT(orderedBytes, diffusedBytes);
    // It does dither: more than the palette's 16 flat bands along a row.
    int changes = 0;
    for (int x = 1; x < 128; ++x) changes += ordered[0].At(x, 40) != ordered[0].At(x - 1, 40);
    EXPECT_GT(changes, 32);
}

// The lossy level trades bytes: 0 codes exactly, as --exact does, and more gives fewer.
TEST_F(CliMakePicture, LossyLevelTradesBytes) {
    const std::string noisy = Picture("noisy.png", 160, 120, [](int x, int y) {
        const int n = (x * 7919 + y * 104729) % 61;
        return Rgb{(x + n) % 256, (y * 2 + n) % 256, (x + y + n) % 256};
    });
    const auto bytes = [&](const std::vector<std::string>& options) {
        const test::CliResult result = Make(options, {noisy});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return test::ReadFile(out);
    };
    const std::string exact = bytes({"--exact"});
    EXPECT_EQ(bytes({"--lossy", "0"}), exact);
    const std::size_t mild = bytes({}).size();
    EXPECT_EQ(bytes({"--lossy", "90"}).size(), mild) << "90 is the default";
    const std::size_t strong = bytes({"--lossy", "2000"}).size();
    EXPECT_LT(mild, exact.size());
    EXPECT_LT(strong, mild);
}

}  // namespace
