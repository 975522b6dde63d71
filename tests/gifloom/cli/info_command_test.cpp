// gifloom-cli info: what each file holds in words or as JSON, or the reason without its prefix.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vips/vips8>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

using test::RunCli;

using test::UserTextOfQuery;

// Three pages of 0.1 s, four colours, a loop block with this count.
std::string ThreePageGif(std::uint16_t loopCount) {
    test::gif::GifSpec spec;
    // The count is of repeats after the first showing: 2 is reported as playing 3 times.
    spec.loopCount = loopCount;
    return test::gif::BuildGif(spec);
}

TEST(CliInfo, TellsEachFileInWords) {
    test::TempFolder folder;
    test::gif::GifSpec five;
    five.frames = 5;
    five.width = 30;
    five.height = 20;
    // Without a loop block the GIF plays once, which the report must keep apart from a loop count
    // of 0.
    five.loop = false;
    const auto a = folder.Write("a.gif", test::gif::BuildGif(five));
    const auto b = folder.Write("b.gif", ThreePageGif(2));
    // This file brings uneven delays, one of them zero. The zero is reported as it stands and adds
    // nothing to the total of 1.60 s.
    const auto fixture = test::Fixture("mixed_disposal_subframes.gif");
    const test::CliResult result = RunCli({"info", a.string(), b.string(), fixture.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared, which also fixes the order of the reports to that of the
    // arguments.
    EXPECT_EQ(result.out, a.string() +
                              ": GIF, 30x20, 5 pages\n"
                              "  delays: 0.10 s, 0.10 s, 0.10 s, 0.10 s, 0.10 s\n"
                              "  duration: 0.50 s\n"
                              "  plays: once\n"
                              "  colours: 4 (a palette)\n"
                              "  transparency: no\n" +
                              b.string() +
                              ": GIF, 16x16, 3 pages\n"
                              "  delays: 0.10 s, 0.10 s, 0.10 s\n"
                              "  duration: 0.30 s\n"
                              "  plays: 3 times\n"
                              "  colours: 4 (a palette)\n"
                              "  transparency: no\n" +
                              fixture.string() +
                              ": GIF, 48x32, 7 pages\n"
                              "  delays: 0.10 s, 0.20 s, 0.30 s, 0.00 s, 0.50 s, 0.10 s, 0.40 s\n"
                              "  duration: 1.60 s\n"
                              "  plays: for ever\n"
                              "  colours: 4 (a palette)\n"
                              "  transparency: yes\n");
    EXPECT_EQ(result.err, "");
}

TEST(CliInfo, NamesTheFormatAndColoursOfStillPictures) {
    VIPS_INIT("gifloom_cli_tests");
    test::TempFolder folder;
    const vips::VImage rgb =
        (vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)) + 90)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::string jpeg = (folder / "photo.jpg").string();
    const std::string sticker = (folder / "sticker.png").string();
    rgb.write_to_file(jpeg.c_str());
    rgb.bandjoin(255).write_to_file(sticker.c_str());
    const auto fpx =
        folder.Write("photo.fpx", test::fpx::BuildFlashPix(test::fpx::Solid(120, 90, 0, 0, 255)));
    const test::CliResult result = RunCli({"info", jpeg, sticker, fpx.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, jpeg +
                              ": JPEG, 40x30, 1 page\n"
                              "  colours: full, 8 bits a channel, RGB\n"
                              "  transparency: no\n" +
                              sticker +
                              ": PNG, 40x30, 1 page\n"
                              "  colours: full, 8 bits a channel, RGB with alpha\n"
                              "  transparency: yes\n" +
                              fpx.string() +
                              ": FlashPix, 120x90, 1 page\n"
                              "  colours: full, 8 bits a channel, RGB\n"
                              "  transparency: no\n");
}

// A GIF of 2x2 pages of these delays, each page of its own colour (so that none is merged).
std::string GifOfDelays(const test::TempFolder& folder, const std::string& name,
                        const std::vector<int>& delaysMs) {
    VIPS_INIT("gifloom_cli_tests");
    std::vector<vips::VImage> pages;
    for (std::size_t i = 0; i < delaysMs.size(); ++i)
        pages.push_back(vips::VImage::black(2, 2, vips::VImage::option()->set("bands", 3))
                            .new_from_image({double(i % 256), double(i / 256 * 40), 0.0})
                            .cast(VIPS_FORMAT_UCHAR));
    vips::VImage joined = vips::VImage::arrayjoin(
        pages, vips::VImage::option()->set("across", 1));
    joined = joined.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    joined.set("page-height", 2);
    joined.set("delay", delaysMs);
    const std::string path = (folder / name).string();
    joined.gifsave(path.c_str(), vips::VImage::option()->set("effort", 1));
    return path;
}

// A long GIF's delays fit in a line: runs of equal delays, or the commonest with their
// counts; --json keeps every one.
TEST(CliInfo, CondensesALongListOfDelays) {
    test::TempFolder folder;
    std::vector<int> runs(40, 100);
    runs.push_back(200);
    runs.insert(runs.end(), 742, 100);
    std::vector<int> mixed;
    for (int i = 0; i < 20; ++i) mixed.push_back(i % 2 == 0 ? 50 : 40);
    for (int delay : {100, 200, 300, 400}) mixed.push_back(delay);
    const struct {
        const char* name;
        std::vector<int> delays;
        std::string line;
    } cases[] = {
        {"few", {100, 200, 100}, "0.10 s, 0.20 s, 0.10 s"},
        {"runs", runs, "40 x 0.10 s, 0.20 s, 742 x 0.10 s"},
        {"mixed", mixed, "10 x 0.04 s, 10 x 0.05 s, 0.10 s, 3 others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gif = GifOfDelays(folder, std::string(c.name) + ".gif", c.delays);
        const test::CliResult words = RunCli({"info", gif});
        EXPECT_EQ(words.exitCode, 0) << words.err;
        EXPECT_NE(words.out.find("\n  delays: " + c.line + "\n"), std::string::npos) << words.out;
        const test::CliResult json = RunCli({"info", "--json", gif});
        EXPECT_EQ(nlohmann::json::parse(json.out)[0]["delays_ms"], nlohmann::json(c.delays));
    }
}

// A photo turned by its EXIF tag is told upright, with its stored size and the tag; a
// picture stored with a palette, and alpha, are named.
TEST(CliInfo, TellsAPhotosTurnAndItsStoredBits) {
    VIPS_INIT("gifloom_cli_tests");
    test::TempFolder folder;
    const vips::VImage grey =
        (vips::VImage::black(40, 30) + 200)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    vips::VImage turned = grey.copy();
    turned.set("orientation", 6);
    const std::string jpeg = (folder / "turned.jpg").string();
    turned.jpegsave(jpeg.c_str());
    const std::string indexed = (folder / "indexed.png").string();
    grey.pngsave(indexed.c_str(),
                 vips::VImage::option()->set("palette", true)->set("bitdepth", 2));
    const std::string deep = (folder / "deep.png").string();
    (grey.cast(VIPS_FORMAT_USHORT) * 256)
        .cast(VIPS_FORMAT_USHORT)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))
        .bandjoin(65535)
        .pngsave(deep.c_str());
    const test::CliResult result = RunCli({"info", jpeg, indexed, deep});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, jpeg +
                              ": JPEG, 30x40, 1 page\n"
                              "  orientation: 6 (shown turned a quarter clockwise), stored 40x30\n"
                              "  colours: full, 8 bits a channel, grey\n"
                              "  transparency: no\n" +
                              indexed +
                              ": PNG, 40x30, 1 page\n"
                              "  colours: full, 8 bits a channel, RGB (stored as a palette of 2 "
                              "bits a pixel)\n"
                              "  transparency: no\n" +
                              deep +
                              ": PNG, 40x30, 1 page\n"
                              "  colours: full, 16 bits a channel, grey with alpha\n"
                              "  transparency: yes\n");
    const nlohmann::json json = nlohmann::json::parse(RunCli({"info", "--json", jpeg}).out)[0];
    EXPECT_EQ(json["orientation"], 6);
    EXPECT_EQ(json["stored_width"], 40);
    EXPECT_EQ(json["stored_height"], 30);
    EXPECT_EQ(json["width"], 30);
}

