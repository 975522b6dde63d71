// gifloom-cli grid: tiles that put back together give the picture, the refusals, usage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/animation/burst_tiles.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/divided_files.h"
#include "tests/gifloom/output/gif_bytes.h"

namespace {

namespace fs = std::filesystem;
using test::FilesIn;
using test::PixelsOf;
using test::Positions;
using test::RunCli;

// Checks the grid command by cutting pictures whose pixels encode their position and joining the
// tiles again. Each GridCase gives the argument as typed, the numbers it should be read as, the
// picture's size and the last file name expected; the parameterised test runs once for each.
// Further tests run the installed program through the shell, refuse pictures that cannot be cut
// evenly, and refuse arguments that are no valid grid. A refusal of the picture exits with 1 and a
// wrong command line with 2.
struct GridCase {
    std::string grid;
    int columns, rows, width, height;
    std::string lastName;  // the last tile's file, which shows the digits of the names
};

class CliGrid : public test::DividedFilesTest, public testing::WithParamInterface<GridCase> {};

// The tiles joined in their order, row by row, are the picture pixel for pixel: a tile cut
// from the wrong place, of the wrong size or written in the wrong order cannot pass.
TEST_P(CliGrid, TilesJoinedRowByRowGiveThePictureBack) {
    const GridCase& c = GetParam();
    const vips::VImage picture = Positions(c.width, c.height);
    const fs::path in = folder / "sheet.png";
    picture.pngsave(in.c_str());
    const test::CliResult result = RunCli({"grid", c.grid, in.string(), "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The list is sorted by name, so it matches the order of the tiles only while the numbers are
    // padded to one width.
    const std::vector<std::string> names = FilesIn(out);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(c.columns * c.rows));
    EXPECT_EQ(names.back(), c.lastName);
    std::vector<vips::VImage> tiles;
    for (const std::string& name : names) {
        const vips::VImage tile = vips::VImage::new_from_file((out / name).c_str());
        // Exact for each case below: 96 / 3 = 32 and 80 / 40 = 2, with no remainder.
        EXPECT_EQ(tile.width(), c.width / c.columns) << name;
        EXPECT_EQ(tile.height(), c.height / c.rows) << name;
        tiles.push_back(tile);
    }
    // arrayjoin fills a row of c.columns tiles before it starts the next, the order in which the
    // names must count.
    const vips::VImage joined =
        vips::VImage::arrayjoin(tiles, vips::VImage::option()->set("across", c.columns));
    EXPECT_TRUE(PixelsOf(joined) == PixelsOf(picture));
    EXPECT_EQ(result.out, in.string() + ": " + std::to_string(names.size()) + " tiles written to " +
                              out.string() + "\n");
}

// The capital X in 5X1 must be read like the small one, and 1x4 and 5x1 cover a single column and
// a single row.
INSTANTIATE_TEST_SUITE_P(
    Grids, CliGrid,
    testing::Values(GridCase{"3x2", 3, 2, 96, 40, "sheet-006.png"},
                    GridCase{"1x4", 1, 4, 30, 64, "sheet-004.png"},
                    GridCase{"5X1", 5, 1, 50, 7, "sheet-005.png"},
                    // More tiles than three digits name: the names stay in order.
                    GridCase{"40x30", 40, 30, 80, 60, "sheet-1200.png"}));

using CliGridProgram = test::DividedFilesTest;

// The small gifloom-cli links no picture library: it must hand grid to the program that does.
TEST_F(CliGridProgram, TheInstalledCommandCutsTheGrid) {
    // 8 x 6 pixels cut 2x3 give six tiles of 4 x 2.
    Positions(8, 6).pngsave((folder / "sheet.png").c_str());
    // The single quotes keep the shell from splitting the paths; they hold as long as no path
    // contains a quote itself.
    const std::string command = std::string("'") + GIFLOOM_CLI + "' grid 2x3 '" +
                                (folder / "sheet.png").string() + "' -o '" + out.string() +
                                "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(FilesIn(out).size(), 6u);
}

using CliGridRefusal = test::DividedFilesTest;

TEST_F(CliGridRefusal, RefusesAnUnevenGridAndAnAnimationWithoutWritingAnything) {
    Positions(100, 75).pngsave((folder / "odd.png").c_str());
    // The number of frames stays at the spec's default, which the refusal below states as 3 pages.
    test::gif::GifSpec animated;
    animated.width = 60;
    animated.height = 40;
    const fs::path gif = folder.Write("animated.gif", test::gif::BuildGif(animated));
    // The first grid fails on the width alone (75 / 5 = 15 is exact), the second on the height
    // alone (100 / 4 = 25 is exact), and the third asks for more columns than the picture has
    // pixels.
    const struct {
        std::string grid;
        fs::path in;
        std::string why;
    } cases[] = {
        {"3x5", folder / "odd.png",
         "100x75 does not divide into 3x5 equal tiles (the width must be a multiple of 3, "
         "the height of 5)"},
        {"4x2", folder / "odd.png",
         "100x75 does not divide into 4x2 equal tiles (the width must be a multiple of 4, "
         "the height of 2)"},
        {"200x1", folder / "odd.png",
         "100x75 does not divide into 200x1 equal tiles (the width must be a multiple of "
         "200, the height of 1)"},
        {"2x2", gif, "60x40, 3 pages; grid cuts a picture of one page"},
    };
    for (const auto& c : cases) {
        const test::CliResult result = RunCli({"grid", c.grid, c.in.string(), "-o", out.string()});
        EXPECT_EQ(result.exitCode, 1) << c.grid;
        EXPECT_EQ(result.err, "gifloom-cli: grid: " + c.in.string() + ": " + c.why + "\n");
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
}

TEST(CliGridUsage, GridsThatAreNoGridOrTooManyTilesExitWithTwoAndWriteNothing) {
    // Both limits are crossed: 1x1 is a single tile, while 101x100 makes 10100 and 10001x1 one too
    // many. 99999999999 does not fit in 32 bits and must be refused, not wrapped round to a
    // smaller number.
    const std::vector<std::string> grids = {"1x1",     "0x4",     "4x0",           "3",
                                            "3x",      "x3",      "3x2x1",         "a3x2",
                                            "101x100", "10001x1", "99999999999x1", "3 x2"};
    for (const std::string& grid : grids) {
        const test::CliResult result = RunCli({"grid", grid, "a.png", "-o", "d"});
        EXPECT_EQ(result.exitCode, 2) << grid;
        EXPECT_EQ(result.err, "gifloom-cli: grid: '" + grid +
                                  "' is not a grid of 2 to 10000 tiles, as COLSxROWS (3x2: 3 "
                                  "columns, 2 rows)\nTry 'gifloom-cli grid --help'.\n")
            << grid;
        EXPECT_FALSE(fs::exists("d"));
    }
    // Here the grid is left out, so a.png stands in its place; then comes an option that divide
    // takes and grid does not; then -o is missing.
    test::ExpectUsageErrorsWriteNothing({
        {"grid", "a.png", "-o", "d"},
        {"grid", "2x2", "a.png", "-o", "d", "--manifest"},
        {"grid", "2x2", "a.png"},
    });
    EXPECT_NE(RunCli({"--help"}).out.find("grid COLSxROWS IN -o DIR [--force]"), std::string::npos);
}

}  // namespace
