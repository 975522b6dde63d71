// gifloom-cli make editing GIFs one already has: pages chosen, reordered and re-timed, the
// loop count, the size GIFs keep, and the edits refused before any work.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/reference_decoders.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

constexpr int kWidth = 48, kHeight = 32;

// Page p of a fixture: a grid of 16 x 16 colours, the blue of each page its own; where
// clear holds, nothing.
vips::VImage FixturePage(int p, bool clear) {
    const vips::VImage xy = vips::VImage::xyz(kWidth, kHeight);
    const vips::VImage red = (xy[0] % 16) * 16 + 8;
    const vips::VImage green = (xy[1] % 16) * 16 + 4;
    const vips::VImage blue = vips::VImage::black(kWidth, kHeight) + (40 * p + 10);
    vips::VImage alpha = vips::VImage::black(kWidth, kHeight) + 255;
    // A hole that moves from page to page, so that no two pages are alike.
    if (clear)
        alpha = ((xy[0] >= 4 + 8 * p) & (xy[0] < 14 + 8 * p) & (xy[1] >= 6)).ifthenelse(0, alpha);
    return red.bandjoin({green, blue, alpha}).cast(VIPS_FORMAT_UCHAR);
}

// A GIF written by libvips, an encoder not ours, which leaves the pixels a page repeats
// from the one before transparent: its pages are composed, not whole.
void WriteFixture(const fs::path& path, int pages, bool clear, const std::vector<int>& delaysMs,
                  int loop) {
    std::vector<vips::VImage> all;
    for (int p = 0; p < pages; ++p) all.push_back(FixturePage(p, clear));
    vips::VImage joined =
        vips::VImage::arrayjoin(all, vips::VImage::option()->set("across", 1))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    joined.set("page-height", kHeight);
    joined.set("delay", delaysMs);
    joined.set("loop", loop);
    joined.write_to_file(path.c_str());
}

// The loop count of the GIF's NETSCAPE2.0 block; -1 without one.
int LoopCountOf(const fs::path& path) {
    for (const auto& block : test::gif::WalkGif(test::ReadFile(path)).blocks) {
        if (block.kind == test::gif::Block::kApplication && block.identifier == "NETSCAPE2.0" &&
            block.data.size() == 3)
            return std::uint8_t(block.data[1]) | std::uint8_t(block.data[2]) << 8;
    }
    return -1;
}

// Each page's delay, hundredths, as the graphic control extensions hold them.
std::vector<int> DelaysOf(const fs::path& path) {
    std::vector<int> delays;
    for (const auto& block : test::gif::WalkGif(test::ReadFile(path)).blocks) {
        if (block.kind == test::gif::Block::kGraphicControl && block.data.size() == 4)
            delays.push_back(std::uint8_t(block.data[1]) | std::uint8_t(block.data[2]) << 8);
    }
    return delays;
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The colours a page shows; a clear pixel is none.
std::size_t ColoursOf(const std::vector<test::Pixel>& page) {
    std::set<test::Pixel> colours;
    for (const test::Pixel& pixel : page)
        if (pixel[3] != 0) colours.insert(pixel);
    return colours.size();
}

// got shows what want shows, pixel for pixel: a clear pixel by its alpha alone, since
// decoders give clear pixels colours of their own.
void ExpectSamePage(const std::vector<test::Pixel>& want, const std::vector<test::Pixel>& got,
                    const std::string& which) {
    ASSERT_EQ(got.size(), want.size()) << which;
    int wrong = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const bool same = want[i][3] == 0 ? got[i][3] == 0 : got[i] == want[i];
        if (!same && wrong++ == 0)
            ADD_FAILURE() << which << " at " << i % kWidth << "," << i / kWidth << ": " << got[i][0]
                          << " " << got[i][1] << " " << got[i][2] << " " << got[i][3] << ", not "
                          << want[i][0] << " " << want[i][1] << " " << want[i][2] << " "
                          << want[i][3];
    }
    EXPECT_EQ(wrong, 0) << which;
}

