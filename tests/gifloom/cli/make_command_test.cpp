// gifloom-cli make: its options, the editor's size rule, interval and repeat in the written
// GIF, pictures that are skipped, and targets that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <utility>
#include <vips/vips8>

#include "gifloom/animation/manifest.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

// Replaces "OUT" by out in a command line.
std::vector<std::string> WithOut(std::vector<std::string> args, const std::string& out) {
    // The argument list is taken by value, so the parameter table keeps its "OUT" and the path
    // goes into a copy. An argument is replaced when the whole of it is "OUT"; a longer one that
    // merely contains it stays as it is.
    for (std::string& arg : args) {
        if (arg == "OUT") arg = out;
    }
    return args;
}

using test::UserTextOfQuery;

// Looks at the folder's direct entries, not into subfolders, and keeps their bare names. Tests
// take this set before and after a run: equal sets mean that no output and no half-written helper
// file was left behind, and sorting makes the order of the directory walk irrelevant.
std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// ---- The command line ----

struct UsageCase {
    // Becomes the end of the test's name through the lambda at the end of the table, so it has to
    // be unique within the suite and made of letters and digits.
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for a file in the test's folder
    const char* says;
};

class CliMakeUsage : public testing::TestWithParam<UsageCase> {};

// A mistake in the command line ends with exit code 2, which sets it apart from the 1 of a run
// that got past its options and then failed. The message goes to the error stream with the
// command's prefix at its very start (rfind with position 0 matches there or not at all) and
// points to --help.
TEST_P(CliMakeUsage, ExitsWithTwoSaysWhyAndWritesNothing) {
    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    const test::CliResult result = RunCli(WithOut(GetParam().args, out));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("gifloom-cli: make: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos);
    // The output path lies in this folder, so even an empty or temporary file created before the
    // options were checked would show here.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// The value is passed as an argument of its own, so an empty string or one that begins with a
// dash, such as "-20x30", still has to be taken as the option's value and refused for what it
// says.
UsageCase Size(const char* name, const char* value, const char* says) {
    return {name, {"make", "-o", "OUT", "--size", value, "a.png"}, says};
}
UsageCase Interval(const char* name, const char* value) {
    return {name, {"make", "-o", "OUT", "--interval", value, "a.png"}, "--interval takes seconds"};
}
UsageCase MaxBytes(const char* name, const char* value) {
    return {name, {"make", "-o", "OUT", "--max-bytes", value, "a.png"}, "--max-bytes takes a size"};
}

constexpr char kFactorRange[] = "FACTOR must be a number from 0.01 to 100";
constexpr char kCustomRange[] =
    "W and H must be whole numbers from 1 to 65535, and W times H at most 8192x8192";
constexpr char kCustomNumbers[] = "W and H must be whole numbers";
constexpr char kSizeForms[] = "--size takes first[:FACTOR], max, min, WxH, Wx or xH";
constexpr char kWidthRange[] = "--width takes whole pixels from 1 to 65535, not '";
constexpr char kHeightRange[] = "--height takes whole pixels from 1 to 65535, not '";

UsageCase Side(const char* name, const char* option, const char* value, const char* says) {
    return {name, {"make", "-o", "OUT", option, value, "a.png"}, says};
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliMakeUsage,
    testing::Values(
        UsageCase{"NoOutput", {"make", "a.png"}, "no output file given"},
        UsageCase{"OutputWithoutValue", {"make", "a.png", "-o"}, "-o needs a value"},
        UsageCase{"EmptyOutput", {"make", "-o", "", "a.png"}, "-o needs a file name"},
        UsageCase{"NoPicture", {"make", "-o", "OUT"}, "no PICTURE given"},
        UsageCase{"NoPictureAfterOptionEnd", {"make", "-o", "OUT", "--"}, "no PICTURE given"},
        UsageCase{"UnknownOption", {"make", "-o", "OUT", "--repeat", "a.png"}, "'--repeat'"},
        UsageCase{"OnceTakesNoValue",
                  {"make", "-o", "OUT", "--once=1", "a.png"},
                  "--once takes no value"},
        UsageCase{
            "SizeWithoutValue", {"make", "-o", "OUT", "a.png", "--size"}, "--size needs a value"},
        Size("FactorTooSmall", "first:0.009", kFactorRange),
        Size("FactorTooLarge", "first:100.01", kFactorRange),
        Size("FactorNegative", "first:-1", kFactorRange),
        Size("FactorNotANumber", "first:nan", kFactorRange),
        Size("FactorWithComma", "first:0,5", kFactorRange),
        Size("FactorMissing", "first:", kFactorRange), Size("WidthTooSmall", "0x100", kCustomRange),
        Size("WidthTooLarge", "65536x16", kCustomRange),
        Size("HeightTooSmall", "100x0", kCustomRange),
        Size("HeightTooLarge", "16x65536", kCustomRange),
        Size("MorePixelsThanTheWriterTakes", "8193x8192", kCustomRange),
        Size("BothSidesMissing", "x", "--size WxH: give W, H or both (such as 480x270, 480x"),
        Size("OneSideTooLarge", "65536x", kCustomRange), Size("OneSideZero", "x0", kCustomRange),
        Size("OneSideNegative", "480x-1", kCustomRange),
        Side("WidthOptionZero", "--width", "0", kWidthRange),
        Side("WidthOptionTooLarge", "--width", "65536", kWidthRange),
        Side("WidthWord", "--width", "wide", kWidthRange),
        Side("HeightDecimal", "--height", "20.5", kHeightRange),
        UsageCase{"SidesMorePixelsThanTheWriterTakes",
                  {"make", "-o", "OUT", "--width", "8193", "--height=8192", "a.png"},
                  "--width and --height: W times H must be at most 8192x8192"},
        Size("ThreeSides", "100x100x100", kCustomNumbers),
        Size("NegativeWidth", "-20x30", kCustomNumbers), Size("SizeWord", "largest", kSizeForms),
        Size("UpperCaseCross", "640X480", kSizeForms), Size("SizeEmpty", "", kSizeForms),
        Interval("PastTheLongestDelay", "655.36"), Interval("Thousandths", "0.025"),
        Interval("Negative", "-1"), Interval("IntervalWord", "abc"), Interval("IntervalEmpty", ""),
        Interval("NoDecimals", "1."), Interval("NoWholePart", ".5"),
        Interval("DecimalComma", "0,5"), Interval("Huge", "99999999999"),
        UsageCase{"FpsZero", {"make", "-o", "OUT", "--fps", "0", "a.png"}, "--fps takes"},
        UsageCase{
            "FpsPastAHundredth", {"make", "-o", "OUT", "--fps", "101", "a.png"}, "--fps takes"},
        UsageCase{"FpsNegative", {"make", "-o", "OUT", "--fps=-25", "a.png"}, "--fps takes"},
        UsageCase{"FpsWord", {"make", "-o", "OUT", "--fps", "fast", "a.png"}, "--fps takes"},
        UsageCase{"FpsAndInterval",
                  {"make", "-o", "OUT", "--fps", "25", "--interval", "1", "a.png"},
                  "--interval and --fps both set the delay"},
        UsageCase{"ManifestAndPictures",
                  {"make", "-o", "OUT", "--manifest", "m.json", "a.png"},
                  "give the pictures in --manifest or as PICTURE, not both"},
        UsageCase{"ManifestAndFps",
                  {"make", "-o", "OUT", "--manifest", "m.json", "--fps", "25"},
                  "--fps: the delays come from --manifest"},
        MaxBytes("Zero", "0"), MaxBytes("ZeroWithUnit", "0k"), MaxBytes("NegativeBytes", "-5"),
        MaxBytes("BytesWord", "big"), MaxBytes("BytesEmpty", ""), MaxBytes("UnitAlone", "M"),
        MaxBytes("FractionOfAByte", "1.5"), MaxBytes("FractionOfAByteUnit", "1.5B"),
        MaxBytes("UnknownUnit", "2T"), MaxBytes("BinaryWithoutPrefix", "2iB"),
        MaxBytes("TwoUnits", "2kM"), MaxBytes("Exponent", "1e6"), MaxBytes("PointAtTheEnd", "2.M"),
        MaxBytes("Blank", " 2M"), MaxBytes("Enormous", "99999999999M"),
        UsageCase{"MaxBytesWithoutValue",
                  {"make", "-o", "OUT", "a.png", "--max-bytes"},
                  "--max-bytes needs a value"},
        UsageCase{"OutputOfAnotherFormat",
                  {"make", "-o", "x.jpg", "a.png"},
                  "'x.jpg': make writes GIF files only"},
        UsageCase{"OutputWithoutEnding", {"make", "-o", "walk", "a.png"}, "writes GIF files only"},
        UsageCase{"OutputEndingInGifOnly",
                  {"make", "-o", "walk.gif.png", "a.png"},
                  "writes GIF files only"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every accepted form gets past the options: the next step, the check that the target can
// be written, is what stops it, before any picture is read.
TEST(CliMakeOptions, AcceptsEveryFormOfEachOption) {
    test::TempFolder folder;
    const std::string out = (folder / "no folder" / "out.gif").string();
    const std::vector<std::vector<std::string>> accepted = {
        {"--size", "first"},
        {"--size", "first:0.1"},
        {"--size", "first:10"},
        {"--size", "first:1e0"},
        {"--size=max"},
        {"--size", "min"},
        {"--size", "16x16"},
        {"--size", "1280x1024"},
        {"--interval", "0"},
        {"--interval", "0.5"},
        {"--interval", "1.7"},
        {"--interval", "2"},
        {"--interval=2.0"},
        {"--interval", "0.50"},
        {"--once"},
        {"--size", "first:0.01"},
        {"--size", "first:100"},
        {"--size", "1920x1080"},
        {"--size", "65535x16"},
        {"--size", "8192x8192"},
        {"--interval", "0.04"},
        {"--interval", "655.35"},
        {"--interval", "0.250"},
        {"--fps", "25"},
        {"--fps=100"},
        {"--fps", "0.01"},
        {"--fps", "12.5"},
        {"--fps", "25", "--fps", "30"},
        {"--once", "--once"},
        {"--", "-dash.png"},
        {"--size", "max", "--size", "min"},
        {"--max-bytes", "1"},
        {"--max-bytes", "500k"},
        {"--max-bytes=1.5M"},
        {"--max-bytes", "2MB"},
        {"--max-bytes", "2m"},
        {"--max-bytes", "2MiB"},
        {"--max-bytes", "1.5gb"},
        {"--size", "1x1"},
        {"--size", "65535x1"},
    };
    for (const auto& options : accepted) {
        std::vector<std::string> args = {"make", "missing.png", "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 1) << options[0] << " " << result.err;
        EXPECT_EQ(result.err, test::Said("make", out + ": No such file or directory"))
            << options[0];
    }
}

// ---- Making GIFs ----

// The GIF as its bytes state it.
struct MadeGif {
    int pages = 0;
    int width = 0;
    int height = 0;
    // In hundredths of a second and in file order, taken from the bytes and not from a decoder's
    // milliseconds.
    std::vector<int> delaysCs;  // of each graphic control extension
    bool loopBlock = false;     // NETSCAPE2.0 anywhere in the bytes
    std::string colours;        // the middle of each page: r, g, b, or ? for anything else
};

// The colour in the middle of each page, from libvips's own decoding.
std::string PageColours(const fs::path& path) {
    const vips::VImage all =
        vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("n", -1));
    // A GIF of one page has no page height.
    const int pageHeight =
        all.get_typeof("page-height") ? all.get_int("page-height") : all.height();
    std::string colours;
    for (int top = 0; top + pageHeight <= all.height(); top += pageHeight) {
        const std::vector<double> p = all.getpoint(all.width() / 2, top + pageHeight / 2);
        const bool r = p[0] > 200, g = p[1] > 200, b = p[2] > 200;
        colours += r && !g && !b ? 'r' : g && !r && !b ? 'g' : b && !r && !g ? 'b' : '?';
    }
    return colours;
}

// Puts together three independent views of one file: the program's own query for page count and
// size, the raw blocks for delays and loop, and libvips for the pixels. The file must exist and be
// readable, so tests first assert that make succeeded.
MadeGif ReadMade(const fs::path& path) {
    const imaging::FileInfo info = imaging::QueryFile(path.string());
    MadeGif made;
    made.pages = info.pageCount;
    made.width = info.width;
    made.height = info.height;
    const std::string bytes = test::ReadFile(path);
    for (const auto& block : test::gif::WalkGif(bytes).blocks) {
        // The block's four bytes are flags, delay low, delay high and transparent index; the size
        // check guards the two reads. The casts to unsigned matter because char may be signed: a
        // delay of 500 is stored as F4 01 and read as 244 | 1 << 8 = 500, whereas a signed F4
        // would be negative and spoil the result.
        if (block.kind == test::gif::Block::kGraphicControl && block.data.size() == 4)
            made.delaysCs.push_back(static_cast<std::uint8_t>(block.data[1]) |
                                    static_cast<std::uint8_t>(block.data[2]) << 8);
    }
    // Tells only whether the block is there; LoopCountOf reads the count in it.
    made.loopBlock = bytes.find("NETSCAPE2.0") != std::string::npos;
    made.colours = PageColours(path);
    return made;
}

// Three solid pictures of three formats and sizes: red 333x250 JPEG, green 200x300 PNG,
// blue 64x12 BMP (below the smallest height, so that the clamp shows).
class CliMake : public testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test, but libvips is to be started once per process. The
        // function's static is initialised on the first call and keeps the outcome for the later
        // ones.
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on
        // without libvips.
        ASSERT_TRUE(started);
        // The ending of each name picks the format that libvips writes. The sizes differ so that
        // the rules for first, max and min each give another result.
        red = Solid("red.jpg", 333, 250, {255, 0, 0});
        green = Solid("green.png", 200, 300, {0, 255, 0});
        blue = Solid("blue.bmp", 64, 12, {0, 0, 255});
    }

    // Adds the colour to a black image of three bands, one value per band, so rgb must have three
    // entries. The sum is no longer 8-bit, hence the cast, and the sRGB mark tells the savers that
    // the bands are red, green and blue.
    std::string Solid(const std::string& name, int width, int height,
                      const std::vector<double>& rgb) const {
        const std::string path = (folder / name).string();
        (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + rgb)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path.c_str());
        return path;
    }

    test::CliResult Make(const std::vector<std::string>& options,
                         const std::vector<std::string>& pictures) const {
        return test::RunMake(out, options, pictures);
    }

    // Must stay declared before out: members are initialised in the order of their declaration,
    // and the path of out is built from this folder.
    test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    // Full paths, filled by SetUp. They are not const, and CliMakeOutput points red at another
    // file.
    std::string red, green, blue;
};

struct SizeCase {
    const char* name;
    std::vector<std::string> options;
    // The expected size of the finished GIF, not of a picture.
    int width, height;
};

// Uses WithParamInterface because CliMake already derives from testing::Test; TestWithParam would
// bring in that base a second time.
class CliMakeSize : public CliMake, public testing::WithParamInterface<SizeCase> {};

// The three pictures are given in the same order for every rule, so that "first" is the red one,
// and the colours of the pages prove that the order is kept and that no picture is lost at any
// size.
TEST_P(CliMakeSize, FollowsTheEditorsRuleOverThePicturesInOrder) {
    const test::CliResult result = Make(GetParam().options, {red, green, blue});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.pages, 3);
    EXPECT_EQ(made.width, GetParam().width);
    EXPECT_EQ(made.height, GetParam().height);
    EXPECT_EQ(made.colours, "rgb");
    EXPECT_EQ(made.delaysCs, std::vector<int>(3, 10));  // the command line's default, 0.1 s
    EXPECT_TRUE(made.loopBlock);                        // repeats by default
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CliMakeSize,
    testing::Values(SizeCase{"Default", {}, 166, 125},  // 333 x 0.5 = 166.5, truncated
                    SizeCase{"FirstAlone", {"--size", "first"}, 166, 125},
                    SizeCase{"FirstTimesTwo", {"--size", "first:2"}, 666, 500},
                    SizeCase{"FirstTimesATenth", {"--size", "first:0.1"}, 33, 25},
                    SizeCase{"PastTheWindowsClamp", {"--size", "first:5"}, 1665, 1250},
                    SizeCase{"CustomPastTheWindowsClamp", {"--size", "1920x1080"}, 1920, 1080},
                    SizeCase{"Max", {"--size", "max"}, 333, 300},
                    SizeCase{"MinTakesTheSmallestSides", {"--size", "min"}, 64, 12},
                    SizeCase{"Custom", {"--size", "100x80"}, 100, 80},
                    // The other side from the first picture's aspect, 333x250, rounded.
                    SizeCase{"WidthAlone", {"--size", "480x"}, 480, 360},
                    SizeCase{"HeightAlone", {"--size", "x100"}, 133, 100},
                    SizeCase{"WidthOption", {"--width", "480"}, 480, 360},
                    SizeCase{"HeightOption", {"--height=100"}, 133, 100},
                    SizeCase{"WidthAndHeight", {"--height", "50", "--width", "100"}, 100, 50},
                    SizeCase{"WidthAfterARule", {"--size", "max", "--width", "666"}, 666, 500},
                    SizeCase{"WidthOverCustom", {"--size", "100x80", "--width", "90"}, 90, 80}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimingCase {
    const char* name;
    std::vector<std::string> options;
    // In hundredths of a second, the unit in the GIF, whereas the options speak of seconds or
    // frames per second.
    int delayCs;
    bool loopBlock;
};

class CliMakeTiming : public CliMake, public testing::WithParamInterface<TimingCase> {};

TEST_P(CliMakeTiming, GivesEveryPageTheIntervalAndLoopsUnlessOnce) {
    const test::CliResult result = Make(GetParam().options, {red, green, blue});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const MadeGif made = ReadMade(out);
    // One entry per page, so a page without a graphic control extension would fail here just as a
    // wrong delay would.
    EXPECT_EQ(made.delaysCs, std::vector<int>(3, GetParam().delayCs));
    EXPECT_EQ(made.loopBlock, GetParam().loopBlock);
    EXPECT_EQ(made.colours, "rgb");
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliMakeTiming,
    testing::Values(TimingCase{"HalfSecond", {"--interval", "0.5"}, 50, true},
                    TimingCase{"HalfSecondOnce", {"--interval", "0.5", "--once"}, 50, false},
                    TimingCase{"OnceAfterThePictures", {"--once"}, 10, false},
                    TimingCase{"NoDelayWhenAskedFor", {"--interval", "0"}, 0, true},
                    TimingCase{"Tenths", {"--interval", "1.7"}, 170, true},
                    TimingCase{"TheSlidersLongest", {"--interval=2.0"}, 200, true},
                    TimingCase{"Hundredths", {"--interval", "0.04"}, 4, true},
                    TimingCase{"GifsLongest", {"--interval", "655.35"}, 65535, true},
                    TimingCase{"TwentyFiveFps", {"--fps", "25"}, 4, true},
                    TimingCase{"ThirtyFpsToTheNearestHundredth", {"--fps", "30"}, 3, true},
                    TimingCase{"SlowFps", {"--fps", "0.5", "--once"}, 200, false},
                    TimingCase{
                        "SpeedOverTheInterval", {"--interval", "1", "--speed", "4"}, 25, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A GIF that plays once is written as it stays, so it needs no more room than itself.
TEST_F(CliMake, OnceFitsWhereItsOwnFileFits) {
    // The first run, without a limit, finds out how large the file is and supplies the bytes for
    // the comparison.
    ASSERT_EQ(Make({"--once", "--size", "40x40"}, {red, green}).exitCode, 0);
    const std::string once = test::ReadFile(out);
    // Without --force make refuses an existing target, so the file has to go before the second
    // run.
    fs::remove(out);
    {
        // The limit is exactly the size of the finished file: a larger intermediate version, such
        // as one that still has a loop block, could not be written. The object lives in the inner
        // block, so that its limit ends before the rest of the test.
        const test::FileSizeLimit full(once.size());
        const test::CliResult result = Make({"--once", "--size", "40x40"}, {red, green});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_EQ(test::ReadFile(out), once);
}

TEST_F(CliMake, AFlashPixPictureBecomesAPage) {
    // Built in memory by the test's own writer as a plain blue picture of 300x200.
    const std::string fpx =
        folder.Write("blue.fpx", test::fpx::BuildFlashPix(test::fpx::Solid(300, 200, 0, 0, 255)))
            .string();
    const test::CliResult result = Make({}, {red, fpx, green});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.pages, 3);
    // The picture was given between the other two, so its place in the string shows that it keeps
    // its position among pictures of other formats.
    EXPECT_EQ(made.colours, "rbg");
}

// A photo stored on its side with the tag that turns it upright is sized upright: first:1
// of a 333x250 picture tagged 8 (a quarter turn back) is 250x333, and the green picture
// after it touches that frame as it would an upright photo's.
TEST_F(CliMake, APhotoTaggedToTurnIsSizedAndMadeUpright) {
    // A copy gets its own header, which may be changed; setting metadata on an image that may be
    // shared is not allowed in libvips.
    vips::VImage stored = vips::VImage::new_from_file(red.c_str()).copy();
    stored.set(VIPS_META_ORIENTATION, 8);
    const std::string tagged = (folder / "tagged.jpg").string();
    // Writes the tag along with the pixels, which stay 333 wide and 250 high in the file. Only a
    // reader that heeds the tag sees 250x333.
    stored.jpegsave(tagged.c_str());
    const test::CliResult result = Make({"--size", "first:1"}, {tagged, green});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.width, 250);
    EXPECT_EQ(made.height, 333);
    EXPECT_EQ(made.colours, "rg");
}

TEST_F(CliMake, AnUnreadablePictureIsNamedAndLeftOutBeforeTheSizeIsTaken) {
    const std::string missing = (folder / "missing.jpg").string();
    const std::string text = folder.Write("notes.png", "not a picture").string();
    // The first listed picture cannot be read, so "first" is the green one: 200x300 -> 100x150.
    const test::CliResult result = Make({}, {missing, green, text, red});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, test::Said("make", UserTextOfQuery(missing)) +
                              test::Said("make", UserTextOfQuery(text)));
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.pages, 2);
    EXPECT_EQ(made.width, 100);
    EXPECT_EQ(made.height, 150);
    EXPECT_EQ(made.colours, "gr");
}

TEST_F(CliMake, NothingReadableWritesNothingAndKeepsAnOldFile) {
    folder.Write("out.gif", "the old file");
    const std::string missing = (folder / "missing.jpg").string();
    const std::string text = folder.Write("notes.png", "not a picture").string();
    const std::set<std::string> before = NamesIn(folder.path());
    const test::CliResult result = Make({"--size", "max", "--force"}, {missing, text});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              test::Said("make", UserTextOfQuery(missing)) +
                  test::Said("make", UserTextOfQuery(text)) +
                  test::Said("make", "no picture could be read; " + out + " not written"));
    EXPECT_EQ(test::ReadFile(out), "the old file");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

// A picture whose header reads but whose pixels are cut short passes the query and fails
// only while the file is written: it is left out there, named, as in the window's Save.
TEST_F(CliMake, APictureCutShortIsLeftOutWhileWriting) {
    const std::string png = test::ReadFile(green);
    const std::string cut = folder.Write("cut.png", png.substr(0, png.size() / 2)).string();
    ASSERT_NO_THROW(imaging::QueryFile(cut));

    // A GIF cut short is refused from its header walk, before the pages are assembled.
    const std::string gif = test::gif::BuildGif(test::gif::GifSpec{});
    const std::string cutGif = folder.Write("cut.gif", gif.substr(0, gif.size() - 8)).string();
    ASSERT_THROW(imaging::QueryFile(cutGif), imaging::ImagingError);

    const test::CliResult some = Make({"--interval", "0.3"}, {cutGif, red, cut, blue});
    EXPECT_EQ(some.exitCode, 1);
    const std::size_t secondLine = some.err.find('\n') + 1;
    EXPECT_EQ(some.err.rfind("gifloom-cli: make: The picture \"" + cutGif + "\"", 0), 0u)
        << some.err;
    EXPECT_EQ(some.err.find("gifloom-cli: make: The picture \"" + cut + "\"", secondLine),
              secondLine)
        << some.err;
    EXPECT_EQ(std::count(some.err.begin(), some.err.end(), '\n'), 2) << some.err;
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.colours, "rb");
    EXPECT_EQ(made.delaysCs, std::vector<int>(2, 30));

    fs::remove(out);
    const std::set<std::string> before = NamesIn(folder.path());
    const test::CliResult none = Make({}, {cut, cut});
    EXPECT_EQ(none.exitCode, 1);
    // Pixels that fail only while the file is written end it as unreadable headers do.
    EXPECT_EQ(none.err.rfind("gifloom-cli: make: The picture \"" + cut + "\"", 0), 0u) << none.err;
    EXPECT_TRUE(
        none.err.ends_with(test::Said("make", "no picture could be read; " + out + " not written")))
        << none.err;
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 3) << none.err;
    EXPECT_EQ(NamesIn(folder.path()), before);
}

// A JPEG cut in half and a JPEG XL cut by two bytes: both refused by name as truncated, the
// JPEG XL never made into a grey page, also one of noise too big to be checked in one read,
// which whole is made. ffmpeg writes them, as the test cannot count on libvips's JPEG XL
// saver being loaded.
TEST_F(CliMake, AJpegOrJpegXlCutShortIsRefusedAsTruncated) {
    struct Cut {
        const char* codec;
        const char* source;  // ffmpeg's input and coding options
        bool half;           // else two bytes short
    };
    constexpr char kSmall[] = "-i testsrc2=size=16x16";
    constexpr char kNoise[] =
        "-i 'nullsrc=size=800x800,geq=random(1)*255:random(2)*255:random(3)*255' -distance 0";
    for (const Cut c :
         {Cut{"mjpeg", kSmall, true}, Cut{"libjxl", kSmall, false}, Cut{"libjxl", kNoise, false}}) {
        SCOPED_TRACE(c.source);
        const fs::path whole = folder / (std::string("noise.") + c.codec);
        const std::string command = "ffmpeg -v error -nostdin -y -f lavfi " +
                                    std::string(c.source) + " -frames:v 1 -c:v " + c.codec +
                                    " -f image2 '" + whole.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        if (c.source == kNoise) {
            const test::CliResult made = Make({"--force", "--size", "16x16"}, {whole.string()});
            EXPECT_EQ(made.exitCode, 0) << made.err;
        }
        const std::string bytes = test::ReadFile(whole);
        const std::string cut =
            folder
                .Write(std::string("cut.") + c.codec,
                       bytes.substr(0, c.half ? bytes.size() / 2 : bytes.size() - 2))
                .string();
        const test::CliResult result = Make({"--force"}, {cut, red, blue});
        EXPECT_EQ(result.exitCode, 1) << c.codec;
        EXPECT_NE(result.err.find("The picture \"" + cut + "\" is truncated or corrupt"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(ReadMade(out).colours, "rb") << c.codec;
    }
}

// The target is checked before any picture is read: the missing picture is never named.
TEST_F(CliMake, AnUnwritableTargetStopsItBeforeAnyWork) {
    const fs::path readOnly = folder / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string plainFile = folder.Write("plain", "a file, not a folder").string();
    struct Target {
        std::string path;
        int error;
    };
    std::vector<Target> targets = {{(folder / "none" / "out.gif").string(), ENOENT},
                                   {plainFile + "/out.gif", ENOTDIR}};
    // The superuser writes into read-only folders.
    if (::geteuid() != 0) targets.push_back({(readOnly / "out.gif").string(), EACCES});
    const std::set<std::string> before = NamesIn(folder.path());
    for (const Target& target : targets) {
        const test::CliResult result =
            RunCli({"make", "-o", target.path, red, (folder / "missing.jpg").string(), green});
        EXPECT_EQ(result.exitCode, 1) << target.path;
        EXPECT_EQ(result.err, test::Said("make", target.path + ": " + std::strerror(target.error)));
    }
    EXPECT_EQ(NamesIn(folder.path()), before);
    EXPECT_TRUE(fs::is_empty(readOnly));
    fs::permissions(readOnly, fs::perms::owner_all);
}

// The size rule may pass the window's clamps only as far as the writer takes pixels: a
// larger animation is refused before any picture is decoded.
TEST_F(CliMake, AnAnimationOfMorePixelsThanTheWriterTakesWritesNothing) {
    // The limit here is on width times height, which the sides alone do not show: 74,925,000 is
    // more than the 67,108,864 pixels of 8192x8192.
    const std::set<std::string> before = NamesIn(folder.path());
    // 333x250 times 30 is 9990x7500, each side legal, 74,925,000 pixels in all.
    const test::CliResult result = Make({"--size", "first:30"}, {red, green});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "gifloom-cli: make: " + out +
                              ": the animation would be 9990x7500, more pixels than "
                              "8192x8192; nothing written\n");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

// ---- Outputs that would lose a file ----

struct OutputCase {
    // Names the test; the path it is about is chosen by target.
    const char* name;
    // What -o names: "out" (a fresh name), "old" (an existing file), "red" (a picture
    // itself), "link" (a link to it), "dotted" (the picture by another path).
    const char* target;
    bool force;
    const char* says;  // the error's text after the target's name; "" when made
};

class CliMakeOutput : public CliMake, public testing::WithParamInterface<OutputCase> {};

TEST_P(CliMakeOutput, RefusesToLoseAnInputOrAnUnforcedExistingFile) {
    // A GIF among the pictures, so that an output naming it is one make may write.
    const std::string redJpeg = red;
    red = (folder / "red.gif").string();
    // A GIF of one red page at full size, made with the program itself. From here on red means
    // this file, for the arguments and for the checks alike.
    ASSERT_EQ(RunCli({"make", "-o", red, "--size", "first:1", "--exact", redJpeg}).exitCode, 0);
    const std::string old = folder.Write("old.gif", "the old file").string();
    const fs::path link = folder / "link.gif";
    // The link holds just the file name, which is resolved from the folder the link is in, so it
    // leads to red.gif there.
    fs::create_symlink(fs::path(red).filename(), link);
    // As a std::string, so that the comparisons below compare text and not pointers.
    const std::string target = GetParam().target;
    // The last branch, for "dotted", spells the path to red.gif with an extra "." in it. A check
    // that compared paths as text would take it for a different file; it has to be recognised as
    // the same one.
    const std::string path = target == "out"    ? out
                             : target == "old"  ? old
                             : target == "red"  ? red
                             : target == "link" ? link.string()
                                                : (folder / "." / "red.gif").string();
    std::vector<std::string> args = {"make", "-o", path};
    if (GetParam().force) args.push_back("--force");
    args.insert(args.end(), {red, green});
    // The contents are read before the run, because a lost input could not be compared afterwards.
    const std::string redBytes = test::ReadFile(red), greenBytes = test::ReadFile(green);
    const std::set<std::string> before = NamesIn(folder.path());
    const test::CliResult result = RunCli(args);
    EXPECT_EQ(test::ReadFile(red), redBytes);
    EXPECT_EQ(test::ReadFile(green), greenBytes);
    // Writing through or over the link would harm either the picture or the link, so both are
    // checked in every case.
    EXPECT_TRUE(fs::is_symlink(link));
    // An empty text marks the cases in which make must succeed; they end at the return, and what
    // follows is about refusals.
    if (std::string(GetParam().says).empty()) {
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ReadMade(path).colours, "rg");
        return;
    }
    EXPECT_EQ(result.exitCode, 1);
    std::string says = GetParam().says;
    // The tables are built before the temporary folder exists, so they hold RED in place of the
    // path. Here "is the picture RED given" becomes the same text with the real path; kExists
    // holds neither word and stays unchanged.
    for (const auto& [name, picture] : {std::pair{"RED", red}, std::pair{"GREEN", green}}) {
        if (const std::size_t at = says.find(name); at != std::string::npos)
            says.replace(at, std::strlen(name), picture);
    }
    EXPECT_EQ(result.err, "gifloom-cli: make: " + path + ": " + says + "\n");
    EXPECT_EQ(NamesIn(folder.path()), before);
    // The forced case has already returned, so this is the unforced one, where the old content
    // must be intact.
    if (target == "old") {
        EXPECT_EQ(test::ReadFile(old), "the old file");
    }
}

// The text after the target's name when the target exists, is not an input and --force is missing.
constexpr char kExists[] = "already exists; nothing written (--force replaces it)";
// The same text is expected with and without --force: the option permits replacing an old file,
// not a picture that the GIF is being made from.
constexpr char kIsRed[] = "is the picture RED given to make it from; nothing written";

INSTANTIATE_TEST_SUITE_P(Targets, CliMakeOutput,
                         testing::Values(OutputCase{"New", "out", false, ""},
                                         OutputCase{"Existing", "old", false, kExists},
                                         OutputCase{"ExistingForced", "old", true, ""},
                                         OutputCase{"AnInput", "red", false, kIsRed},
                                         OutputCase{"AnInputForced", "red", true, kIsRed},
                                         OutputCase{"ALinkToAnInputForced", "link", true, kIsRed},
                                         OutputCase{"AnInputByAnotherPathForced", "dotted", true,
                                                    kIsRed}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pages, delays and loop count from a manifest ----

// The loop count of the GIF's NETSCAPE2.0 block; -1 without one.
int LoopCountOf(const fs::path& path) {
    // The loop block is an application extension whose data are three bytes: an identifier, then
    // the count, low byte first. 03 00 gives 3, and 0 means repeating for ever. Since a count runs
    // from 0 to 65535, -1 cannot be mistaken for one.
    for (const auto& block : test::gif::WalkGif(test::ReadFile(path)).blocks) {
        if (block.kind == test::gif::Block::kApplication && block.identifier == "NETSCAPE2.0" &&
            block.data.size() == 3)
            return static_cast<std::uint8_t>(block.data[1]) |
                   static_cast<std::uint8_t>(block.data[2]) << 8;
    }
    return -1;
}

// Four 40x30 pages of a few colours each, with uneven delays (0.4, 1.3, 0.2 and 50 s) and
// three repeats.
void WriteWalkGif(const fs::path& path) {
    std::vector<vips::VImage> pages;
    for (int i = 0; i < 4; ++i) {
        // Band 0 of xyz holds each pixel's column number, so the red band below changes from left
        // to right.
        const vips::VImage x = vips::VImage::xyz(40, 30)[0];
        // The cast clips at 255 and the mask keeps the top two bits, so red takes at most the four
        // values 0, 64, 128 and 192. On page 0 the columns 1 to 4 give 60, 120, 180 and 240, which
        // become 0, 64, 128 and 192. Green and blue are constant within a page and differ between
        // pages. So few colours fit a palette without loss, which the pixel comparisons rely on.
        pages.push_back(((x * (60 + 40 * i)).cast(VIPS_FORMAT_UCHAR) & 0xC0)
                            .bandjoin({vips::VImage::black(40, 30) + 50 * i,
                                       vips::VImage::black(40, 30) + 255 - 60 * i})
                            .cast(VIPS_FORMAT_UCHAR));
    }
    // One image across stacks the four pages into a strip of 40x120.
    vips::VImage joined =
        vips::VImage::arrayjoin(pages, vips::VImage::option()->set("across", 1))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Tells the GIF writer where to cut the strip: every 30 rows, which gives the four pages.
    joined.set("page-height", 30);
    // In milliseconds, one per page. In the file they become 4, 13, 2 and 500 hundredths, the
    // numbers the tests expect.
    joined.set("delay", std::vector<int>{40, 130, 20, 5000});
    // The tests read the count back from the written file with LoopCountOf instead of taking it to
    // be this number.
    joined.set("loop", 3);
    joined.write_to_file(path.c_str());
}

// Every page of an animated GIF, as libvips composes them, in RGB.
vips::VImage AllPages(const fs::path& path) {
    // The conversion and the cut to three bands drop a possible alpha band, so that two GIFs can
    // be subtracted band by band even if just one of them uses transparency.
    return vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("n", -1))
        .colourspace(VIPS_INTERPRETATION_sRGB)
        .extract_band(0, vips::VImage::option()->set("n", 3));
}

// Divided into pages and made again from its manifest, a GIF keeps each page's delay, its
// loop count and its pixels.
TEST_F(CliMake, DivideThenMakeFromTheManifestGivesTheGifBack) {
    const fs::path source = folder / "walk.gif";
    WriteWalkGif(source);
    const MadeGif original = ReadMade(source);
    // Checks the helper's file first, so that a wrong delay in the source is not blamed on divide
    // or make.
    ASSERT_EQ(original.delaysCs, (std::vector<int>{4, 13, 2, 500}));
    // The file's count: the repeats after the first play.
    const int loops = LoopCountOf(source);
    // The count must be positive: with 0, the count make writes by default, a lost loop count
    // would go unnoticed.
    ASSERT_GT(loops, 0);

    const fs::path pagesFolder = folder / "pages";
    // Divide writes the pages into the folder together with a manifest named after the source,
    // walk.json.
    const test::CliResult divided =
        RunCli({"divide", source.string(), "-o", pagesFolder.string(), "--manifest"});
    ASSERT_EQ(divided.exitCode, 0) << divided.err;
    const test::CliResult made =
        RunCli({"make", "--manifest", (pagesFolder / "walk.json").string(), "--exact", "-o", out});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const MadeGif back = ReadMade(out);
    EXPECT_EQ(back.pages, 4);
    EXPECT_EQ(back.width, 40);
    EXPECT_EQ(back.height, 30);
    EXPECT_EQ(back.delaysCs, original.delaysCs);
    EXPECT_EQ(LoopCountOf(out), loops);
    // The largest difference over all pixels of all pages. Zero means that they are identical, not
    // merely alike.
    EXPECT_EQ((AllPages(source) - AllPages(out)).abs().max(), 0.0);

    // A manifest that says the GIF plays once gives a GIF without the loop block; --once
    // does the same to any manifest.
    nlohmann::json manifest = nlohmann::json::parse(test::ReadFile(pagesFolder / "walk.json"));
    // JSON null stands for "no loop block", which is something else than the number 0.
    manifest["loop"] = nullptr;
    // Written into the folder of the pages, beside walk.json, since its page entries are copied
    // from there.
    const std::string once = folder.Write("pages/once.json", manifest.dump()).string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--manifest", once},
          {"--manifest", (pagesFolder / "walk.json").string(), "--once"}}) {
        // The target is left from the run above, hence --force.
        std::vector<std::string> line = {"make", "--force", "-o", out};
        line.insert(line.end(), args.begin(), args.end());
        const test::CliResult result = RunCli(line);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(LoopCountOf(out), -1);
        // Dropping the loop must not touch the delays that come from the manifest.
        EXPECT_EQ(ReadMade(out).delaysCs, original.delaysCs);
    }
}

// A list of pictures from a file, after the arguments' own, and from standard input through
// the program itself; both take far more pictures than the tests need to show it.
TEST_F(CliMake, TakesPicturesFromAListFileAndFromStandardInput) {
    // The list mixes a Windows line end, an empty line and a last line without an end. None of
    // these may become part of a name, count as a picture or lose one.
    const std::string list =
        folder.Write("list.txt", green + "\r\n\n" + blue + "\n" + red).string();
    const test::CliResult fromFile = Make({"--from", list}, {red});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    // Red from the arguments comes first, then the list's green, blue and red.
    EXPECT_EQ(ReadMade(out).colours, "rgbr");

    // Runs the built program through the shell, because the pipe has to be a real standard input.
    // The path is quoted, and "-" after --from stands for that input.
    const std::string command =
        std::string(GIFLOOM_CLI) + " make --force --size 20x20 -o '" + out + "' --from - 2>&1";
    // Opened for writing: what the test puts into the pipe arrives as the program's standard
    // input.
    std::FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += (i % 2 ? blue : green) + "\n";
    std::fputs(lines.c_str(), pipe);
    // Closing the pipe ends the input, then waits for the program. The status is 0 only if it
    // finished normally with exit code 0, so out is complete from here on.
    ASSERT_EQ(::pclose(pipe), 0);
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.pages, 300);
    // Even numbers are green and odd ones blue, so the start of the string shows the order of the
    // input.
    EXPECT_EQ(made.colours.substr(0, 4), "gbgb");

    const std::string empty = folder.Write("empty.txt", "\n\n").string();
    // With --force, because out still exists from the runs above and would otherwise be refused
    // itself.
    const test::CliResult none = Make({"--force", "--from", empty}, {});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "gifloom-cli: make: " + empty + ": no picture listed\n");
    const std::string missing = (folder / "missing.txt").string();
    const test::CliResult gone = Make({"--force", "--from", missing}, {});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "gifloom-cli: make: " + missing + ": " + std::strerror(ENOENT) + "\n");
}

