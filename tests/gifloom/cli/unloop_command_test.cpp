// gifloom-cli unloop: one line per file, every file tried, exit 1 when any failed.
#include <gtest/gtest.h>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

using test::RunCli;
using test::gif::BuildGif;
using test::gif::GifSpec;

// Fields not set here keep GifSpec's defaults. beforeLoop holds finished extension blocks as raw
// bytes, so several can be joined with +, and loopLast asks for the loop block behind the images.
GifSpec Spec(const std::string& version, bool loop, std::string beforeLoop = "",
             bool loopLast = false) {
    GifSpec spec;
    spec.version = version;
    spec.loop = loop;
    spec.beforeLoop = std::move(beforeLoop);
    spec.loopLast = loopLast;
    return spec;
}

// exitCode and changed are separate because an untouched file need not be a failure: a GIF without
// a loop block exits 0 with changed false. name becomes part of the test's name, so it must be
// unique and hold only letters and digits.
struct UnloopCase {
    const char* name;
    std::string bytes;
    int exitCode;
    const char* line;  // after "FILE: "
    bool changed;
};

class CliUnloop : public testing::TestWithParam<UnloopCase> {};

TEST_P(CliUnloop, SaysWhatBecameOfTheFile) {
    const UnloopCase& c = GetParam();
    test::TempFolder folder;
    const auto path = folder.Write("f.gif", c.bytes);
    const test::CliResult result = RunCli({"unloop", path.string()});
    EXPECT_EQ(result.exitCode, c.exitCode);
    // The path is known only once the temporary folder exists, so the full line is put together
    // here and not in the case.
    const std::string line = path.string() + ": " + c.line + "\n";
    // A success is expected on standard output, a failure on standard error in the form Said gives
    // it; the other stream must stay empty, so a message sent to both fails as well.
    EXPECT_EQ(c.exitCode == 0 ? result.out : result.err,
              c.exitCode == 0 ? line : test::Said("unloop", path.string() + ": " + c.line));
    EXPECT_EQ(c.exitCode == 0 ? result.err : result.out, "");
    // A loop block takes 19 bytes: 3 to open the extension, 11 of application identifier, 5 for
    // the sub-block with the count and the terminator. An unchanged file keeps its length, as the
    // 30 bytes of Truncated do.
    EXPECT_EQ(test::ReadFile(path).size(), c.bytes.size() - (c.changed ? 19 : 0));
}

// The prefix makes these run as Files/CliUnloop, apart from the plain TEST of the same suite name
// below.
INSTANTIATE_TEST_SUITE_P(
    Files, CliUnloop,
    testing::Values(
        UnloopCase{"Looping", BuildGif(Spec("GIF89a", true)), 0, "loop block removed", true},
        UnloopCase{"NotLooping", BuildGif(Spec("GIF89a", false)), 0,
                   "no loop block before the first image, unchanged", false},
        // Any writer may put other extensions first: the block is found behind them.
        UnloopCase{
            "BehindACommentAndAGraphicControl",
            BuildGif(Spec("GIF89a", true,
                          test::gif::CommentBlock(std::string(250, 'c')) +
                              test::gif::CommentBlock("second") + test::gif::GraphicControl(10))),
            0, "loop block removed", true},
        UnloopCase{"AfterTheImages", BuildGif(Spec("GIF89a", true, "", true)), 0,
                   "no loop block before the first image, unchanged", false},
        UnloopCase{"CommentCutShort",
                   BuildGif(Spec("GIF89a", true, test::gif::CommentBlock("abc"))).substr(0, 17), 1,
                   "the file ends early (truncated), unchanged", false},
        UnloopCase{"Gif87a", BuildGif(Spec("GIF87a", true)), 0,
                   "GIF87a carries no loop block, unchanged", false},
        UnloopCase{"NotAGif", "just some text", 1, "not a GIF file, unchanged", false},
        UnloopCase{"Truncated", BuildGif(Spec("GIF89a", true)).substr(0, 30), 1,
                   "the file ends early (truncated), unchanged", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliUnloop, GoesOnAfterAFailureAndExitsWithOne) {
    test::TempFolder folder;
    const auto first = folder.Write("1.gif", BuildGif(GifSpec{}));
    // Only the path is formed and nothing is written there, so this argument fails. It stands
    // between two good files: the output line for 3.gif proves that the run went on.
    const auto missing = folder / "2.gif";
    const auto third = folder.Write("3.gif", BuildGif(GifSpec{}));
    const test::CliResult result =
        RunCli({"unloop", first.string(), missing.string(), third.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, first.string() + ": loop block removed\n" + third.string() +
                              ": loop block removed\n");
    EXPECT_EQ(result.err, test::Said("unloop", missing.string() + ": no such file"));
}

}  // namespace
