// gifloom-cli make with video clips: pages and their times, the display size, a part by
// time, damage, clips among pictures and what is refused. The clips are made by ffmpeg in
// each test's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/ffmpeg_clip.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::RunCli;

class CliMakeClip : public testing::Test {
protected:
    // Runs ffmpeg with args (OUT stands for the clip name); the clip's path.
    std::string Clip(const std::string& name, const std::string& args) {
        return test::MakeClip(folder_.path(), name, args);
    }

    // A clip of a test pattern: seconds at rate frames a second, width x height.
    std::string Pattern(const std::string& name, const std::string& codec, double seconds = 2,
                        int rate = 30, const std::string& size = "64x36") {
        return Clip(name, "-f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(rate) +
                              ":duration=" + std::to_string(seconds) + " -c:v " + codec +
                              " -pix_fmt yuv420p OUT");
    }

    // Plain colours one after the other, a second each, at 10 frames a second and with a
    // single key frame, so that every later frame is decoded from the first.
    std::string Colours(const std::string& name, const std::vector<std::string>& colours) {
        std::string inputs, streams;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            inputs += "-f lavfi -i color=" + colours[i] + ":size=32x32:rate=10:duration=1 ";
            streams += "[" + std::to_string(i) + ":v]";
        }
        return Clip(name, inputs + "-filter_complex '" + streams +
                              "concat=n=" + std::to_string(colours.size()) +
                              ":v=1' -c:v libx264 -g 1000 -pix_fmt yuv444p OUT");
    }

    // The bytes before fraction of the file: a clip cut short.
    std::string CutShort(const std::string& clip, double fraction) {
        const std::string path = clip + ".cut" + fs::path(clip).extension().string();
        fs::copy_file(clip, path);
        fs::resize_file(path, static_cast<std::uintmax_t>(double(fs::file_size(clip)) * fraction));
        return path;
    }

    std::string Out() const { return (folder_ / "out.gif").string(); }

    test::TempFolder folder_;
};

struct Gif {
    int pages = 0;
    int width = 0;
    int height = 0;
    std::vector<int> delays;  // milliseconds
};

Gif ReadGif(const std::string& path) {
    imaging::PictureEngine engine;
    engine.LoadFromFile(path);
    Gif gif{engine.PageCount(), engine.PageWidthOf(0), engine.PageHeightOf(0), {}};
    for (int i = 0; i < engine.PageCount(); ++i) gif.delays.push_back(engine.PageDelayOf(i));
    return gif;
}

int Sum(const std::vector<int>& values) {
    return std::accumulate(values.begin(), values.end(), 0);
}

// The mean colour of a page of the GIF at path.
std::vector<double> MeanColour(const std::string& path, int page) {
    imaging::PictureEngine engine;
    engine.LoadFromFile(path);
    const imaging::RgbPicture picture =
        engine.RenderPage(page, engine.PageWidthOf(page), engine.PageHeightOf(page));
    std::vector<double> mean(3, 0);
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) mean[i % 3] += picture.rgb[i];
    for (double& m : mean) m /= double(picture.rgb.size() / 3);
    return mean;
}

