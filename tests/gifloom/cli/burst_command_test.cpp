// gifloom-cli burst: the tiles written in their order, the refusals, usage.
#include <gtest/gtest.h>

#include <filesystem>

#include <vips/vips8>

#include "gifloom/animation/burst_tiles.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/divided_files.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;
using test::FilesIn;
using test::PixelsOf;
using test::Positions;
using test::RunCli;

// One run: count is the number of tiles asked for, 4 or 9, and width x height is the size of the
// picture they are cut from.
struct BurstCase {
    int count, width, height;
};

// DividedFilesTest is already a gtest fixture, so WithParamInterface adds only the parameter;
// TestWithParam would bring in a second testing::Test base.
class CliBurst : public test::DividedFilesTest, public testing::WithParamInterface<BurstCase> {};

TEST_P(CliBurst, WritesEachTileCutFromItsPlaceInTileOrder) {
    const BurstCase& c = GetParam();
    const vips::VImage picture = Positions(c.width, c.height);
    const fs::path in = folder / "shots.png";
    picture.pngsave(in.c_str());
    const test::CliResult result =
        RunCli({"burst", std::to_string(c.count), in.string(), "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Fatal, because the loop below opens each tile by name.
    ASSERT_EQ(FilesIn(out).size(), static_cast<std::size_t>(c.count));
    // Tiles per side: 4 tiles are 2x2, 9 are 3x3.
    const int grid = c.count == 4 ? 2 : 3;
    for (int k = 1; k <= c.count; ++k) {
        // The expected rectangle comes from BurstTile itself, so this test ties tile k to file k
        // and to its pixels, not the rounding of the rectangles.
        const animation::TileRect tile = *animation::BurstTile(grid, c.width, c.height, k);
        // A single digit after "00" is enough for the name, as k never passes 9.
        EXPECT_TRUE(PixelsOf(out / ("shots-00" + std::to_string(k) + ".png")) ==
                    PixelsOf(picture.extract_area(tile.left, tile.top, tile.width, tile.height)))
            << "tile " << k;
    }
}

// 640 does not divide by 3 (213, remainder 1), so 9 tiles of 640x480 cannot all be equally wide;
// 960x720 gives an even 320x240 each.
INSTANTIATE_TEST_SUITE_P(Grids, CliBurst,
                         testing::Values(BurstCase{4, 640, 480}, BurstCase{4, 960, 720},
                                         BurstCase{9, 640, 480}, BurstCase{9, 960, 720}));

using CliBurstBatch = test::DividedFilesTest;

// Several pictures in one run, each cut as if alone; the one that is no burst picture is
// named and the others are still cut.
TEST_F(CliBurstBatch, CutsEachPictureAndNamesTheOneThatFails) {
    const fs::path first = folder / "first.png", small = folder / "small.png",
                   last = folder / "last.png";
    Positions(640, 480).pngsave(first.c_str());
    Positions(64, 48).pngsave(small.c_str());
    Positions(960, 720).pngsave(last.c_str());
    const test::CliResult result =
        RunCli({"burst", "4", first.string(), small.string(), last.string(), "-o", out.string()});
    EXPECT_EQ(result.exitCode, 1);
    // Two pictures of 4 tiles each; small.png adds none.
    EXPECT_EQ(FilesIn(out).size(), 8u);
    EXPECT_TRUE(fs::exists(out / "first-004.png"));
    // last.png comes after the refused picture, so its fourth tile shows that the run went on.
    EXPECT_TRUE(fs::exists(out / "last-004.png"));
    // rfind from position 0 matches only at the start; the reason after the path is left open.
    EXPECT_EQ(result.err.rfind("gifloom-cli: burst: " + small.string() + ": ", 0), 0u)
        << result.err;
}

using CliBurstFailure = test::DividedFilesTest;

// A tile that cannot be written (a full disk) ends the run wherever it was being written:
// the message names that tile, and the tiles the run placed are taken back.
TEST_F(CliBurstFailure, AFailedTileTakesBackTheTilesWrittenAndNamesTheTile) {
    // Adding 90 turns the pixels into floats, hence the cast back to 8 bits before saving.
    const vips::VImage grey =
        (vips::VImage::black(640, 480, vips::VImage::option()->set("bands", 3)) + 90)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // At 160x120 the noise fits inside the middle tile, about 213x160, so no neighbour receives
    // any of it.
    const vips::VImage noise =
        vips::VImage::gaussnoise(160, 120, vips::VImage::option()->set("sigma", 80.0))
            .cast(VIPS_FORMAT_UCHAR);
    // Tile 5 of 9, the middle one, is noise whose PNG takes more than the limit; the eight
    // others of one grey take a few hundred bytes each.
    const animation::TileRect middle = *animation::BurstTile(3, 640, 480, 5);
    const fs::path in = folder / "shots.png";
    // Saved before the limit is set, since this file holds the noise too and would itself exceed
    // 4096 bytes.
    grey.insert(vips::VImage::bandjoin({noise, noise, noise}), middle.left, middle.top)
        .pngsave(in.c_str());
    test::CliResult result;
    {
        // RunCli runs in this process, so the block ends the limit's life before the checks;
        // result is declared outside to outlive it.
        const test::FileSizeLimit full(4096);
        result = RunCli({"burst", "9", in.string(), "-o", out.string()});
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("gifloom-cli: burst: Cannot write \"" +
                                       (out / "shots-005.png").string() + "\": File too large."))
        << result.err;
    // Empty means that no part of tile 5 stays behind either.
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
}

using CliBurstRefusal = test::DividedFilesTest;

TEST_F(CliBurstRefusal, RefusesWhatIsNotABurstPicture) {
    // The size is a valid one, so the three pages alone cause the refusal.
    test::gif::GifSpec animated;
    animated.width = 640;
    animated.height = 480;
    // One pixel too wide: the size must match exactly.
    Positions(641, 480).pngsave((folder / "wide.png").c_str());
    const std::pair<fs::path, std::string> inputs[] = {
        {folder / "wide.png", "641x480, 1 page"},
        {folder.Write("animated.gif", test::gif::BuildGif(animated)), "640x480, 3 pages"}};
    for (const auto& [in, found] : inputs) {
        const test::CliResult result = RunCli({"burst", "4", in.string(), "-o", out.string()});
        EXPECT_EQ(result.exitCode, 1) << in;
        EXPECT_EQ(result.err, "gifloom-cli: burst: " + in.string() + ": not a burst picture (" +
                                  found +
                                  "); burst takes one page of exactly 640x480 or 960x720\n");
        // Both inputs share the folder out, so it must still be empty after each.
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
}

TEST(CliBurstUsage, WrongCommandLinesExitWithTwoAndWriteNothing) {
    // In turn: a count other than 4 or 9, no count at all, and --manifest, which divide accepts
    // but burst does not.
    test::ExpectUsageErrorsWriteNothing({
        {"burst", "5", "a.jpg", "-o", "d"},
        {"burst", "a.jpg", "-o", "d"},
        {"burst", "4", "a.jpg", "-o", "d", "--manifest"},
    });
    const test::CliResult help = RunCli({"--help"});
    EXPECT_NE(help.out.find("burst 4|9 IN... -o DIR [--force]"), std::string::npos);
}

}  // namespace
