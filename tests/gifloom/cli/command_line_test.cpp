// gifloom-cli's command line: help, usage errors and exit codes, in process and as a program.
#include "gifloom/cli/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

using test::RunCli;

TEST(CliHelp, DescribesEveryCommand) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 0) << args[0];
        EXPECT_NE(result.out.find("info [--json] FILE..."), std::string::npos);
        EXPECT_NE(result.out.find("unloop FILE..."), std::string::npos);
        EXPECT_NE(result.out.find("make -o OUT.gif"), std::string::npos);
        EXPECT_NE(result.out.find("--version"), std::string::npos);
        EXPECT_NE(result.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
}

// A command's --help is that command's text alone: its synopsis, and no other command's.
TEST(CliHelp, ACommandsHelpDescribesThatCommandOnly) {
    const std::vector<std::pair<std::string, std::string>> synopses = {
        {"info", "info [--json] FILE..."},
        {"unloop", "unloop FILE..."},
        {"make", "make -o OUT.gif"},
        {"divide", "divide IN.gif... -o DIR"},
        {"burst", "burst 4|9 IN... -o DIR"},
        {"grid", "grid COLSxROWS IN -o DIR"},
        {"optimize", "optimize [--lossy N]"},
        {"compare", "compare [--json]"}};
    for (const auto& [command, synopsis] : synopses) {
        for (const std::vector<std::string>& asking :
             {std::vector<std::string>{command, "--help", "ignored.gif"},
              std::vector<std::string>{command, "-h", "ignored.gif"},
              std::vector<std::string>{"help", command}}) {
            const test::CliResult result = RunCli(asking);
            EXPECT_EQ(result.exitCode, 0) << command;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.rfind("Usage: gifloom-cli " + synopsis, 0), 0u) << result.out;
            EXPECT_NE(result.out.find("Exit status"), std::string::npos);
            for (const auto& [other, otherSynopsis] : synopses) {
                if (other != command) {
                    EXPECT_EQ(result.out.find(otherSynopsis), std::string::npos)
                        << command << " --help names " << other;
                }
            }
        }
    }
}

TEST(CliVersion, NamesTheProductAndTheFileVersion) {
    const test::CliResult result = RunCli({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Lumicrate gifloom-cli 1.2.0.14150\n");
    EXPECT_EQ(result.err, "");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
    const char* help;  // where the message sends the user
};

class CliUsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageError, ExitsWithTwoAndSaysWhy) {
    const test::CliResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with(std::string("\nTry '") + GetParam().help + "'.\n"))
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliUsageError,
    testing::Values(
        UsageCase{"NoCommand", {}, "no command", "gifloom-cli --help"},
        UsageCase{"UnknownCommand", {"split", "a.gif"}, "unknown command 'split'",
                  "gifloom-cli --help"},
        UsageCase{"InfoWithoutFiles", {"info"}, "no FILE", "gifloom-cli info --help"},
        UsageCase{"UnloopWithoutFiles", {"unloop"}, "no FILE", "gifloom-cli unloop --help"},
        UsageCase{"OnlyOptionEnd", {"unloop", "--"}, "no FILE", "gifloom-cli unloop --help"},
        UsageCase{"UnknownOption", {"unloop", "--keep", "a.gif"}, "'--keep'",
                  "gifloom-cli unloop --help"},
        UsageCase{"MakeOption", {"make", "-o", "a.gif", "--size", "big", "b.png"}, "'big'",
                  "gifloom-cli make --help"},
        UsageCase{"MakeThreads", {"make", "--threads", "0", "-o", "a.gif", "b.png"},
                  "--threads takes a count from 1 to 256", "gifloom-cli make --help"},
        UsageCase{"DivideWithoutFolder", {"divide", "a.gif"}, "-o DIR", "gifloom-cli divide --help"},
        UsageCase{"BurstCount", {"burst", "5", "a.jpg", "-o", "d"}, "give 4 or 9",
                  "gifloom-cli burst --help"},
        UsageCase{"GridOfOne", {"grid", "1x1", "a.png", "-o", "d"}, "2 to 10000 tiles",
                  "gifloom-cli grid --help"},
        UsageCase{"OptimizeLossy", {"optimize", "--lossy", "5000", "a.gif"}, "0 to 2000",
                  "gifloom-cli optimize --help"},
        UsageCase{"CompareRotate", {"compare", "--rotate", "45", "a.gif", "b.png"},
                  "90, 180 or 270", "gifloom-cli compare --help"},
        UsageCase{"HelpOfNoCommand", {"help", "split"}, "help takes one COMMAND",
                  "gifloom-cli --help"},
        UsageCase{"HelpOfTwo", {"help", "make", "info"}, "help takes one COMMAND",
                  "gifloom-cli --help"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliOptions, DoubleDashEndsOptions) {
    test::TempFolder folder;
    test::gif::GifSpec spec;
    folder.Write("-a.gif", test::gif::BuildGif(spec));
    const std::string dashed = (folder / "-a.gif").string();
    // Relative, so that the name really starts with a dash.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.path());
    const test::CliResult result = RunCli({"unloop", "--", "-a.gif"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "-a.gif: loop block removed\n");
}

// The program itself: its exit codes and which stream each line goes to.
struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

ProgramRun RunProgram(const test::TempFolder& folder, const std::string& arguments,
                      const std::string& environment = "") {
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    const std::string command =
        environment + "'" + GIFLOOM_CLI + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFile(out), test::ReadFile(err)};
}

TEST(CliProgram, ExitCodesOfTheRealProgram) {
    test::TempFolder folder;
    const auto gif = folder.Write("a.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const std::string quoted = "'" + gif.string() + "'";
    const std::string missing = "'" + (folder / "missing.gif").string() + "'";

    const ProgramRun help = RunProgram(folder, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("unloop FILE..."), std::string::npos);
    const ProgramRun makeHelp = RunProgram(folder, "help make");
    EXPECT_EQ(makeHelp.exitCode, 0);
    EXPECT_EQ(makeHelp.out.rfind("Usage: gifloom-cli make -o OUT.gif", 0), 0u) << makeHelp.out;
    EXPECT_EQ(makeHelp.out.find("unloop FILE..."), std::string::npos);

    const ProgramRun done = RunProgram(folder, "unloop " + quoted);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.out, gif.string() + ": loop block removed\n");
    EXPECT_EQ(done.err, "");

    // The launcher's own GIF reader gives every fact the full program gives.
    const ProgramRun json = RunProgram(folder, "info --json " + quoted);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)[0]["stored_width"], 16) << json.out;

    const ProgramRun failed = RunProgram(folder, "info " + quoted + " " + missing);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out.rfind(gif.string() + ": GIF, 16x16, 3 pages\n", 0), 0u) << failed.out;
    EXPECT_EQ(failed.err, test::Said("info", test::UserTextOfQuery((folder / "missing.gif").string())));

    // Standard error is a file here, so make prints no progress line.
    const std::string made = (folder / "made.gif").string();
    const ProgramRun make = RunProgram(folder, "make -o '" + made + "' " + quoted);
    EXPECT_EQ(make.exitCode, 0);
    EXPECT_EQ(make.out, "");
    EXPECT_EQ(make.err, test::Said("make", gif.string() + ": 3 pages; only the first is used "
                                                          "(--all-pages takes every page of a GIF)"));
    EXPECT_EQ(test::ReadFile(made).substr(0, 6), "GIF89a");

    // -o -: the same file on standard output, made in the temporary folder, left nowhere.
    const test::TempFolder scratch;
    const ProgramRun piped =
        RunProgram(folder, "make -o - " + quoted, "TMPDIR='" + scratch.path().string() + "' ");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, test::ReadFile(made));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

    EXPECT_EQ(RunProgram(folder, "frobnicate").exitCode, 2);
}