// Page j of made, in each reference decoder, is page pages[j] of source, whose composed
// frame shows at most 256 colours.
void ExpectSamePixels(const std::string& source, const std::string& made,
                      const std::vector<int>& pages) {
    for (const test::Decoder& decoder : test::kDecoders) {
        const auto given = test::Decode(decoder, source, kWidth, kHeight);
        const auto edited = test::Decode(decoder, made, kWidth, kHeight);
        ASSERT_EQ(edited.size(), pages.size()) << decoder.name;
        for (std::size_t j = 0; j < pages.size(); ++j) {
            const std::vector<test::Pixel>& want = given.at(std::size_t(pages[j]));
            ASSERT_LE(ColoursOf(want), 256u) << decoder.name << " page " << pages[j];
            ExpectSamePage(want, edited[j],
                           std::string(decoder.name) + " page " + std::to_string(j) + " (given " +
                               std::to_string(pages[j]) + ")");
        }
    }
}

// Two GIFs of 48x32: "full", five opaque pages of 256 colours each, 0.1 to 0.5 s, playing
// twice more; "holed", four pages with clear holes, 0.7 to 1 s, repeating for ever.
class CliMakeEdit : public testing::Test {
protected:
    void SetUp() override {
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        ASSERT_TRUE(started);
        WriteFixture(full, 5, false, {100, 200, 300, 400, 500}, 2);
        WriteFixture(holed, 4, true, {700, 800, 900, 1000}, 0);
        // The GIF's own count shows only where it is neither for ever nor none.
        ASSERT_GT(LoopCountOf(full), 0);
    }

    test::CliResult Make(const std::vector<std::string>& options,
                         const std::vector<std::string>& pictures) const {
        return test::RunMake(out, options, pictures);
    }

    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    const std::string full = (folder / "full.gif").string();
    const std::string holed = (folder / "holed.gif").string();
};

struct EditCase {
    const char* name;
    std::vector<std::string> options;
    bool holed;              // the edit is of "holed", not "full"
    std::vector<int> pages;  // of the GIF edited, in the order made
    std::vector<int> delaysCs;
    int loop;  // -1: no loop block; kOwnLoop: the GIF's own count
};

constexpr int kOwnLoop = -2;

class CliMakeEdits : public CliMakeEdit, public testing::WithParamInterface<EditCase> {};

// Made with the default, slightly lossy coding: pages that are only chosen, reordered or
// re-timed keep every pixel, at the GIF's own size.
TEST_P(CliMakeEdits, KeepsThePagesChosenPixelForPixel) {
    const EditCase& c = GetParam();
    const std::string& source = c.holed ? holed : full;
    const test::CliResult result = Make(c.options, {source});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const imaging::FileInfo info = imaging::QueryFile(out);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(DelaysOf(out), c.delaysCs);
    EXPECT_EQ(LoopCountOf(out), c.loop == kOwnLoop ? LoopCountOf(source) : c.loop);
    ExpectSamePixels(source, out, c.pages);
}

