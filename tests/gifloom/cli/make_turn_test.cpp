// gifloom-cli make --rotate and --flip: every still picture, GIF page and clip page turned
// before the size rule, which sees the cut and turned sides.
#include <gtest/gtest.h>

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

// The fixture's quarters, a letter each: red, green, blue and white from the top left, row
// by row. A turned page is told by the letters of its quarters in the same order.
constexpr int kWidth = 64, kHeight = 32;

vips::VImage Quarters() {
    const vips::VImage xy = vips::VImage::xyz(kWidth, kHeight);
    const vips::VImage right = xy[0] >= kWidth / 2, low = xy[1] >= kHeight / 2;
    const std::vector<double> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255},
        white{255, 255, 255};
    const vips::VImage top = right.ifthenelse(green, red);
    const vips::VImage bottom = right.ifthenelse(white, blue);
    return low.ifthenelse(bottom, top)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

char Letter(const std::vector<double>& p) {
    const bool r = p[0] > 160, g = p[1] > 160, b = p[2] > 160;
    if (r && g && b) return 'w';
    return r && !g && !b ? 'r' : g && !r && !b ? 'g' : b && !r && !g ? 'b' : '?';
}

struct Made {
    int width = 0, height = 0;
    std::vector<std::string> quarters;  // of each page
};

Made ReadMade(const std::string& gif) {
    const vips::VImage all =
        vips::VImage::new_from_file(gif.c_str(), vips::VImage::option()->set("n", -1));
    const int pageHeight =
        all.get_typeof("page-height") != 0 ? all.get_int("page-height") : all.height();
    Made made{all.width(), pageHeight, {}};
    for (int top = 0; top + pageHeight <= all.height(); top += pageHeight) {
        std::string letters;
        for (const int y : {pageHeight / 4, pageHeight * 3 / 4})
            for (const int x : {all.width() / 4, all.width() * 3 / 4})
                letters += Letter(all.getpoint(x, top + y));
        made.quarters.push_back(letters);
    }
    return made;
}

class CliMakeTurn : public testing::Test {
protected:
    void SetUp() override {
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        ASSERT_TRUE(started);
        Quarters().write_to_file(picture.c_str());
        // Two pages of the same picture, as a GIF that another encoder wrote.
        vips::VImage pages = vips::VImage::arrayjoin({Quarters(), Quarters()},
                                                     vips::VImage::option()->set("across", 1));
        pages.set("page-height", kHeight);
        pages.write_to_file(gif.c_str());
    }

