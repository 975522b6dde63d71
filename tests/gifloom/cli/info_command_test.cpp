// gifloom-cli info: page count, size and format code, or the reason without its prefix.
#include <gtest/gtest.h>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/imaging/flashpix_writer.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

using test::RunCli;

using test::UserTextOfQuery;

TEST(CliInfo, OneLinePerFile) {
    test::TempFolder folder;
    test::gif::GifSpec five;
    five.frames = 5;
    five.width = 30;
    five.height = 20;
    const auto a = folder.Write("a.gif", test::gif::BuildGif(five));
    const auto b = folder.Write("b.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const test::CliResult result = RunCli({"info", a.string(), b.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, a.string() + ": 5 pages, 30x20, format 2\n" + b.string() +
                              ": 3 pages, 16x16, format 2\n");
    EXPECT_EQ(result.err, "");
}

TEST(CliInfo, UnreadableFilesGiveTheReasonWithoutItsPrefix) {
    test::TempFolder folder;
    const auto good = folder.Write("good.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const auto text = folder.Write("notes.gif", "not a picture at all");
    const auto missing = folder / "missing.jpg";
    const test::CliResult result = RunCli({"info", missing.string(), good.string(), text.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, good.string() + ": 3 pages, 16x16, format 2\n");
    const std::string expected = missing.string() + ": " + UserTextOfQuery(missing.string()) +
                                 "\n" + text.string() + ": " + UserTextOfQuery(text.string()) +
                                 "\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.err.find(imaging::kErrorPrefix), std::string::npos);
}

TEST(CliInfo, FlashPixPicturesHaveAFormatCodeOfTheirOwn) {
    test::TempFolder folder;
    const auto fpx =
        folder.Write("photo.fpx", test::fpx::BuildFlashPix(test::fpx::Solid(120, 90, 0, 0, 255)));
    const test::CliResult result = RunCli({"info", fpx.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, fpx.string() + ": 1 page, 120x90, format 4\n");
}

}  // namespace
