// gifloom-cli divide: the files written, the refusals, existing files, usage.
#include <gtest/gtest.h>

#include <filesystem>

#include <vips/vips8>

#include "gifloom/cli/divided_pages.h"
#include "gifloom/resources/resource_ids.h"
#include "gifloom/resources/string_table.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/divided_files.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/gifloom/output/gif_bytes.h"

namespace {

namespace fs = std::filesystem;
using test::FilesIn;
using test::PixelsOf;
using test::Positions;
using test::RunCli;

class CliDivide : public test::DividedFilesTest {};

TEST_F(CliDivide, WritesEveryPageAsCoalescedWithAManifest) {
    const fs::path gif = test::Fixture("mixed_disposal_subframes.gif");
    const test::CliResult result =
        RunCli({"divide", gif.string(), "-o", out.string(), "--manifest"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected;
    for (int i = 1; i <= 7; ++i)
        expected.push_back("mixed_disposal_subframes-00" + std::to_string(i) + ".png");
    expected.push_back("mixed_disposal_subframes.json");
    EXPECT_EQ(FilesIn(out), expected);
    // ImageMagick's coalescing on black, one 48 x 32 frame under the other.
    const vips::VImage reference = vips::VImage::new_from_file(
        test::Fixture("mixed_disposal_subframes_coalesced.png").c_str());
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(PixelsOf(out / expected[static_cast<std::size_t>(i)]) ==
                    PixelsOf(reference.extract_area(0, i * 32, 48, 32)))
            << expected[static_cast<std::size_t>(i)];
    }
    const std::string manifest = test::ReadFile(out / "mixed_disposal_subframes.json");
    EXPECT_NE(manifest.find("\"loop\": 0,"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("{\"file\": \"mixed_disposal_subframes-004.png\", \"delay_ms\": 0}"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("{\"file\": \"mixed_disposal_subframes-005.png\", \"delay_ms\": 500}"),
              std::string::npos)
        << manifest;
}

TEST_F(CliDivide, RefusesWhatIsNotAnAnimatedGifWithTheEditorsMessage) {
    test::gif::GifSpec onePage;
    onePage.frames = 1;
    Positions(20, 10).pngsave((folder / "still.png").c_str());
    const fs::path inputs[] = {folder.Write("one.gif", test::gif::BuildGif(onePage)),
                               folder / "still.png"};
    for (const fs::path& in : inputs) {
        const test::CliResult result = RunCli({"divide", in.string(), "-o", out.string()});
        EXPECT_EQ(result.exitCode, 1) << in;
        EXPECT_EQ(result.err, "gifloom-cli: divide: " + in.string() + ": " +
                                  GifloomString(IDS_CANNOT_DIVIDE_GIF) + "\n");
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
    const fs::path missing = folder / "missing.gif";
    const test::CliResult result = RunCli({"divide", missing.string(), "-o", out.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "gifloom-cli: divide: " + test::UserTextOfQuery(missing.string()) + "\n");
}

TEST_F(CliDivide, NeverReplacesAFileUnlessForced) {
    const fs::path gif = test::Fixture("mixed_disposal_subframes.gif");
    folder.Write("out/mixed_disposal_subframes-002.png", "keep me");
    const test::CliResult refused = RunCli({"divide", gif.string(), "-o", out.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("mixed_disposal_subframes-002.png: already exists"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"mixed_disposal_subframes-002.png"});
    EXPECT_EQ(test::ReadFile(out / "mixed_disposal_subframes-002.png"), "keep me");

    const test::CliResult forced = RunCli({"divide", gif.string(), "-o", out.string(), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(FilesIn(out).size(), 7u);
    EXPECT_EQ(
        vips::VImage::new_from_file((out / "mixed_disposal_subframes-002.png").c_str()).width(),
        48);
}

TEST(CliDividePages, NamesHaveThreeDigitsAtLeastAndAsManyAsTheCountNeeds) {
    EXPECT_EQ(cli::PageFileName("walk", 1, 3), "walk-001.png");
    EXPECT_EQ(cli::PageFileName("walk", 999, 999), "walk-999.png");
    EXPECT_EQ(cli::PageFileName("walk", 7, 1000), "walk-0007.png");
    EXPECT_EQ(cli::PageFileName("walk", 1000, 1000), "walk-1000.png");
}

TEST(CliDivideUsage, WrongCommandLinesExitWithTwoAndWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"divide"},
        {"divide", "a.gif"},
        {"divide", "a.gif", "b.gif", "-o", "d"},
        {"divide", "a.gif", "-o"},
        {"divide", "--bogus", "a.gif", "-o", "d"},
    };
    for (const auto& args : cases) {
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2) << args.size() << " " << args.back();
        EXPECT_NE(result.err.find("Try 'gifloom-cli --help'"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists("d"));
    }
    const test::CliResult help = RunCli({"--help"});
    EXPECT_NE(help.out.find("divide IN.gif -o DIR [--manifest] [--force]"), std::string::npos);
}

}  // namespace