// How far apart two pictures of one size are: the mean difference of their samples, in levels.
double MeanDifference(const imaging::RgbPicture& a, const imaging::RgbPicture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

// ---- Pages and their times ----

struct CodecCase {
    const char* name;
    const char* codec;
    const char* file;
};

class CliMakeClipCodecs : public CliMakeClip, public testing::WithParamInterface<CodecCase> {};

TEST_P(CliMakeClipCodecs, SamplesFifteenPagesASecondWhoseDelaysAddUpToTheClip) {
    const std::string clip = Pattern(GetParam().file, GetParam().codec);
    const test::CliResult result = RunCli({"make", "-o", Out(), "--size", "max", clip});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Gif gif = ReadGif(Out());
    EXPECT_EQ(gif.pages, 30);
    EXPECT_EQ(gif.width, 64);
    EXPECT_EQ(gif.height, 36);
    EXPECT_EQ(Sum(gif.delays), 2000);
    for (const int delay : gif.delays) EXPECT_TRUE(delay == 60 || delay == 70) << delay;
}

INSTANTIATE_TEST_SUITE_P(Codecs, CliMakeClipCodecs,
                         testing::Values(CodecCase{"H264InMp4", "libx264", "clip.mp4"},
                                         CodecCase{"HevcInMov", "libx265", "clip.mov"},
                                         CodecCase{"Vp9InWebm", "libvpx-vp9", "clip.webm"}),
                         [](const testing::TestParamInfo<CodecCase>& info) {
                             return info.param.name;
                         });

TEST_F(CliMakeClip, AVariableRateClipKeepsTheTimesOfItsFrames) {
    // Five frames a tenth of a second apart, then five three tenths apart; the last frame
    // lasts the tenth the stream's nominal rate gives it.
    const std::string clip =
        Clip("variable.mp4",
             "-f lavfi -i testsrc=size=32x32:rate=10:duration=1 -vf "
             "\"settb=1/10,setpts='if(lt(N,5),N,5+(N-5)*3)'\" -fps_mode vfr -c:v libx264 OUT");
    const test::CliResult result = RunCli({"make", "-o", Out(), "--fps", "50", clip});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadGif(Out()).delays,
              (std::vector<int>{100, 100, 100, 100, 100, 300, 300, 300, 300, 100}));
}

TEST_F(CliMakeClip, APartStartsAtTheFrameShowingThenDecodedFromTheKeyFrameBefore) {
    const std::string clip = Colours("colours.mp4", {"red", "lime", "blue"});
    const test::CliResult result =
        RunCli({"make", "-o", Out(), "--fps", "10", "--start", "1.5", "--duration", "1", clip});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Gif gif = ReadGif(Out());
    // Half a second of green, half of blue: each run of like frames is one page.
    ASSERT_EQ(gif.delays, (std::vector<int>{500, 500}));
    const std::vector<double> first = MeanColour(Out(), 0), last = MeanColour(Out(), 1);
    EXPECT_GT(first[1], 200);  // green, not the red of the key frame
    EXPECT_LT(first[0], 40);
    EXPECT_GT(last[2], 200);  // blue
    EXPECT_LT(last[1], 40);
}