// A NUL in a list separates names, as find -print0 writes them: none is dropped, and a
// name may then hold a line end.
TEST_F(CliMake, TakesAListSeparatedByNuls) {
    // The blue picture under a name with a line end in it, which a list divided by lines would
    // tear in two.
    const std::string odd = folder.Write("two\nlines.bmp", test::ReadFile(blue)).string();
    // The NULs are made with the counted constructor, since a literal would end at the first one.
    // Two in a row enclose an empty name, which must be skipped, and the last name has no NUL
    // after it.
    const std::string list =
        folder.Write("list0", green + std::string(1, '\0') + odd + std::string(2, '\0') + red)
            .string();
    const test::CliResult result = Make({"--from", list}, {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadMade(out).colours, "gbr");
}

// Each unit of --max-bytes counts as it says: the limit, too small for any GIF, is named in
// bytes.
TEST_F(CliMake, MaxBytesUnitsCountAsTheySay) {
    // Plain units count in thousands, those with an "i" in 1024s, and a fraction of a byte left
    // over is cut off: 0.05KiB is 51.2 and gives 51, 0.00005MiB is 52.4 and gives 52,
    // 0.00000005gib is 53.7 and gives 53. Capitals make no difference.
    const struct {
        const char* value;
        const char* bytes;
    } cases[] = {{"7b", "7"},           {"0.05k", "50"},        {"0.05KiB", "51"},
                 {"0.05kB", "50"},      {"0.00005m", "50"},     {"0.00005MiB", "52"},
                 {"0.00000005G", "50"}, {"0.00000005gib", "53"}};
    for (const auto& c : cases) {
        // No GIF fits into so few bytes, so the refusal has to state the limit, and with it the
        // number that the text was read as.
        const test::CliResult result = Make({"--force", "--max-bytes", c.value}, {red});
        EXPECT_EQ(result.exitCode, 1) << c.value;
        EXPECT_NE(result.err.find(" cannot be made in " + std::string(c.bytes) + " bytes: "),
                  std::string::npos)
            << c.value << ": " << result.err;
    }
}

// A GIF of sides below the window's least, divided and made back, keeps its size and its
// pixels.
TEST_F(CliMake, ASmallGifDividedAndMadeBackKeepsItsSize) {
    for (const int side : {1, 8}) {
        test::gif::GifSpec spec;
        spec.width = side;
        spec.height = side;
        spec.frames = 2;
        const fs::path source = folder / "small.gif";
        folder.Write("small.gif", test::gif::BuildGif(spec));
        const fs::path pages = folder / ("pages" + std::to_string(side));
        ASSERT_EQ(RunCli({"divide", source.string(), "-o", pages.string(), "--manifest"}).exitCode,
                  0);
        const test::CliResult made =
            RunCli({"make", "--force", "--manifest", (pages / "small.json").string(), "--exact",
                    "-o", out});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const MadeGif back = ReadMade(out);
        EXPECT_EQ(back.width, side);
        EXPECT_EQ(back.height, side);
        // The two pages are alike: one page, shown for both.
        EXPECT_EQ((AllPages(source).crop(0, 0, side, side) - AllPages(out)).abs().max(), 0.0);
    }
}

// An animated GIF among the pictures gives its first page, and the user is told so.
TEST_F(CliMake, AnInputOfSeveralPagesIsNamedWithThePagesLeftUnused) {
    const std::string gif = folder.Write("three.gif", test::gif::BuildGif({})).string();
    const test::CliResult result = Make({"--size", "40x40"}, {red, gif, green});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              test::Said("make", gif + ": 3 pages; only the first is used (--all-pages takes "
                                       "every page of a GIF)"));
    EXPECT_EQ(ReadMade(out).pages, 3);
}

