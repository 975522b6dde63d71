// gifloom-cli's command line: help, usage errors and exit codes, in process and as a program.
#include "gifloom/cli/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

using test::RunCli;

TEST(CliHelp, DescribesEveryCommand) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"help"}, {"info", "--help"}, {"unloop", "--help"}}) {
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 0) << args[0];
        EXPECT_NE(result.out.find("info FILE..."), std::string::npos);
        EXPECT_NE(result.out.find("unloop FILE..."), std::string::npos);
        EXPECT_NE(result.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class CliUsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageError, ExitsWithTwoAndSaysWhy) {
    const test::CliResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliUsageError,
    testing::Values(UsageCase{"NoCommand", {}, "no command"},
                    UsageCase{"UnknownCommand", {"divide", "a.gif"}, "unknown command 'divide'"},
                    UsageCase{"InfoWithoutFiles", {"info"}, "no FILE"},
                    UsageCase{"UnloopWithoutFiles", {"unloop"}, "no FILE"},
                    UsageCase{"OnlyOptionEnd", {"unloop", "--"}, "no FILE"},
                    UsageCase{"UnknownOption", {"unloop", "--keep", "a.gif"}, "'--keep'"}),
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

ProgramRun RunProgram(const test::TempFolder& folder, const std::string& arguments) {
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    const std::string command =
        std::string("'") + GIFLOOM_CLI + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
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

    const ProgramRun done = RunProgram(folder, "unloop " + quoted);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.out, gif.string() + ": loop block removed\n");
    EXPECT_EQ(done.err, "");

    const ProgramRun failed = RunProgram(folder, "info " + quoted + " " + missing);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, gif.string() + ": 3 pages, 16x16, format 2\n");
    EXPECT_EQ(failed.err.rfind((folder / "missing.gif").string() + ": ", 0), 0u) << failed.err;

    EXPECT_EQ(RunProgram(folder, "frobnicate").exitCode, 2);
}

}  // namespace
