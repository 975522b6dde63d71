// gifloom-cli make with outside input that never ends or is no file: lists and manifests
// read within their bounds, pipes and devices refused without waiting on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gifloom/animation/manifest.h"
#include "gifloom/cli/picture_lists.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedFifo.h"

namespace {

using test::RunCli;

const std::string kMake = "gifloom-cli: make: ";

// A pipe nobody writes to and a device that never ends are refused at once, under any of
// the options that read a file of names.
TEST(CliOutsideInput, ListsAndManifestsThatAreNoRegularFileAreRefusedUnread) {
    const test::TempFolder folder;
    const test::WatchedFifo pipe(folder / "list");
    const std::string out = (folder / "out.gif").string();
    for (const char* option : {"--from", "--manifest"}) {
        for (const std::string& file : {pipe.string(), std::string("/dev/zero")}) {
            SCOPED_TRACE(std::string(option) + " " + file);
            const test::CliResult result = RunCli({"make", "-o", out, option, file});
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, kMake + file + ": not a regular file\n");
        }
    }
    EXPECT_FALSE(pipe.Waited());
}

// Standard input may be a pipe, but one that goes on for ever is cut at a bound: the page
// bound for a stream of names, the byte bound for one of nothing but separators.
TEST(CliOutsideInput, EndlessStandardInputStopsAtItsBound) {
    const test::TempFolder folder;
    const std::string make = std::string("'") + GIFLOOM_CLI + "' make --force -o '" +
                             (folder / "out.gif").string() + "' --from -";
    struct Case {
        std::string command;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"yes s.png | " + make, "standard input: more than 65535 pages, more than a GIF can be "
                                "read back with; nothing written"},
        {make + " < /dev/zero",
         "standard input: longer than " + std::to_string(cli::kMaxListBytes) +
             " bytes, more than a list of pictures may be; nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const test::ProgramEnd end = test::Run({{"/bin/sh", "-c", c.command}});
        EXPECT_EQ(end.exitCode, 1);
        EXPECT_EQ(end.err, kMake + c.err + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.gif"));
}

// Within a regular file too, a list or a manifest is read no further than its bound, and a
// name no path can be is refused.
TEST(CliOutsideInput, ListsAndManifestsPastTheirBoundsAreRefused) {
    const test::TempFolder folder;
    const std::string out = (folder / "out.gif").string();
    const std::string spaces = folder.Write("spaces.json", "{" +
        std::string(animation::kMaxManifestBytes, ' ') + "}").string();
    const std::string longName =
        folder.Write("long.txt", "a.png\n" + std::string(cli::kMaxListedNameBytes + 1, 'a') +
                                     ".png\n").string();
    const std::string lateNul = folder.Write(
        "late.txt", std::string(cli::kMaxListedNameBytes + 10, '\n') + "a.png" + '\0').string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--manifest", spaces},
         spaces + ": longer than " + std::to_string(animation::kMaxManifestBytes) +
             " bytes, more than a manifest may be"},
        {{"--from", longName},
         longName + ": a name longer than 4096 bytes, more than a path may be"},
        {{"--from", lateNul},
         lateNul + ": a NUL byte after 4096 bytes without one: a list is of lines, or of names "
                   "each ended by a NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"make", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kMake + c.err + "\n");
    }
}

}  // namespace