// With --all-pages an animated GIF gives every page with its own delay, between still
// pictures that take the interval; a picture of several pages that is not a GIF still gives
// its first page and is named.
TEST_F(CliMake, AllPagesMergesGifsWithTheirOwnDelays) {
    const fs::path walk = folder / "walk.gif";
    WriteWalkGif(walk);
    const test::CliResult merged = Make({"--all-pages", "--size", "40x30", "--interval", "0.3"},
                                        {walk.string(), red, walk.string()});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.err, "");
    const MadeGif made = ReadMade(out);
    EXPECT_EQ(made.pages, 9);
    EXPECT_EQ(made.delaysCs, (std::vector<int>{4, 13, 2, 500, 30, 4, 13, 2, 500}));
    EXPECT_EQ(made.colours.substr(4, 1), "r");

    // Alone and at its own size, the GIF comes back page for page.
    const test::CliResult alone =
        Make({"--force", "--all-pages", "--exact", "--size", "first:1"}, {walk.string()});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(ReadMade(out).delaysCs, (std::vector<int>{4, 13, 2, 500}));
    EXPECT_EQ((AllPages(walk) - AllPages(out)).abs().max(), 0.0);

    const std::string tiff = (folder / "two.tif").string();
    vips::VImage two =
        (vips::VImage::black(40, 60, vips::VImage::option()->set("bands", 3)) + 255)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    two.set("page-height", 30);
    two.write_to_file(tiff.c_str());
    const test::CliResult still =
        Make({"--force", "--all-pages", "--size", "40x30"}, {tiff, walk.string()});
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(still.err,
              test::Said("make", tiff + ": 2 pages; only the first is used (--all-pages takes "
                                        "every page of a GIF)"));
    EXPECT_EQ(ReadMade(out).pages, 5);
}