// Loading the picture library and what it links costs more than loop removal itself:
// unloop, help, version, and info and divide of GIFs run without it, and without the video
// libraries; a file of another format still gets them (the pages that divide writes are
// PNGs; a clip is described by the video family). The dynamic loader names every library it
// opens when LD_DEBUG asks it to.
TEST(CliProgram, OnlyThePictureCommandsLoadThePictureLibrary) {
    test::TempFolder folder;
    const auto gif = folder.Write("a.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const std::string quoted = "'" + gif.string() + "'";
    const std::string clip = "'" + (folder / "clip.mkv").string() + "'";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -f lavfi -i "
                           "testsrc=size=32x32:rate=10:duration=0.3 -c:v mpeg4 " +
                           clip)
                              .c_str()),
              0);
    const std::string pages = "'" + (folder / "pages").string() + "'";
    const std::string png = "'" + (folder / "pages" / "a-001.png").string() + "'";
    struct Case {
        std::string arguments;
        bool loadsPictureLibrary;
    } cases[] = {
        {"unloop " + quoted, false},
        {"--version", false},
        {"--help", false},
        {"info " + quoted, false},
        {"info --json " + quoted + " " + quoted, false},
        {"divide " + quoted + " --manifest -o " + pages, false},
        {"info " + png, true},
        {"info " + quoted + " " + png, true},
        {"info " + clip, true},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram(folder, c.arguments, "LD_DEBUG=libs ");
        EXPECT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.find("libvips") != std::string::npos, c.loadsPictureLibrary)
            << c.arguments;
        EXPECT_EQ(run.err.find("libavformat") != std::string::npos, c.loadsPictureLibrary)
            << c.arguments;
    }
}

// On a terminal make counts the pages on one line and ends it; script(1) runs it on a
// terminal of its own and copies what it shows to a file.
TEST(CliProgram, MakeShowsProgressOnlyOnATerminal) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1)";
    test::TempFolder folder;
    const auto gif = folder.Write("a.gif", test::gif::BuildGif(test::gif::GifSpec{}));
    const std::string make = std::string("'") + GIFLOOM_CLI + "' make -o '" +
                             (folder / "made.gif").string() + "' '" + gif.string() + "' '" +
                             gif.string() + "'";
    const std::string shown = (folder / "terminal.txt").string();
    const std::string command = "/usr/bin/script -qec \"" + make + "\" '" + shown + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string terminal = test::ReadFile(shown);
    // Reading the pictures, then making the pages, on one line that the end breaks (the
    // terminal turns the newline into a carriage return and a newline).
    EXPECT_NE(terminal.find("\rreading: 2/2 pictures, 100%\rmaking: 1/2 pages, 50%     \r"),
              std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find("\rmaking: 2/2 pages, 100%\r\n"), std::string::npos) << terminal;
}

}  // namespace