TEST(CliInfo, JsonGivesTheSameFactsOneObjectALine) {
    test::TempFolder folder;
    const auto gif = folder.Write("walk.gif", ThreePageGif(0));
    const auto once = folder.Write("once.gif", test::gif::BuildGif([] {
                                       test::gif::GifSpec spec;
                                       spec.loop = false;
                                       return spec;
                                   }()));
    const auto missing = folder / "missing.gif";
    const test::CliResult result =
        RunCli({"info", "--json", gif.string(), missing.string(), once.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, test::Said("info", UserTextOfQuery(missing.string())));
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 4) << result.out;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0],
              nlohmann::json::parse(R"({"file": ")" + gif.string() +
                                    R"(", "format": "GIF", "width": 16, "height": 16, "pages": 3,
                               "delays_ms": [100, 100, 100], "duration_ms": 300, "loop": 0,
                               "colours": 4, "transparency": false, "bits_per_sample": null,
                               "palette_bits": null, "orientation": 1, "stored_width": 16,
                               "stored_height": 16})"));
    EXPECT_TRUE(json[1]["loop"].is_null());
    // Nothing readable: an empty list, still JSON.
    const test::CliResult none = RunCli({"info", "--json", missing.string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(none.out), nlohmann::json::array());
}

TEST(CliInfo, UnreadableFilesGiveTheReasonWithTheProgramsPrefix) {
    test::TempFolder folder;
    const auto good = folder.Write("good.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const auto text = folder.Write("notes.gif", "not a picture at all");
    const auto missing = folder / "missing.jpg";
    const test::CliResult result = RunCli({"info", missing.string(), good.string(), text.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.rfind(good.string() + ": GIF, 16x16, 3 pages\n", 0), 0u) << result.out;
    // The reason names the file: it is named once, after the program's prefix.
    EXPECT_EQ(result.err, test::Said("info", UserTextOfQuery(missing.string())) +
                              test::Said("info", UserTextOfQuery(text.string())));
    EXPECT_EQ(result.err.find(imaging::kErrorPrefix), std::string::npos);
}

// A compressed stream is refused by its own magic before any loader or clip reader looks at
// it, whatever the header's later bytes spell: a gzip's time and name can spell the brand of
// a HEIF picture or an MPEG-4 movie, and a library that looked inside would unpack it whole.
TEST(CliInfo, CompressedFilesAreRefusedByTheirMagicWhateverTheirHeaderSpells) {
    test::TempFolder folder;
    // A FITS header in a stored deflate block: what the FITS library would have unpacked.
    std::string fits;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                             "NAXIS   =                    2", "NAXIS1  =                  100",
                             "NAXIS2  =                  100", "END"})
        fits += std::string(card).append(80 - std::string(card).size(), ' ');
    fits.resize(2880 + 100 * 100, ' ');
    const std::string stored = std::string("\x01", 1) + char(fits.size() & 0xFF) +
                               char(fits.size() >> 8) + char(~fits.size() & 0xFF) +
                               char((~fits.size() >> 8) & 0xFF) + fits;
    // Magic, method, flags (a name follows), then the time, extra flags and system bytes.
    const auto gzip = [&](const std::string& spelt) {
        return std::string("\x1F\x8B\x08\x08", 4) + spelt + '\0' + stored + std::string(8, '\0');
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* kind;
    } kCases[] = {
        {"photo.heic", gzip("ftypheic"), "a compressed file"},
        {"photo.avif", gzip("ftypavif"), "a compressed file"},
        {"clip.mp4", gzip("ftypisom"), "a compressed file"},
        {"old.tif", std::string("\x1F\x9D\x90\0ftypmif1", 12) + fits, "a compressed file"},
        {"sheet.png", "PK\x03\x04" + std::string(4, '\0') + "ftypheic" + fits, "a ZIP archive"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write(c.name, c.bytes).string();
        const std::string says =
            "\"" + path + "\" is " + c.kind + ", a format that is not supported.";
        const test::CliResult told = RunCli({"info", path});
        EXPECT_EQ(told.exitCode, 1);
        EXPECT_EQ(told.err, test::Said("info", says));
        const std::string out = (folder / "out.gif").string();
        const test::CliResult made = RunCli({"make", "-o", out, path});
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_NE(made.err.find(says), std::string::npos) << made.err;
    }
}

// A clip made by ffmpeg from args (OUT stands for its path) in folder.
std::string Clip(const test::TempFolder& folder, const std::string& name, const std::string& args) {
    const std::string path = (folder / name).string();
    // -nostdin keeps ffmpeg from waiting for input and -y lets it overwrite a file of the same
    // name.
    std::string command = "ffmpeg -v error -nostdin -y " + args;
    // Only the first OUT is replaced, so args must contain it and no earlier path may hold those
    // letters; without it, replace throws. The quotes keep a path with spaces whole in the shell.
    command.replace(command.find("OUT"), 3, "'" + path + "'");
    // A failed ffmpeg run is recorded but does not stop the test, and the path is returned even if
    // no file was made.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// A clip is told by its content and described from its header and packets: its container,
// coding, the size it is shown at (turned, its pixels' aspect applied) beside the stored
// one, its frames, rate and length, and the pages make takes at its default rate.
TEST(CliInfo, DescribesAClipInWordsAndJson) {
    test::TempFolder folder;
    const std::string webm =
        Clip(folder, "clip.webm",
             "-f lavfi -i testsrc=size=64x36:rate=30:duration=2 -c:v libvpx-vp9 OUT");
    const std::string stored =
        Clip(folder, "stored.mov",
             "-f lavfi -i testsrc=size=48x32:rate=25:duration=1 -vf setsar=2 -c:v libx264 OUT");
    // No name ending tells it apart; the turn is set where a stream is copied.
    const std::string turned = Clip(
        folder, "turned.bin", "-i '" + stored + "' -c copy -metadata:s:v:0 rotate=180 -f mov OUT");
    const std::string ntsc =
        Clip(folder, "ntsc.mkv",
             "-f lavfi -i testsrc=size=32x32:rate=30000/1001:duration=1 -c:v mpeg4 OUT");
    const test::CliResult words = RunCli({"info", webm, turned, ntsc});
    EXPECT_EQ(words.exitCode, 0) << words.err;
    EXPECT_EQ(words.out.substr(0, words.out.find(ntsc)),
              webm +
                  ": WebM, 64x36, 30 pages at 15 a second\n"
                  "  video: VP9, 64x36 as stored\n"
                  "  frames: 60, 30 a second\n"
                  "  duration: 2.00 s\n" +
                  turned +
                  ": QuickTime, 96x32, 15 pages at 15 a second\n"
                  "  video: H.264, 48x32 as stored, turned half round\n"
                  "  frames: 25, 25 a second\n"
                  "  duration: 1.00 s\n");
    EXPECT_NE(words.out.find(ntsc + ": Matroska, 32x32, "), std::string::npos) << words.out;
    EXPECT_NE(words.out.find("  frames: 30, 29.97 a second\n"), std::string::npos) << words.out;

    const test::CliResult json = RunCli({"info", "--json", turned});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)[0],
              nlohmann::json::parse(R"({"file": ")" + turned + R"(", "format": "QuickTime",
                  "width": 96, "height": 32, "pages": 15, "delays_ms": null,
                  "duration_ms": 1000, "loop": null, "colours": null, "transparency": false,
                  "clip": {"codec": "H.264", "coded_width": 48, "coded_height": 32,
                           "turned_degrees": 180, "frames": 25, "frame_rate": 25,
                           "variable_rate": false, "slowest_rate": 25, "fastest_rate": 25,
                           "pages_per_second": 15}})"));
}