struct ManifestCase {
    const char* name;
    const char* json;
    const char* says;
};

class CliMakeManifest : public CliMake, public testing::WithParamInterface<ManifestCase> {};

TEST_P(CliMakeManifest, AManifestThatCannotBeUsedIsNamedAndNothingIsWritten) {
    // Written before the names are listed, so the manifest itself does not count as something make
    // left behind.
    folder.Write("m.json", GetParam().json);
    const std::string manifest = (folder / "m.json").string();
    const std::set<std::string> before = NamesIn(folder.path());
    const test::CliResult result = RunCli({"make", "--manifest", manifest, "-o", out});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "gifloom-cli: make: " + manifest + ": " + GetParam().says + "\n");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

// The delay limit is the GIF's own: 655350 ms are 65535 hundredths, and 655360 ms would need one
// more. The loop limit, 65535, is what two bytes hold. Where a case names red.jpg the picture does
// exist, so the number is what gets refused. "7" is half a byte, for hexadecimal needs two digits
// each.
INSTANTIATE_TEST_SUITE_P(
    Manifests, CliMakeManifest,
    testing::Values(
        ManifestCase{"NotJson", "{\"pages\": [", "not a JSON object as divide --manifest writes"},
        ManifestCase{"NoPages", "{\"loop\": 0}", "no \"pages\" list"},
        ManifestCase{"PageWithoutFile", "{\"pages\": [{\"delay_ms\": 10}]}",
                     "a page has no \"file\""},
        ManifestCase{"DelayPastAGifs",
                     "{\"pages\": [{\"file\": \"red.jpg\", \"delay_ms\": 655360}]}",
                     "a page's \"delay_ms\" is not a whole number from 0 to 655350"},
        ManifestCase{"DelayAsText", "{\"pages\": [{\"file\": \"red.jpg\", \"delay_ms\": \"10\"}]}",
                     "a page's \"delay_ms\" is not a whole number from 0 to 655350"},
        ManifestCase{"LoopNegative",
                     "{\"loop\": -1, \"pages\": [{\"file\": \"red.jpg\", \"delay_ms\": 10}]}",
                     "\"loop\" is neither null nor a whole number from 0 to 65535"},
        ManifestCase{"BadHex", "{\"pages\": [{\"file_hex\": \"7\", \"delay_ms\": 10}]}",
                     "\"file_hex\" is not hexadecimal"}),
    [](const auto& info) { return std::string(info.param.name); });