// Edits of "full", and of "holed".
EditCase Full(const char* name, std::vector<std::string> options, std::vector<int> pages,
              std::vector<int> delaysCs, int loop = kOwnLoop) {
    return {name, std::move(options), false, std::move(pages), std::move(delaysCs), loop};
}
EditCase Holed(const char* name, std::vector<std::string> options, std::vector<int> pages,
               std::vector<int> delaysCs, int loop = 0) {
    return {name, std::move(options), true, std::move(pages), std::move(delaysCs), loop};
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CliMakeEdits,
    testing::Values(
        Full("AllPagesAlone", {"--all-pages"}, {0, 1, 2, 3, 4}, {10, 20, 30, 40, 50}),
        Full("SomePages", {"--pages", "0-1,4"}, {0, 1, 4}, {10, 20, 50}),
        Full("FromTheEndBackwards", {"--pages=-1-0"}, {4, 3, 2, 1, 0}, {50, 40, 30, 20, 10}),
        Holed("Reverse", {"--reverse"}, {3, 2, 1, 0}, {100, 90, 80, 70}),
        Full("OpenEndReversed", {"--pages", "3-", "--reverse"}, {4, 3}, {50, 40}),
        Holed("ThereAndBack", {"--pages", "0-2", "--pages", "1-0"}, {0, 1, 2, 1, 0},
              {70, 80, 90, 80, 70}),
        Holed("HolesReordered", {"--pages", "1,3,0"}, {1, 3, 0}, {80, 100, 70}),
        Full("OneDelayForAll", {"--delay", "0.05"}, {0, 1, 2, 3, 4}, {5, 5, 5, 5, 5}),
        Full("DelaysForSome", {"--delay", "1-2=1.5", "--delay=-1=0"}, {0, 1, 2, 3, 4},
             {10, 150, 150, 40, 0}),
        Holed("ADelayFollowsItsPage", {"--pages", "2,0", "--delay", "0=2"}, {2, 0}, {90, 200}),
        Full("LoopForEver", {"--loop", "0"}, {0, 1, 2, 3, 4}, {10, 20, 30, 40, 50}, 0),
        Holed("LoopCount", {"--loop", "7", "--pages", "2"}, {2}, {90}, 7),
        Full("OncePlaysOnce", {"--once", "--reverse"}, {4, 3, 2, 1, 0}, {50, 40, 30, 20, 10}, -1),
        // --speed divides the times the pages start at, so that no rounding is lost: 0, 3.3,
        // 10, 20, 33.3 and 50 hundredths start the pages at 0, 3, 10, 20, 33, 50.
        Full("TwiceAsFast", {"--speed", "2"}, {0, 1, 2, 3, 4}, {5, 10, 15, 20, 25}),
        Full("ThreeTimesAsFast", {"--speed=3"}, {0, 1, 2, 3, 4}, {3, 7, 10, 13, 17}),
        Holed("HalfAsFast", {"--speed", "0.5"}, {0, 1, 2, 3}, {140, 160, 180, 200}),
        Full("AfterTheDelays", {"--delay", "2=1", "--speed", "4", "--pages", "1-2"}, {1, 2},
             {5, 25}),
        // Pages that round to no time are never seen, and so are left out, the first aside;
        // a page longer than a GIF delay holds is split.
        Full("PagesOfNoTimeLeftOut", {"--delay", "0.01", "--speed", "3"}, {0, 1, 4}, {0, 1, 1}),
        // --start and --duration cut a GIF, taken whole, by its own delays as they cut a
        // clip: "full" shows its pages from 0, 0.1, 0.3, 0.6 and 1 s to 1.5 s.
        Full("StartInAPage", {"--start", "0.2"}, {1, 2, 3, 4}, {10, 30, 40, 50}),
        Full("StartAndDuration", {"--start=0.2", "--duration", "0.5"}, {1, 2, 3}, {10, 30, 10}),
        Full("DurationAlone", {"--duration", "0.05"}, {0}, {5}),
        Full("StartOnAPage", {"--start", "0.6"}, {3, 4}, {40, 50}),
        Full("PartThenChosen", {"--start", "0.35", "--pages", "-1,0"}, {4, 2}, {50, 25}),
        Holed("PartThenFaster", {"--start", "0.7", "--speed", "2"}, {1, 2, 3}, {40, 45, 50}),
        Holed("ALongPageSplit", {"--pages", "0", "--delay", "600", "--speed", "0.5"}, {0, 0},
              {65535, 54465})),
    [](const auto& info) { return std::string(info.param.name); });