// A clip whose frames come at varying times (a phone's, a screen recording) says so, with
// its mean rate over its length and the range; a steady one does not.
TEST(CliInfo, TellsAClipsVariableRate) {
    test::TempFolder folder;
    // A second at 30 frames a second, then 30 frames at 10.
    const std::string varying = Clip(
        folder, "varying.mkv",
        "-f lavfi -i testsrc=size=32x32:rate=30:duration=2 "
        "-vf \"setpts='if(lt(N\\,30)\\,N/30\\,1+(N-30)/10)/TB'\" -fps_mode passthrough "
        "-c:v mpeg4 OUT");
    const test::CliResult words = RunCli({"info", varying});
    EXPECT_EQ(words.exitCode, 0) << words.err;
    EXPECT_NE(words.out.find("  frames: 60, 15.3 a second on the mean, varying from 10 to 30.3\n"),
              std::string::npos)
        << words.out;
    const nlohmann::json clip = nlohmann::json::parse(RunCli({"info", "--json", varying}).out)[0]["clip"];
    EXPECT_EQ(clip["variable_rate"], true);
    EXPECT_NEAR(clip["slowest_rate"].get<double>(), 10, 0.01);
}

// Two frames thirty days apart: more milliseconds than an int holds, in words and in JSON.
TEST(CliInfo, AClipOfWeeksStatesItsWholeLength) {
    test::TempFolder folder;
    const std::string clip =
        Clip(folder, "month.mkv",
             "-f lavfi -i testsrc=size=16x16:rate=1:duration=2 -vf "
             "settb=1/1000,setpts=N*2592000000 -fps_mode vfr -c:v libx264 OUT");
    const test::CliResult words = RunCli({"info", clip});
    EXPECT_EQ(words.exitCode, 0) << words.err;
    EXPECT_NE(words.out.find("  duration: 2592001.00 s\n"), std::string::npos) << words.out;
    const test::CliResult json = RunCli({"info", "--json", clip});
    EXPECT_EQ(nlohmann::json::parse(json.out)[0]["duration_ms"], 2592001000LL) << json.out;
}

// A file that is no picture and no clip keeps the picture's reason; a clip that cannot give
// pages says why, as make does.
TEST(CliInfo, AClipWithoutPagesSaysWhy) {
    test::TempFolder folder;
    const std::string sound =
        Clip(folder, "sound.m4a", "-f lavfi -i sine=duration=0.5 -c:a aac OUT");
    const auto text = folder.Write("notes.mp4", "not a clip at all");
    const test::CliResult result = RunCli({"info", sound, text.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test::Said("info", "\"" + sound + "\" holds no video stream.") +
                              test::Said("info", UserTextOfQuery(text.string())));
}

}  // namespace