// A manifest's pages are files in its folder or below: any other name is refused before a
// picture is read, with the same words whether or not the file exists, so that a manifest
// from someone else can neither pull in the user's pictures nor probe for them.
TEST_F(CliMake, AManifestsPagesStayInItsFolderWhateverTheirNamesOrLinksSay) {
    const fs::path pages = folder / "pages";
    fs::create_directories(pages / "sub");
    fs::copy_file(red, pages / "sub" / "in.jpg");
    fs::create_symlink("sub/in.jpg", pages / "inside.jpg");
    fs::create_symlink("../red.jpg", pages / "out.jpg");
    fs::create_symlink("../missing.jpg", pages / "gone.jpg");
    fs::create_symlink("..", pages / "up");
    fs::create_symlink("round", pages / "about");
    fs::create_symlink("about", pages / "round");
    const std::string manifest = (pages / "m.json").string();
    const auto write = [&](const std::string& name) {
        nlohmann::json json = {{"loop", 0}, {"pages", nlohmann::json::array()}};
        for (const std::string& file : {std::string("sub/in.jpg"), name})
            json["pages"].push_back({{"file", file}, {"delay_ms", 100}});
        std::ofstream(manifest) << json.dump();
    };
    const std::string kRefused[] = {red,
                                    (folder / "missing.jpg").string(),
                                    "../red.jpg",
                                    "../missing.jpg",
                                    "sub/../../red.jpg",
                                    "sub/../in.jpg",
                                    "out.jpg",
                                    "gone.jpg",
                                    "up/red.jpg",
                                    "up/missing.jpg",
                                    "about"};
    for (const std::string& name : kRefused) {
        write(name);
        const test::CliResult result = RunCli({"make", "--manifest", manifest, "-o", out});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_EQ(result.err, "gifloom-cli: make: " + manifest + ": page 2's file \"" + name +
                                  "\" is not in the manifest's folder; only files in it or "
                                  "below it are read\n");
        EXPECT_FALSE(fs::exists(out)) << name;
    }
    write("inside.jpg");
    const test::CliResult made = RunCli({"make", "--manifest", manifest, "-o", out});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // Both pages are the one red picture, shown for their two delays together.
    const MadeGif gif = ReadMade(out);
    EXPECT_EQ(std::accumulate(gif.delaysCs.begin(), gif.delaysCs.end(), 0), 20);
}