// Pages are counted over every picture in one row, and GIFs taken whole keep the first
// one's size; a still picture among them brings the usual rule back.
TEST_F(CliMakeEdit, ChoosesAcrossGifsAtTheFirstOnesSize) {
    const test::CliResult merged = Make({"--pages", "5,0", "--exact"}, {full, holed});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(DelaysOf(out), (std::vector<int>{70, 10}));
    // The first GIF's loop count.
    EXPECT_EQ(LoopCountOf(out), LoopCountOf(full));
    for (const test::Decoder& decoder : test::kDecoders) {
        const auto made = test::Decode(decoder, out, kWidth, kHeight);
        ASSERT_EQ(made.size(), 2u) << decoder.name;
        ExpectSamePage(test::Decode(decoder, holed, kWidth, kHeight).at(0), made[0], decoder.name);
        ExpectSamePage(test::Decode(decoder, full, kWidth, kHeight).at(0), made[1], decoder.name);
    }

    fs::remove(out);
    const std::string big = (folder / "big.gif").string();
    ASSERT_EQ(RunCli({"make", "-o", big, "--size", "96x64", full}).exitCode, 0);
    const std::string still = (folder / "still.png").string();
    FixturePage(0, false).write_to_file(still.c_str());
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> pictures;
        int width, height;
    } cases[] = {
        {{"--all-pages"}, {big, big}, 96, 64},
        {{"--reverse"}, {big, full}, 96, 64},
        {{"--all-pages"}, {big, still}, 48, 32},
        {{"--all-pages", "--size", "first:0.25"}, {big}, 24, 16},
    };
    for (const auto& c : cases) {
        const test::CliResult result = Make(c.options, c.pictures);
        ASSERT_EQ(result.exitCode, 0) << c.options[0] << ": " << result.err;
        const imaging::FileInfo info = imaging::QueryFile(out);
        EXPECT_EQ(info.width, c.width) << c.options[0] << " " << c.pictures.back();
        EXPECT_EQ(info.height, c.height) << c.options[0] << " " << c.pictures.back();
        fs::remove(out);
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // "OUT" and "FULL" stand for the files
    int exitCode;
    std::string says;  // after "gifloom-cli: make: "; "OUT" stands for the output
};

class CliMakeEditRefused : public CliMakeEdit, public testing::WithParamInterface<RefusedCase> {};

