// gifloom-cli with files whose headers mislead a reader: sizes past a reader's bounds and a
// grid that names a tile that is not there, each refused in the program's words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/support/TempFolder.h"

namespace {

using test::RunCli;

// A 32-bit number as an ISO media box holds it, most significant byte first.
std::string BigEndian32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The grid picture of two tiles whose second names no item, with its first ispe box (the
// grid's) set to width x height, and the second tile's id set to tile.
std::string Grid(std::uint32_t width, std::uint32_t height, char tile) {
    std::string heif = test::ReadFile(test::Fixture("heif_grid_missing_tile.heic"));
    const std::size_t ispe = heif.find("ispe");
    heif.replace(ispe + 8, 8, BigEndian32(width) + BigEndian32(height));
    // dimg: from item 1, two references, to item 2 and to the missing item.
    const std::size_t dimg = heif.find("dimg");
    heif[dimg + 11] = tile;
    return heif;
}

struct MisleadingCase {
    const char* name;
    const char* file;
    std::string bytes;
    const char* says;            // "" stands for the file's name; empty: the file is made
    bool decodingFinds = false;  // the header is whole: info describes the file
};

class CliMisleadingHeader : public testing::TestWithParam<MisleadingCase> {};

// Each is refused by info (but for the grid, whose fault only decoding finds) and by make,
// with the file named once and what is wrong with it; never as a clip, nor in a library's
// words that say nothing of the file ("bad seek", "Device or resource busy").
TEST_P(CliMisleadingHeader, IsRefusedSayingWhatIsWrong) {
    const test::TempFolder folder;
    const std::string path = folder.Write(GetParam().file, GetParam().bytes).string();
    const std::string out = (folder / "out.gif").string();
    // On several workers libvips 8.14 now and then loses a grid tile's failure and shows
    // what its buffer held; one worker shows the fault every time.
    const test::CliResult made = RunCli({"make", "--threads", "1", "-o", out, path});
    const std::string says = GetParam().says;
    if (says.empty()) {
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return;
    }
    const std::string text =
        says.substr(0, says.find('"') + 1) + path + says.substr(says.find('"') + 1);
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_EQ(made.err, test::Said("make", text) + test::Said("make", "no picture could be read; " +
                                                                          out + " not written"));
    if (!GetParam().decodingFinds) {
        const test::CliResult told = RunCli({"info", path});
        EXPECT_EQ(told.exitCode, 1);
        EXPECT_EQ(told.err, test::Said("info", text));
    }
}

const std::string kY4mFrame = "FRAME\n" + std::string(96, '\x80');

INSTANTIATE_TEST_SUITE_P(
    Files, CliMisleadingHeader,
    testing::Values(
        MisleadingCase{"HugeY4m", "big.y4m",
                       "YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg\n" + kY4mFrame,
                       "The clip \"\" is too large (100000 x 100000 pixels; clips are read up "
                       "to 268435455 pixels a frame)."},
        // Within the pictures' bound, past the video library's.
        MisleadingCase{"Y4mPastTheLibrarysBound", "wide.y4m",
                       "YUV4MPEG2 W20000 H20000 F25:1 Ip C420jpeg\n" + kY4mFrame,
                       "The clip \"\" is too large (20000 x 20000 pixels; clips are read up to "
                       "268435455 pixels a frame)."},
        MisleadingCase{"SmallY4m", "small.y4m", "YUV4MPEG2 W8 H8 F25:1 Ip C420jpeg\n" + kY4mFrame,
                       ""},
        MisleadingCase{"HeifOfHugeIspe", "huge.heic", Grid(100000, 100000, 99),
                       "The picture \"\" is too large (100000 x 100000 pixels; HEIF pictures "
                       "are read up to 16384 x 16384)."},
        MisleadingCase{"GridTileNamingNothing", "grid.heic", Grid(128, 64, 99),
                       "The picture \"\" is truncated or corrupt (HEIF: Missing grid images: "
                       "Tile image ID=99 is not a proper image).",
                       true},
        MisleadingCase{"GridOfTwoRealTiles", "whole.heic", Grid(128, 64, 2), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