// A page is checked once, as the manifest is read, and read later by its name: whatever is put
// under the name in between (a link out of the folder, where a picture, a GIF or a clip was,
// or where nothing was) is refused rather than read.
TEST_F(CliMake, AManifestsPageSwappedAfterItWasReadIsRefused) {
    const fs::path pages = folder / "pages";
    fs::create_directories(pages);
    fs::copy_file(red, pages / "photo.jpg");
    folder.Write("pages/anim.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const std::string clip = (pages / "clip.mkv").string();
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i "
                           "testsrc=size=32x24:rate=10:duration=0.5 '" +
                           clip + "'")
                              .c_str()),
              0);
    const struct {
        const char* page;
        const char* says;  // after the page's path
    } kCases[] = {
        {"photo.jpg", "\" was replaced by another since it was opened."},
        {"anim.gif", "\" was replaced by another since it was opened."},
        {"clip.mkv", "\" was replaced by another since it was opened."},
        {"later.png", "\"."},  // Cannot find the file
    };
    nlohmann::json json = {{"loop", 0}, {"pages", nlohmann::json::array()}};
    for (const auto& c : kCases) json["pages"].push_back({{"file", c.page}, {"delay_ms", 100}});
    const std::string manifest = (pages / "m.json").string();
    std::ofstream(manifest) << json.dump();
    const animation::Manifest read = animation::ReadManifest(manifest, 10);
    ASSERT_EQ(read.pages.size(), std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].page);
        const std::string page = read.pages[i].file;
        fs::remove(page);
        fs::create_symlink(fs::path("..") / "green.png", page);
        const test::CliResult result = Make({}, {page});
        EXPECT_EQ(result.exitCode, 1);
        const std::string opening =
            i + 1 == std::size(kCases) ? "Cannot find the file \"" : "The file \"";
        EXPECT_EQ(result.err.rfind(test::Said("make", opening + page + kCases[i].says), 0), 0u)
            << result.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// ---- The loop count of the GIFs taken whole ----