    // Runs ffmpeg with args (OUT stands for the clip); the clip's path.
    std::string Clip(const std::string& name, const std::string& args) const {
        const std::string path = (folder / name).string();
        std::string command = "ffmpeg -v error -nostdin -y " + args;
        command.replace(command.find("OUT"), 3, "'" + path + "'");
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    // The picture as three frames of a clip; turn, when given, lays them on their side
    // first (an ffmpeg filter) and rotate is the display rotation that stands them up.
    std::string QuartersClip(const std::string& name, const std::string& turn = "",
                             const std::string& rotate = "") const {
        const std::string coding = " -c:v libx264 -qp 0 -pix_fmt yuv444p OUT";
        const std::string upright = Clip(
            "upright-" + name, "-loop 1 -framerate 10 -i '" + picture + "' -frames:v 3" + coding);
        if (turn.empty()) return upright;
        const std::string side = Clip("side-" + name, "-i '" + upright + "' -vf " + turn + coding);
        return Clip(name, "-i '" + side + "' -c copy -metadata:s:v:0 rotate=" + rotate + " OUT");
    }

    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    const std::string picture = (folder / "quarters.png").string();
    const std::string gif = (folder / "quarters.gif").string();
};

struct TurnCase {
    const char* name;
    std::vector<std::string> options;
    const char* quarters;  // of the page made, as the fixture's "rgbw" reads
    bool swapped;          // the width and height change places
};

class CliMakeTurns : public CliMakeTurn, public testing::WithParamInterface<TurnCase> {};

// A still picture, each page of a GIF, a clip's page (scaled and turned as it is decoded),
// one cut first (its pixels through the picture pipeline) and a clip that its own rotation
// stands upright all turn alike, and are sized by their turned sides.
TEST_P(CliMakeTurns, TurnsEveryKindOfPageAlike) {
    const TurnCase& c = GetParam();
    const struct {
        const char* kind;
        std::string file;
        std::vector<std::string> options;
    } kinds[] = {
        {"picture", picture, {}},
        {"GIF", gif, {"--all-pages"}},
        {"clip", QuartersClip("plain.mp4"), {}},
        {"clip cut", QuartersClip("plain.mp4"), {"--crop", "64x32"}},
        {"turned clip", QuartersClip("turned.mp4", "transpose=1", "90"), {}},
    };
    for (const auto& kind : kinds) {
        std::vector<std::string> args = {"make", "--force", "-o", out, "--size", "first:1"};
        args.insert(args.end(), kind.options.begin(), kind.options.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(kind.file);
        const test::CliResult result = RunCli(args);
        ASSERT_EQ(result.exitCode, 0) << kind.kind << ": " << result.err;
        const Made made = ReadMade(out);
        EXPECT_EQ(made.width, c.swapped ? kHeight : kWidth) << kind.kind;
        EXPECT_EQ(made.height, c.swapped ? kWidth : kHeight) << kind.kind;
        // The pages of a GIF or clip are alike: one page, shown for them all.
        EXPECT_EQ(made.quarters, std::vector<std::string>{c.quarters}) << kind.kind;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, CliMakeTurns,
    testing::Values(
        TurnCase{"None", {}, "rgbw", false},
        TurnCase{"QuarterClockwise", {"--rotate", "90"}, "brwg", true},
        TurnCase{"Half", {"--rotate=180"}, "wbgr", false},
        TurnCase{"QuarterBack", {"--rotate", "270"}, "gwrb", true},
        TurnCase{"Horizontal", {"--flip", "horizontal"}, "grwb", false},
        TurnCase{"Vertical", {"--flip", "vertical"}, "bwrg", false},
        // In the order given: a quarter turn then a mirror is the transpose; the
        // mirror first is the other diagonal's.
        TurnCase{"TurnThenFlip", {"--rotate", "90", "--flip", "horizontal"}, "rbgw", true},
        TurnCase{"FlipThenTurn", {"--flip", "horizontal", "--rotate", "90"}, "wgbr", true},
        TurnCase{"TwoTurns", {"--rotate", "90", "--rotate", "90"}, "wbgr", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The kept side follows the cut and turned picture: the top half, 64x16, turned a quarter
// is 16x64, so --height 128 gives it a width of 32.
TEST_F(CliMakeTurn, OneSideFollowsTheCutAndTurnedPicture) {
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"--crop", "64x16", "--rotate", "90", "--height", "128"},
             {"--rotate", "90", "--crop", "64x16", "--size", "x128"}}) {
        std::vector<std::string> args = {"make", "--force", "-o", out, picture};
        args.insert(args.end(), options.begin(), options.end());
        const test::CliResult result = RunCli(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Made made = ReadMade(out);
        EXPECT_EQ(made.width, 32);
        EXPECT_EQ(made.height, 128);
        // Red above green, the top half's left and right turned.
        EXPECT_EQ(made.quarters, std::vector<std::string>{"rrgg"});
    }
}

TEST(CliMakeTurnUsage, RefusesOtherTurnsInOneLine) {
    test::TempFolder folder;
    const struct {
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {{"--rotate", "45"}, "--rotate takes 90, 180 or 270 (degrees clockwise), not '45'"},
        {{"--rotate", "-90"}, "--rotate takes 90, 180 or 270 (degrees clockwise), not '-90'"},
        {{"--rotate", "0"}, "--rotate takes 90, 180 or 270 (degrees clockwise), not '0'"},
        {{"--flip", "both"}, "--flip takes horizontal or vertical, not 'both'"},
        {{"--flip", "Horizontal"}, "--flip takes horizontal or vertical, not 'Horizontal'"},
        {{"--flip"}, "--flip needs a value"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"make", "-o", (folder / "out.gif").string(), "a.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2) << c.says;
        // The one line that says it, before the pointer to the help.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                  std::string("gifloom-cli: make: ") + c.says);
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

}  // namespace