// Every wrong edit is named in one line before any picture is decoded, and nothing is
// written.
TEST_P(CliMakeEditRefused, SaysWhyAndWritesNothing) {
    std::vector<std::string> args = {"make", "-o", out};
    for (std::string arg : GetParam().args) args.push_back(arg == "FULL" ? full : arg);
    const std::set<std::string> before = NamesIn(folder.path());
    const test::CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    std::string says = GetParam().says;
    if (const std::size_t at = says.find("OUT"); at != std::string::npos) says.replace(at, 3, out);
    EXPECT_NE(result.err.find("make: " + says + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(NamesIn(folder.path()), before);
}

constexpr char kPagesText[] =
    "--pages takes page indexes and ranges from 0, such as 0-4,7,9- (-1 is the last page; "
    "5-2 runs backwards), not ";
constexpr char kDelayText[] =
    "--delay takes SECONDS for every page or PAGES=SECONDS (such as 0.05, 2=1.5 or "
    "0-3,7=0.2), seconds from 0 to 655.35 in hundredths, not ";
constexpr char kSpeedText[] =
    "--speed takes a factor from 0.01 to 100 (2 plays twice as fast, 0.5 half as fast), not ";
constexpr char kLoopText[] =
    "--loop takes how many more times the animation plays, 0 to 65535 (0: for ever), not ";
constexpr char kFivePages[] =
    " is not there: the pictures give 5 pages (0 to 4, or -5 to -1 from the end); OUT not "
    "written";

std::string Says(const char* text, const char* value) {
    return text + std::string("'") + value + "'";
}

std::string Beyond(const char* page) {
    return "page " + std::string(page) + kFivePages;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CliMakeEditRefused,
    testing::Values(
        RefusedCase{"PagesEmpty", {"--pages", "", "FULL"}, 2, Says(kPagesText, "")},
        RefusedCase{"PagesEmptyPart", {"--pages", "1,,2", "FULL"}, 2, Says(kPagesText, "1,,2")},
        RefusedCase{"PagesThreeEnds", {"--pages", "1-2-3", "FULL"}, 2, Says(kPagesText, "1-2-3")},
        RefusedCase{"PagesSigned", {"--pages", "+1", "FULL"}, 2, Says(kPagesText, "+1")},
        RefusedCase{"PagesWords", {"--pages", "first", "FULL"}, 2, Says(kPagesText, "first")},
        RefusedCase{"PagesBlank", {"--pages", "0, 1", "FULL"}, 2, Says(kPagesText, "0, 1")},
        RefusedCase{"DelayNoSeconds", {"--delay", "2=", "FULL"}, 2, Says(kDelayText, "2=")},
        RefusedCase{"DelayNoPages", {"--delay", "=1", "FULL"}, 2, Says(kDelayText, "=1")},
        RefusedCase{"DelayThousandths", {"--delay", "0.005", "FULL"}, 2, Says(kDelayText, "0.005")},
        RefusedCase{
            "DelayTooLong", {"--delay", "1=655.36", "FULL"}, 2, Says(kDelayText, "1=655.36")},
        RefusedCase{"SpeedZero", {"--speed", "0", "FULL"}, 2, Says(kSpeedText, "0")},
        RefusedCase{"SpeedPastAHundred", {"--speed", "101", "FULL"}, 2, Says(kSpeedText, "101")},
        RefusedCase{"SpeedWord", {"--speed", "fast", "FULL"}, 2, Says(kSpeedText, "fast")},
        RefusedCase{"SpeedNan", {"--speed", "nan", "FULL"}, 2, Says(kSpeedText, "nan")},
        RefusedCase{"LoopNegative", {"--loop", "-1", "FULL"}, 2, Says(kLoopText, "-1")},
        RefusedCase{"LoopTooMany", {"--loop", "65536", "FULL"}, 2, Says(kLoopText, "65536")},
        RefusedCase{"OnceThenLoop",
                    {"--once", "--loop", "2", "FULL"},
                    2,
                    "--loop and --once both set the loop; give one of them"},
        RefusedCase{"LoopThenOnce",
                    {"--loop", "2", "--once", "FULL"},
                    2,
                    "--loop and --once both set the loop; give one of them"},
        RefusedCase{"PageBeyondTheLast", {"--pages", "0-2,5", "FULL"}, 1, Beyond("5")},
        RefusedCase{"PageBeforeTheFirst", {"--pages", "-6-", "FULL"}, 1, Beyond("-6")},
        RefusedCase{"DelayBeyondTheLast", {"--delay", "9=1", "FULL"}, 1, Beyond("9")},
        RefusedCase{"APictureUnread",
                    {"--pages", "0", "missing.gif", "FULL"},
                    1,
                    "pages are chosen by their index among every picture's pages, and not "
                    "every picture could be read; OUT not written"}),
    [](const auto& info) { return std::string(info.param.name); });

// A part past a GIF's end names the GIF and its length; the others still give their pages.
TEST_F(CliMakeEdit, APartPastAGifsEndLeavesItOut) {
    const test::CliResult result = Make({"--start", "1.5"}, {full, holed});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(full), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the part taken by --start and --duration holds no page of this "
                              "GIF, which plays 1.50 s"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(DelaysOf(out), (std::vector<int>{90, 100}));
}

// Pages chosen past what an animation may have are refused before any is decoded.
TEST_F(CliMakeEdit, RefusesMorePagesChosenThanAGifHolds) {
    test::gif::GifSpec spec;
    spec.frames = 40000;
    const std::string gif = folder.Write("long.gif", test::gif::BuildGif(spec)).string();
    const test::CliResult result = Make({"--pages", "0-,-1-0"}, {gif});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "gifloom-cli: make: the pages chosen are more than 65535, more than a GIF can be "
              "read back with; " +
                  out + " not written\n");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