struct AllPagesLoopCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> gifs;  // "thrice" loops 3 more times, "once" has no loop block
    int loopCount;                  // of the made GIF; -1: no loop block
};

class CliMakeAllPagesLoop : public CliMake, public testing::WithParamInterface<AllPagesLoopCase> {};

// --all-pages keeps the loop of the GIF it takes, the first one's when several are merged;
// --once still plays once, and without --all-pages make repeats for ever as the window does.
TEST_P(CliMakeAllPagesLoop, KeepsTheFirstGifsLoopCount) {
    // One description serves for both files. Setting loop to false leaves the block out, although
    // loopCount still says 3.
    test::gif::GifSpec gif;
    gif.loopCount = 3;
    folder.Write("thrice.gif", test::gif::BuildGif(gif));
    gif.loop = false;
    folder.Write("once.gif", test::gif::BuildGif(gif));
    std::vector<std::string> pictures;
    // Turns the short names of the table into paths; gif here is such a name and hides the
    // description above.
    for (const std::string& gif : GetParam().gifs)
        pictures.push_back((folder / (gif + ".gif")).string());
    std::vector<std::string> options = {"--size", "16x16"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    const test::CliResult result = Make(options, pictures);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(LoopCountOf(out), GetParam().loopCount);
}

// The -1 and the 0 must be kept apart: -1 is a GIF that plays once, 0 one that repeats for ever.
// The two mixed cases hold the same GIFs in both orders, which proves that the first one decides
// and not the larger count.
INSTANTIATE_TEST_SUITE_P(
    Gifs, CliMakeAllPagesLoop,
    testing::Values(AllPagesLoopCase{"OneGif", {"--all-pages"}, {"thrice"}, 3},
                    AllPagesLoopCase{"OneGifWithoutLoopBlock", {"--all-pages"}, {"once"}, -1},
                    AllPagesLoopCase{"FirstOfTwoWins", {"--all-pages"}, {"thrice", "once"}, 3},
                    AllPagesLoopCase{
                        "FirstOfTwoWinsPlayingOnce", {"--all-pages"}, {"once", "thrice"}, -1},
                    AllPagesLoopCase{"OnceWins", {"--all-pages", "--once"}, {"thrice"}, -1},
                    AllPagesLoopCase{"FirstPagesOnlyRepeatForEver", {}, {"thrice"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- More pages than a GIF can be read back with ----

struct PageBoundCase {
    const char* name;
    // Gives make one page more than the bound; returns the options and the name refused.
    std::function<std::pair<std::vector<std::string>, std::string>(test::TempFolder& folder,
                                                                   const std::string& out)>
        give;
};

class CliMakePageBound : public CliMake, public testing::WithParamInterface<PageBoundCase> {};

// The largest number of pages make accepts; the cases below go past it.
constexpr std::size_t kMaxPages = 65535;

// The pictures named do not exist: a make that read any of them would say so. A manifest
// or list goes on past the bound with what is no manifest or picture at all, which is
// never read.
TEST_P(CliMakePageBound, RefusesInOneLineBeforeAnyPictureIsRead) {
    // Prepares the files of the case and returns the arguments to add, together with the path the
    // error must name: the list or manifest that holds too much, or else the output.
    const auto [options, refused] = GetParam().give(folder, out);
    // Taken after the case has written its list, manifest or GIF, so these are not counted as new.
    const std::set<std::string> before = NamesIn(folder.path());
    std::vector<std::string> args = {"make", "-o", out, "--size", "16x16"};
    args.insert(args.end(), options.begin(), options.end());
    const test::CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "gifloom-cli: make: " + refused +
                              ": more than 65535 pages, more than a "
                              "GIF can be read back with; nothing written\n");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CliMakePageBound,
    testing::Values(
        PageBoundCase{"Arguments",
                      [](test::TempFolder&, const std::string& out) {
                          // One more than the bound, with the same missing name each time; names
                          // that repeat still count as pages.
                          std::vector<std::string> pictures(kMaxPages + 1, "missing.png");
                          return std::make_pair(pictures, out);
                      }},
        PageBoundCase{"FromList",
                      [](test::TempFolder& folder, const std::string&) {
                          std::string lines;
                          // With the one picture in the arguments these 65535 lines make 65536
                          // pages, so the list passes the bound only if both sources are counted
                          // together.
                          for (std::size_t i = 0; i < kMaxPages; ++i) lines += "missing.png\n";
                          const std::string list =
                              folder.Write("list.txt", lines + "beyond.png\n" + lines).string();
                          return std::make_pair(
                              std::vector<std::string>{"missing.png", "--from", list}, list);
                      }},
        PageBoundCase{
            "Manifest",
            [](test::TempFolder& folder, const std::string&) {
                std::string json = "{\"loop\": 0, \"pages\": [";
                // The loop includes kMaxPages and therefore writes 65536 pages, one too many.
                for (std::size_t i = 0; i <= kMaxPages; ++i)
                    json += "{\"file\": \"missing.png\", \"delay_ms\": 10},";
                // The text stops being JSON after the page that passes the bound. A reader that
                // parsed the whole file first would call it no JSON; the expected message needs
                // one that counts while it reads.
                const std::string manifest =
                    folder.Write("m.json", json + "no JSON from here on").string();
                return std::make_pair(std::vector<std::string>{"--manifest", manifest}, manifest);
            }},
        PageBoundCase{"AllPagesCountsTheGifsFrames",
                      [](test::TempFolder& folder, const std::string& out) {
                          test::gif::GifSpec spec;
                          // A single GIF of 40000 frames stays below 65535, the two together have
                          // 80000. Counting files instead of frames would give three.
                          spec.frames = 40000;
                          const std::string gif =
                              folder.Write("long.gif", test::gif::BuildGif(spec)).string();
                          return std::make_pair(
                              std::vector<std::string>{"--all-pages", gif, gif, "missing.png"},
                              out);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A file that must fit ----

// Three noisy pictures of 120x90, which no palette holds without loss.
class CliMakeWithin : public CliMake {
protected:
    // The base comes first, because it starts libvips, which the noise below needs.
    void SetUp() override {
        CliMake::SetUp();
        for (int i = 0; i < 3; ++i) {
            const std::string path = (folder / ("noise" + std::to_string(i) + ".png")).string();
            // Three independent noise bands give colours that hardly repeat, and sigma goes from
            // 40 to 50 to 60, so that the pictures differ from one another.
            vips::VImage::gaussnoise(120, 90, vips::VImage::option()->set("sigma", 40.0 + 10 * i))
                .bandjoin({vips::VImage::gaussnoise(120, 90), vips::VImage::gaussnoise(120, 90)})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .write_to_file(path.c_str());
            noisy.push_back(path);
        }
    }

    // The size of the file made without a limit.
    std::uintmax_t Unlimited(const std::vector<std::string>& options) {
        // Uses EXPECT and not ASSERT, since ASSERT can only be used in functions that return
        // nothing.
        const test::CliResult result = Make(options, noisy);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::uintmax_t bytes = fs::file_size(out);
        // Keeps the bytes for tests that compare a later file with this one.
        unlimited = test::ReadFile(out);
        // Clears the target, so that the run with a limit needs no --force.
        fs::remove(out);
        return bytes;
    }

    // Writes a size as the program's messages do, with commas set from the right: "1234567" gets
    // one at 4 and then at 1 and becomes "1,234,567". The loop stops above 0, so "123" gets no
    // comma in front.
    static std::string Bytes(std::uintmax_t bytes) {
        std::string digits = std::to_string(bytes);
        for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
        return digits + " bytes";
    }

    std::vector<std::string> noisy;
    // Empty until Unlimited has run; it holds the file of the latest call.
    std::string unlimited;
};

TEST_F(CliMakeWithin, ALimitTheFileAlreadyMeetsChangesNothing) {
    const std::uintmax_t bytes = Unlimited({"--interval", "0.5"});
    const test::CliResult result =
        Make({"--interval", "0.5", "--max-bytes", std::to_string(bytes)}, noisy);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(test::ReadFile(out) == unlimited);
    EXPECT_EQ(result.err.rfind("gifloom-cli: make: " + out + ": " + Bytes(bytes) + ", PSNR ", 0),
              0u)
        << result.err;
}

// A limit of 60% needs loss; the pages, delays, size and playing once stay as asked, and a
// file that plays once is held to the limit without a loop block.
TEST_F(CliMakeWithin, ALimitThatNeedsLossKeepsTheRestOfTheAnimation) {
    for (const bool once : {false, true}) {
        std::vector<std::string> options = {"--interval", "0.3", "--size", "max"};
        if (once) options.push_back("--once");
        const std::uintmax_t limit = Unlimited(options) * 6 / 10;
        options.insert(options.end(), {"--max-bytes", std::to_string(limit)});
        const test::CliResult result = Make(options, noisy);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::uintmax_t bytes = fs::file_size(out);
        EXPECT_LE(bytes, limit);
        EXPECT_EQ(
            result.err.rfind("gifloom-cli: make: " + out + ": " + Bytes(bytes) + ", PSNR ", 0), 0u)
            << result.err;
        const MadeGif made = ReadMade(out);
        EXPECT_EQ(made.pages, 3);
        EXPECT_EQ(made.width, 120);
        EXPECT_EQ(made.height, 90);
        EXPECT_EQ(made.delaysCs, std::vector<int>(3, 30));
        EXPECT_EQ(made.loopBlock, !once);
        fs::remove(out);
    }
}

TEST_F(CliMakeWithin, ALimitThatCannotBeMetWritesNothingAndNamesTheSmallestSize) {
    // There is an old file and --force is given, so the test also shows that --force alone does
    // not cost the old file when the new one fails.
    folder.Write("out.gif", "the old file");
    const std::set<std::string> before = NamesIn(folder.path());
    // The limit of 1k is 1000 bytes, as the message below spells out.
    const test::CliResult result = Make({"--max-bytes", "1k", "--force"}, noisy);
    EXPECT_EQ(result.exitCode, 1);
    const std::string says = "gifloom-cli: make: " + out +
                             " cannot be made in 1,000 bytes: " + "the smallest file reached ";
    // Fatal on a mismatch, because the lines below cut the message at the length of this text.
    ASSERT_EQ(result.err.rfind(says, 0), 0u) << result.err;
    std::string digits = result.err.substr(says.size());
    digits = digits.substr(0, digits.find(' '));
    // The commas have to go before the conversion: stoul stops at the first character that is no
    // digit and would read "12,345" as 12.
    std::erase(digits, ',');
    // The smallest size reached must itself be over the limit, otherwise that file should have
    // been written.
    EXPECT_GT(std::stoul(digits), 1000u) << result.err;
    // Everything after the number, so that together with the checks above the whole message is
    // covered.
    EXPECT_EQ(result.err.substr(says.size() + result.err.substr(says.size()).find(' ')),
              " bytes; nothing written\n");
    EXPECT_EQ(test::ReadFile(out), "the old file");
    EXPECT_EQ(NamesIn(folder.path()), before);
}

}  // namespace
