// gifloom-cli divide: the files written, the refusals, existing files, usage.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "gifloom/cli/divided_pages.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/divided_files.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::FilesIn;
using test::PixelsOf;
using test::Positions;
using test::RunCli;

// Runs the divide command on real GIFs and checks the exit status, both output streams and the
// files left on disk. Tests on this fixture inherit a started picture library, a temporary folder
// and out, a path inside that folder which nothing creates beforehand, so an empty FilesIn(out)
// also holds when the command never made the folder. Most tests compare whole messages, so an
// extra line on the error stream fails them. The last two tests need no fixture: they check the
// naming of pages and the command lines refused as usage errors.
class CliDivide : public test::DividedFilesTest {};

TEST_F(CliDivide, WritesEveryPageAsCoalescedWithAManifest) {
    const fs::path gif = test::Fixture("mixed_disposal_subframes.gif");
    const test::CliResult result =
        RunCli({"divide", gif.string(), "-o", out.string(), "--manifest"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected;
    // The fixed "00" is enough because i stays at one digit.
    for (int i = 1; i <= 7; ++i)
        expected.push_back("mixed_disposal_subframes-00" + std::to_string(i) + ".png");
    // FilesIn sorts by name, and '-' comes before '.', so the manifest belongs after all the
    // pages.
    expected.push_back("mixed_disposal_subframes.json");
    EXPECT_EQ(FilesIn(out), expected);
    // ImageMagick's coalescing on black, one 48 x 32 frame under the other.
    const vips::VImage reference = vips::VImage::new_from_file(
        test::Fixture("mixed_disposal_subframes_coalesced.png").c_str());
    // Page i starts at row i * 32 of the reference strip: for i = 3, the file ending in -004, that
    // is rows 96 to 127.
    for (int i = 0; i < 7; ++i) {
        // Comparing inside EXPECT_TRUE makes a failure print the file's name instead of pixel
        // values.
        EXPECT_TRUE(PixelsOf(out / expected[static_cast<std::size_t>(i)]) ==
                    PixelsOf(reference.extract_area(0, i * 32, 48, 32)))
            << expected[static_cast<std::size_t>(i)];
    }
    const std::string manifest = test::ReadFile(out / "mixed_disposal_subframes.json");
    EXPECT_NE(manifest.find("\"loop\": 0,"), std::string::npos) << manifest;
    // The fourth page has no delay in the GIF, and the manifest must say 0 rather than raise it to
    // some minimum.
    EXPECT_NE(manifest.find("{\"file\": \"mixed_disposal_subframes-004.png\", \"delay_ms\": 0}"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("{\"file\": \"mixed_disposal_subframes-005.png\", \"delay_ms\": 500}"),
              std::string::npos)
        << manifest;
}

// Takes two digits at a time, so "77616c6b" gives "walk" and "e9" gives the single byte 0xE9. An
// odd digit at the end is dropped, and stoi throws if a pair does not start with a hex digit,
// which fails the calling test.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// File names on Linux are bytes; the manifest stays JSON that a strict parser reads, and
// gives every name back byte for byte.
TEST_F(CliDivide, ManifestOfNamesThatAreNotUtf8IsJsonThatGivesTheBytesBack) {
    // Neither byte is valid UTF-8 here: 0xE9 opens a sequence of three bytes that 0xFF cannot
    // continue, and 0xFF never occurs in UTF-8. That is why the source below shows two replacement
    // characters.
    const std::string name = "walk\xE9\xFF";  // Latin-1 "walké" and a byte no text has
    const fs::path gif = folder / (name + ".gif");
    fs::copy_file(test::Fixture("mixed_disposal_subframes.gif"), gif);
    const test::CliResult result =
        RunCli({"divide", gif.string(), "-o", out.string(), "--manifest"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // parse throws on ill-formed UTF-8, so a manifest that copied the raw name would already fail
    // here.
    const nlohmann::json manifest = nlohmann::json::parse(test::ReadFile(out / (name + ".json")));
    EXPECT_EQ(manifest["source"], "walk\uFFFD\uFFFD.gif");
    EXPECT_EQ(FromHex(manifest["source_hex"]), name + ".gif");
    ASSERT_EQ(manifest["pages"].size(), 7u);
    EXPECT_EQ(manifest["pages"][4]["delay_ms"], 500);
    for (std::size_t i = 0; i < 7; ++i) {
        // The readable name has lost its bytes to replacement characters; only the hex form leads
        // back to the file on disk.
        const std::string file = FromHex(manifest["pages"][i]["file_hex"]);
        EXPECT_EQ(file, name + "-00" + std::to_string(i + 1) + ".png");
        EXPECT_TRUE(fs::exists(out / file)) << i;
    }
}

// A page that cannot be written (a full disk) ends the run: the message names the user's
// file, not the scratch file written first, and the pages the run placed are taken back.
TEST_F(CliDivide, AFailedDivideTakesBackItsPagesAndNamesThePage) {
    const int side = 96;
    // Arithmetic on a vips image gives floats, so each page is cast back to 8 bits and marked as
    // sRGB before it is joined and saved.
    const auto rgb = [](const vips::VImage& image) {
        return image.cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    };
    const auto flat = [&](int grey) {
        return rgb(vips::VImage::black(side, side, vips::VImage::option()->set("bands", 3)) + grey);
    };
    const vips::VImage noise =
        vips::VImage::gaussnoise(side, side, vips::VImage::option()->set("sigma", 80.0));
    // The noise page is the fourth of six: three pages are already placed when it fails, and two
    // are still to come. The flat greys differ from one another, so no two neighbouring pages are
    // alike.
    const vips::VImage pages[] = {flat(0),   flat(40),
                                  flat(80),  rgb(vips::VImage::bandjoin({noise, noise, noise})),
                                  flat(120), flat(160)};
    // One image across stacks the pages downwards into a strip of 96 x 576; copy() gives an image
    // of its own whose metadata may be set.
    vips::VImage strip =
        vips::VImage::arrayjoin(std::vector<vips::VImage>(std::begin(pages), std::end(pages)),
                                vips::VImage::option()->set("across", 1))
            .copy();
    // Tells gifsave to cut the strip into six pages of 96 rows. Without it the GIF would hold one
    // tall page, which divide refuses for another reason.
    strip.set("page-height", side);
    const fs::path gif = folder / "six.gif";
    strip.gifsave(gif.c_str());
    test::CliResult result;
    {
        // The GIF is saved before the limit starts, and the block ends the limit before the
        // checks. The flat pages must stay under 4096 bytes as PNGs, or the run would fail on an
        // earlier page than the one expected.
        const test::FileSizeLimit full(4096);  // the noise page's PNG takes more
        result = RunCli({"divide", gif.string(), "-o", out.string(), "--manifest"});
    }
    EXPECT_EQ(result.exitCode, 1);
    const std::string failing = (out / "six-004.png").string();
    EXPECT_EQ(result.err,
              "gifloom-cli: divide: Cannot write \"" + failing + "\": File too large.\n");
    // The manifest was asked for too, so this also shows that none is left after a failure.
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
}

// One line that names the file and says what it is, not the window's text with its
// instructions for the window.
TEST_F(CliDivide, RefusesWhatIsNotAnAnimatedGifInOneLine) {
    test::gif::GifSpec onePage;
    onePage.frames = 1;
    Positions(20, 10).pngsave((folder / "still.png").c_str());
    const std::pair<fs::path, std::string> inputs[] = {
        {folder.Write("one.gif", test::gif::BuildGif(onePage)),
         "a GIF of one page; there is nothing to divide"},
        {folder / "still.png", "not a GIF; divide takes an animated GIF"}};
    // Both inputs write to the same out, so each refusal must leave it empty for the next.
    for (const auto& [in, says] : inputs) {
        const test::CliResult result = RunCli({"divide", in.string(), "-o", out.string()});
        EXPECT_EQ(result.exitCode, 1) << in;
        EXPECT_EQ(result.err, "gifloom-cli: divide: " + in.string() + ": " + says + "\n");
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
    const fs::path missing = folder / "missing.gif";
    const test::CliResult result = RunCli({"divide", missing.string(), "-o", out.string()});
    EXPECT_EQ(result.exitCode, 1);
    // The expected reason is taken from the query itself, so this test checks the prefix and the
    // single line, not the library's wording.
    EXPECT_EQ(result.err, "gifloom-cli: divide: " + test::UserTextOfQuery(missing.string()) + "\n");
}

// A batch pays the start-up once: each GIF is divided as if alone, and one that fails is
// named while the others still go on. Two GIFs of one name would write the same pages.
TEST_F(CliDivide, SeveralGifsAreEachDividedAndEachFailureIsNamed) {
    test::gif::GifSpec threePages;
    threePages.frames = 3;
    test::gif::GifSpec onePage;
    onePage.frames = 1;
    const std::string a = folder.Write("a.gif", test::gif::BuildGif(threePages)).string();
    const std::string b = folder.Write("b.gif", test::gif::BuildGif(threePages)).string();
    const std::string one = folder.Write("one.gif", test::gif::BuildGif(onePage)).string();
    // Another folder but the same stem: its first page would also be a-001.png.
    const std::string again = folder.Write("again/a.gif", test::gif::BuildGif(threePages)).string();
    const std::string missing = (folder / "missing.gif").string();
    // The order matters: b comes after every failing input, so its pages prove that the run went
    // on, and again comes after a, so it is the one refused.
    const test::CliResult result =
        RunCli({"divide", a, missing, one, again, b, "--manifest", "-o", out.string()});
    // One failed input is enough for status 1, even though two GIFs were divided.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(FilesIn(out),
              (std::vector<std::string>{"a-001.png", "a-002.png", "a-003.png", "a.json",
                                        "b-001.png", "b-002.png", "b-003.png", "b.json"}));
    EXPECT_EQ(result.out, a + ": 3 pages written to " + out.string() + "\n" + b +
                              ": 3 pages written to " + out.string() + "\n");
    // The messages follow the order of the command line: missing, one, again.
    EXPECT_EQ(result.err,
              "gifloom-cli: divide: " + test::UserTextOfQuery(missing) + "\n" +
                  "gifloom-cli: divide: " + one +
                  ": a GIF of one page; there is nothing to divide\n" + "gifloom-cli: divide: " +
                  again + ": its pages would have the names of an earlier file's; not written\n");
}

TEST_F(CliDivide, NeverReplacesAFileUnlessForced) {
    const fs::path gif = test::Fixture("mixed_disposal_subframes.gif");
    // Only the second page's name is taken, so a check made page by page would already have
    // written the first.
    folder.Write("out/mixed_disposal_subframes-002.png", "keep me");
    const test::CliResult refused = RunCli({"divide", gif.string(), "-o", out.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("mixed_disposal_subframes-002.png: already exists"),
              std::string::npos)
        << refused.err;
    // The list must hold the old file alone: a refusal may not leave page 1 beside it.
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"mixed_disposal_subframes-002.png"});
    EXPECT_EQ(test::ReadFile(out / "mixed_disposal_subframes-002.png"), "keep me");

    const test::CliResult forced = RunCli({"divide", gif.string(), "-o", out.string(), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // Seven pages and no manifest, which was not asked for; the replaced file keeps its name and
    // counts once.
    EXPECT_EQ(FilesIn(out).size(), 7u);
    // The old text could not be opened as a picture, so a width of 48 shows that the page took its
    // place.
    EXPECT_EQ(
        vips::VImage::new_from_file((out / "mixed_disposal_subframes-002.png").c_str()).width(),
        48);
}

// The system's own reason for the folder that cannot be made, whatever it is.
TEST_F(CliDivide, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason) {
    const fs::path gif = test::Fixture("mixed_disposal_subframes.gif");
    const std::string plain = folder.Write("plain", "a file").string();
    // The folder itself is a plain file, then its parent is one, then a parent's name of 300
    // characters is longer than the 255 bytes that common Linux file systems allow.
    const std::pair<std::string, int> folders[] = {
        {plain, ENOTDIR},
        {plain + "/pages", ENOTDIR},
        {(folder / std::string(300, 'n') / "pages").string(), ENAMETOOLONG}};
    for (const auto& [dir, error] : folders) {
        const test::CliResult result = RunCli({"divide", gif.string(), "-o", dir});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "gifloom-cli: divide: " + dir +
                                  ": cannot make this folder: " + std::strerror(error) + "\n");
    }
}

TEST(CliDividePages, NamesHaveThreeDigitsAtLeastAndAsManyAsTheCountNeeds) {
    EXPECT_EQ(cli::PageFileName("walk", 1, 3), "walk-001.png");
    EXPECT_EQ(cli::PageFileName("walk", 999, 999), "walk-999.png");
    // The count sets the width, not the page's own number: page 7 of 1000 gets four digits, so it
    // sorts before page 1000.
    EXPECT_EQ(cli::PageFileName("walk", 7, 1000), "walk-0007.png");
    EXPECT_EQ(cli::PageFileName("walk", 1000, 1000), "walk-1000.png");
}

TEST(CliDivideUsage, WrongCommandLinesExitWithTwoAndWriteNothing) {
    // In order: no input, no -o, an -o without its folder, and an unknown option.
    test::ExpectUsageErrorsWriteNothing({
        {"divide"},
        {"divide", "a.gif"},
        {"divide", "a.gif", "-o"},
        {"divide", "--bogus", "a.gif", "-o", "d"},
    });
    const test::CliResult help = RunCli({"--help"});
    EXPECT_NE(help.out.find("divide IN.gif... -o DIR [--manifest] [--force]"), std::string::npos);
}

}  // namespace