// One H.264 stream with B-frames and a key frame every half second, in the containers that
// state its times differently (a transport stream decodes ahead of the times it shows, a raw
// stream states none): each gives the GIF that the MP4 gives, whole and in a part that starts
// past a key frame.
TEST_F(CliMakeClip, OneStreamInAnyContainerGivesTheSamePages) {
    const std::string coded =
        "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -c:v libx264 "
        "-bf 2 -g 5 -pix_fmt yuv420p ";
    const std::vector<std::string> clips = {
        Clip("clip.mp4", coded + "OUT"), Clip("clip.ts", coded + "-f mpegts OUT"),
        Clip("clip.h264", coded + "-f h264 OUT"), Clip("clip.mkv", coded + "OUT")};
    for (const std::vector<std::string>& part :
         {std::vector<std::string>{"--force"},
          std::vector<std::string>{"--force", "--start", "0.75", "--duration", "1"}}) {
        std::vector<std::string> made;
        for (const std::string& clip : clips) {
            const std::string gif = clip + ".gif";
            const test::CliResult result = test::RunMake(gif, part, {clip});
            ASSERT_EQ(result.exitCode, 0) << clip << ": " << result.err;
            std::ifstream in(gif, std::ios::binary);
            made.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (std::size_t i = 1; i < clips.size(); ++i)
            EXPECT_TRUE(made[i] == made[0]) << clips[i] << " with " << part.size() << " options";
    }
}

// ---- The picture's size ----

struct DisplayCase {
    const char* name;
    const char* filters;   // after the two halves are put side by side
    const char* metadata;  // given to the coded stream, copied; empty for none
    int width;             // of the pages at the clip's own size
    int height;
};

class CliMakeClipDisplay : public CliMakeClip, public testing::WithParamInterface<DisplayCase> {};

// Each page looks like the clip's frame as ffmpeg itself shows it, upright and at its
// display size: red and blue halves, so that a turn the wrong way round cannot pass.
TEST_P(CliMakeClipDisplay, PagesTakeTheClipsDisplaySizeAndStandAsFfmpegShowsThem) {
    const DisplayCase& c = GetParam();
    std::string clip = Clip("coded.mp4",
                            "-f lavfi -i color=red:size=32x32:rate=10:duration=0.5 -f lavfi -i "
                            "color=blue:size=32x32:rate=10:duration=0.5 -filter_complex "
                            "'[0:v][1:v]hstack" +
                                std::string(c.filters) + "' -c:v libx264 -pix_fmt yuv444p OUT");
    if (*c.metadata != '\0')
        clip = Clip("shown.mp4", "-i '" + clip + "' -c copy " + c.metadata + " OUT");
    const std::string shown = Clip("shown.png", "-i '" + clip + "' -frames:v 1 OUT");
    const test::CliResult result = RunCli({"make", "-o", Out(), "--size", "max", clip});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    imaging::PictureEngine gif, reference;
    gif.LoadFromFile(Out());
    ASSERT_EQ(gif.PageWidthOf(0), c.width);
    ASSERT_EQ(gif.PageHeightOf(0), c.height);
    reference.LoadFromFile(shown);
    EXPECT_LT(MeanDifference(gif.RenderPage(0, c.width, c.height),
                             reference.RenderPage(0, c.width, c.height)),
              16);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, CliMakeClipDisplay,
    testing::Values(DisplayCase{"AsCoded", "", "", 64, 32},
                    // A phone held upright stores its frames on their side and says how to
                    // turn them.
                    DisplayCase{"AQuarterTurn", "", "-metadata:s:v:0 rotate=90", 32, 64},
                    DisplayCase{"AHalfTurn", "", "-metadata:s:v:0 rotate=180", 64, 32},
                    DisplayCase{"ThreeQuarterTurns", "", "-metadata:s:v:0 rotate=270", 32, 64},
                    // Pixels twice as wide as high are shown so.
                    DisplayCase{"WidePixels", ",setsar=2", "", 128, 32},
                    // A ratio within 1% of square comes of a rounded crop or scale: kept, it
                    // would cost the page two columns.
                    DisplayCase{"PixelsSquareButForRounding", ",scale=400:200,setsar=200/201", "",
                                400, 200}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

// ---- Turned clips: where a mark lands ----

// Where the bright pixels of a picture lie, inclusive.
struct Box {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Box BrightBox(const imaging::RgbPicture& picture) {
    Box box;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.rgb[(std::size_t(y) * picture.width + x) * 3 + 1] > 128) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The track's display matrix written into an MP4 file's tkhd box: a, b, c, d in whole units,
// the translation that keeps the picture in view, as a phone writes it.
void SetDisplayMatrix(const std::string& path, int a, int b, int c, int d, int tx, int ty) {
    std::string bytes = test::ReadFile(path);
    const std::size_t tkhd = bytes.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    // Version 0 holds its times in 4 bytes, version 1 in 8.
    std::size_t at = tkhd + 4 + 4 + (bytes[tkhd + 4] == 1 ? 32 : 20) + 16;
    const std::int32_t matrix[9] = {a << 16, b << 16,  0,        c << 16, d << 16,
                                    0,       tx << 16, ty << 16, 1 << 30};
    for (const std::int32_t value : matrix)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes[at++] = static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct TurnCase {
    const char* name;
    int a, b, c, d, tx, ty;  // the display matrix
    const char* size;
    int width, height;  // of the pages
    Box mark;           // where an upright viewer shows the mark
};

class CliMakeClipTurn : public CliMakeClip, public testing::WithParamInterface<TurnCase> {};

// A 48x32 clip stored with a white 8x6 mark near its top left corner (columns 4 to 11, rows
// 2 to 7); its display matrix turns it as a phone's does. The mark must land where the
// matrix shows it, within a pixel, at the clip's size and scaled to half.
TEST_P(CliMakeClipTurn, TheMarkLandsWhereTheDisplayMatrixShowsIt) {
    const TurnCase& c = GetParam();
    const std::string clip =
        Clip("marked.mp4",
             "-f lavfi -i 'color=black:size=48x32:rate=10:duration=0.3,"
             "drawbox=x=4:y=2:w=8:h=6:color=white:t=fill' -c:v libx264 -qp 0 -pix_fmt yuv444p OUT");
    SetDisplayMatrix(clip, c.a, c.b, c.c, c.d, c.tx, c.ty);
    const test::CliResult result = RunCli({"make", "-o", Out(), "--size", c.size, clip});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    imaging::PictureEngine gif;
    gif.LoadFromFile(Out());
    ASSERT_EQ(gif.PageWidthOf(0), c.width);
    ASSERT_EQ(gif.PageHeightOf(0), c.height);
    const Box box = BrightBox(gif.RenderPage(0, c.width, c.height));
    EXPECT_NEAR(box.left, c.mark.left, 1);
    EXPECT_NEAR(box.right, c.mark.right, 1);
    EXPECT_NEAR(box.top, c.mark.top, 1);
    EXPECT_NEAR(box.bottom, c.mark.bottom, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, CliMakeClipTurn,
    testing::Values(
        TurnCase{"Upright", 1, 0, 0, 1, 0, 0, "max", 48, 32, {4, 11, 2, 7}},
        // (x, y) shows at (31 - y, x).
        TurnCase{"QuarterClockwise", 0, 1, -1, 0, 32, 0, "max", 32, 48, {24, 29, 4, 11}},
        TurnCase{"QuarterClockwiseHalved", 0, 1, -1, 0, 32, 0, "16x24", 16, 24, {12, 14, 2, 5}},
        // (x, y) shows at (47 - x, 31 - y).
        TurnCase{"HalfRound", -1, 0, 0, -1, 48, 32, "max", 48, 32, {36, 43, 24, 29}},
        // (x, y) shows at (y, 47 - x).
        TurnCase{"QuarterAnticlockwise", 0, -1, 1, 0, 0, 48, "max", 32, 48, {2, 7, 36, 43}},
        TurnCase{
            "QuarterAnticlockwiseHalved", 0, -1, 1, 0, 0, 48, "16x24", 16, 24, {1, 3, 18, 21}}),
    [](const testing::TestParamInfo<TurnCase>& info) { return info.param.name; });

// ---- Turned clips: as the same frames stored upright ----

struct UprightCase {
    const char* name;
    const char* format;  // as coded
    const char* turn;    // ffmpeg's filter laying the upright frames on their side
    const char* rotate;  // the display rotation that stands them up again
    const char* size;    // of the pages
};

class CliMakeClipUpright : public CliMakeClip, public testing::WithParamInterface<UprightCase> {};

// A clip stored on its side gives the pages of the same frames stored upright, at its own size
// and scaled: its chroma, coded at half the width and height, is taken across the page as the
// upright frames' is, as players show it. Scaled on its side and then turned, its pages were
// 9 to 17 levels from the upright clip's on average; now they are within one.
TEST_P(CliMakeClipUpright, GivesThePagesOfTheSameFramesStoredUpright) {
    const UprightCase& c = GetParam();
    const std::string coding = std::string(" -c:v libx264 -qp 0 -pix_fmt ") + c.format + " OUT";
    const std::string upright =
        Clip("upright.mp4", "-f lavfi -i testsrc=size=32x48:rate=10:duration=0.3" + coding);
    const std::string side = Clip("side.mp4", "-i '" + upright + "' -vf " + c.turn + coding);
    const std::string turned =
        Clip("turned.mp4", "-i '" + side + "' -c copy -metadata:s:v:0 rotate=" + c.rotate + " OUT");
    const std::string uprightGif = (folder_ / "upright.gif").string();
    test::CliResult result = RunCli({"make", "-o", uprightGif, "--size", c.size, upright});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = RunCli({"make", "-o", Out(), "--size", c.size, turned});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    imaging::PictureEngine expected, gif;
    expected.LoadFromFile(uprightGif);
    gif.LoadFromFile(Out());
    const int width = expected.PageWidthOf(0), height = expected.PageHeightOf(0);
    ASSERT_EQ(gif.PageWidthOf(0), width);
    ASSERT_EQ(gif.PageHeightOf(0), height);
    EXPECT_LT(
        MeanDifference(gif.RenderPage(0, width, height), expected.RenderPage(0, width, height)),
        1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, CliMakeClipUpright,
    testing::Values(
        UprightCase{"QuarterClockwiseHalved", "yuv420p", "transpose=clock", "90", "16x24"},
        UprightCase{"QuarterAnticlockwiseDoubled", "yuv420p", "transpose=cclock", "270", "64x96"},
        UprightCase{"QuarterClockwiseToAnOddScale", "yuv420p", "transpose=clock", "90", "20x30"},
        UprightCase{"HalfRoundDoubled", "yuv420p", "hflip,vflip", "180", "64x96"},
        UprightCase{"TenBitsAtItsOwnSize", "yuv420p10le", "transpose=clock", "90", "max"},
        UprightCase{"TenBitsHalved", "yuv420p10le", "transpose=cclock", "270", "16x24"},
        // Chroma at full size stays whole either way up.
        UprightCase{"AllTheChromaHalved", "yuv444p", "transpose=clock", "90", "16x24"}),
    [](const testing::TestParamInfo<UprightCase>& info) { return info.param.name; });

// ---- Colour ----

struct ColourCase {
    const char* name;
    const char* coding;  // how ffmpeg turns the RGB into YUV, and what it declares
};

class CliMakeClipColour : public CliMakeClip, public testing::WithParamInterface<ColourCase> {};

// A saturated colour comes back within a few levels only when the matrix and the range the
// stream declares are the ones its YUV is turned back with.
TEST_P(CliMakeClipColour, TurnsYuvBackWithTheMatrixAndRangeTheStreamDeclares) {
    const std::string clip =
        Clip("colour.mp4", "-f lavfi -i color=0xD02090:size=32x32:rate=10:duration=0.3 " +
                               std::string(GetParam().coding) + " -c:v libx264 -crf 0 OUT");
    const test::CliResult result = RunCli({"make", "-o", Out(), "--size", "max", clip});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<double> mean = MeanColour(Out(), 0);
    EXPECT_NEAR(mean[0], 0xD0, 4);
    EXPECT_NEAR(mean[1], 0x20, 4);
    EXPECT_NEAR(mean[2], 0x90, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CliMakeClipColour,
    testing::Values(
        ColourCase{"Bt709Limited",
                   "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv444p "
                   "-colorspace bt709 -color_range tv"},
        ColourCase{"Bt709Full",
                   "-vf scale=out_color_matrix=bt709:out_range=pc,format=yuv444p "
                   "-colorspace bt709 -color_range pc"},
        ColourCase{"Bt601Limited",
                   "-vf scale=out_color_matrix=bt601:out_range=tv,format=yuv444p "
                   "-colorspace smpte170m -color_range tv"},
        // Nothing declared: BT.601 and limited range, as the libraries code such a stream.
        ColourCase{"NothingDeclared", "-vf format=yuv444p"}),
    [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// ---- Damage, pictures and refusals ----

TEST_F(CliMakeClip, AClipCutShortIsRefusedByNameOrGivesThePagesBeforeTheCut) {
    for (const char* codec : {"libvpx-vp9", "libx264 -movflags +faststart"}) {
        SCOPED_TRACE(codec);
        const std::string whole =
            Pattern(std::string(codec).starts_with("libx") ? "cut.mp4" : "cut.webm", codec, 4);
        const std::string cut = CutShort(whole, 0.6);
        test::CliResult result = RunCli({"make", "-o", Out(), cut});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("gifloom-cli: make: The clip \"" + cut + "\" is damaged at "),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(Out()));

        result = RunCli({"make", "-o", Out(), "--damaged", "keep", cut});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("the pages before it are kept"), std::string::npos) << result.err;
        const Gif gif = ReadGif(Out());
        EXPECT_GT(gif.pages, 10);
        EXPECT_LT(gif.pages, 60);
        fs::remove(Out());
    }
}

TEST_F(CliMakeClip, AClipAmongPicturesGivesItsPagesInPlaceWithItsOwnTimes) {
    const std::string picture =
        Clip("still.png", "-f lavfi -i color=white:size=64x36 -frames:v 1 OUT");
    const std::string clip = Pattern("clip.webm", "libvpx-vp9", 1, 10);
    const test::CliResult result =
        RunCli({"make", "-o", Out(), "--interval", "0.5", "--size", "max", picture, clip, picture});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Gif gif = ReadGif(Out());
    EXPECT_EQ(gif.delays,
              (std::vector<int>{500, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 500}));
    EXPECT_GT(MeanColour(Out(), 0)[2], 240);   // the white picture first
    EXPECT_GT(MeanColour(Out(), 11)[2], 240);  // and last
}

TEST_F(CliMakeClip, AClipWithoutVideoIsRefusedByName) {
    const std::string sound = Clip("sound.m4a", "-f lavfi -i sine=duration=0.5 -c:a aac OUT");
    const test::CliResult result = RunCli({"make", "-o", Out(), sound});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(test::Said("make", "\"" + sound + "\" holds no video stream.")),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(Out()));
}

// Lists of other files, named as clips: each would have its entries read (a live playlist
// waited on) if the libraries were let open them.
struct ListCase {
    const char* name;
    const char* text;  // CLIP stands for a real clip's path
    const char* says;
};

TEST_F(CliMakeClip, PlaylistsManifestsAndScriptsAreRefusedByWhatTheyAreAndNothingTheyNameIsRead) {
    const std::string clip = Pattern("real.ts", "libx264", 1, 10);
    const ListCase kCases[] = {
        {"hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nCLIP\n#EXT-X-ENDLIST\n",
         "it is an HLS playlist, which names other files"},
        {"live.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nCLIP\n",
         "it is an HLS playlist, which names other files"},
        {"dash.mp4",
         "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
         "mediaPresentationDuration=\"PT1S\" "
         "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">"
         "<BaseURL>CLIP</BaseURL><Period><AdaptationSet>"
         "<Representation id=\"0\" bandwidth=\"1\"><SegmentBase/></Representation>"
         "</AdaptationSet></Period></MPD>\n",
         "it is a DASH manifest, which names other files"},
        {"concat.mp4", "ffconcat version 1.0\nfile 'CLIP'\n",
         "it is a concat script, which names other files"},
    };
    for (const ListCase& list : kCases) {
        SCOPED_TRACE(list.name);
        const std::string path = (folder_ / list.name).string();
        std::string text = list.text;
        text.replace(text.find("CLIP"), 4, clip);
        std::ofstream(path) << text;
        const std::string says = "\"" + path + "\" cannot be read as a clip: " + list.says +
                                 "; a clip is read from its own file only.";
        const test::CliResult made = RunCli({"make", "-o", Out(), path});
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_NE(made.err.find(says), std::string::npos) << made.err;
        EXPECT_FALSE(fs::exists(Out()));
        const test::CliResult told = RunCli({"info", path});
        EXPECT_EQ(told.exitCode, 1);
        EXPECT_NE(told.err.find(says), std::string::npos) << told.err;
        EXPECT_EQ(told.out, "");
    }
}

TEST_F(CliMakeClip, MorePagesThanAGifHoldsAreRefusedBeforeDecodingSayingWhatFits) {
    // 65,600 tiny frames, two hundredths of a second each.
    const std::string clip =
        Clip("long.mkv", "-f lavfi -i color=size=16x16:rate=50:duration=1312 -c:v mpeg4 OUT");
    const test::CliResult result = RunCli({"make", "-o", Out(), "--fps", "50", clip});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("would give 65600 pages, more than a GIF holds (65535); at most "
                              "49.95 pages a second, or a part of at most 1310 s, would fit"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(Out()));
}

struct ClipUsageCase {
    const char* option;
    const char* value;
    const char* says;
};

class CliMakeClipUsage : public CliMakeClip, public testing::WithParamInterface<ClipUsageCase> {};

TEST_P(CliMakeClipUsage, ExitsWithTwoAndSaysWhy) {
    const test::CliResult result =
        RunCli({"make", "-o", Out(), GetParam().option, GetParam().value, "clip.mp4"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliMakeClipUsage,
    testing::Values(ClipUsageCase{"--start", "-1", "--start takes seconds from 0"},
                    ClipUsageCase{"--start", "1,5", "--start takes seconds from 0"},
                    ClipUsageCase{"--duration", "0", "--duration takes seconds above 0"},
                    ClipUsageCase{"--duration", "nan", "--duration takes seconds above 0"},
                    ClipUsageCase{"--damaged", "ignore", "--damaged takes fail or keep"}));

}  // namespace
