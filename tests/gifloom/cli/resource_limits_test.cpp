// gifloom-cli run as the program under the limits a shell sets (ulimit -n, ulimit -v):
// thousands of GIFs within the descriptors, and what memory allows.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

// A 2x2 GIF of one page, all one colour of its two: the smallest picture a make takes.
std::string TinyGif(bool red) {
    const std::string colours =
        red ? std::string("\xff\0\0\0\0\xff", 6) : std::string("\0\0\xff\xff\0\0", 6);
    return std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13) + colours +
           std::string("\x2c\0\0\0\0\x02\x00\x02\x00\x00\x02\x02\x44\x01\x00\x3b", 17);
}

class CliResourceLimits : public testing::Test {
protected:
    test::ProgramEnd Cli(const std::vector<std::string>& args,
                         std::vector<std::pair<int, rlim_t>> limits) const {
        test::ProgramRun run;
        run.args = {GIFLOOM_CLI};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.limits = std::move(limits);
        return test::Run(run);
    }

    // The pages of the GIF made, as info tells them.
    static std::string PagesOf(const std::string& gif) {
        const test::CliResult info = test::RunCli({"info", gif});
        const std::size_t comma = info.out.rfind(", ", info.out.find('\n'));
        return info.out.substr(comma + 2, info.out.find('\n') - comma - 2);
    }

    std::string Out() const { return (folder_ / "out.gif").string(); }

    test::TempFolder folder_;
};

// Each GIF of a make waits for its turn holding no descriptor and no pixels: 1,500 GIFs under
// the usual 1024 descriptors all become pages, and 10,000 references to two small GIFs fit
// in an address space a tenth of what a GIF's reader and canvas each took.
TEST_F(CliResourceLimits, ThousandsOfGifsFitTheUsualLimits) {
    const std::string red = folder_.Write("red.gif", TinyGif(true)).string();
    const std::string blue = folder_.Write("blue.gif", TinyGif(false)).string();
    std::string many, twoMany;
    for (int i = 0; i < 1500; ++i)
        many += folder_.Write("gifs/" + std::to_string(i) + ".gif", TinyGif(i % 2 == 0)).string() +
                "\n";
    for (int i = 0; i < 10000; ++i) twoMany += (i % 2 == 0 ? red : blue) + "\n";
    const std::string manyList = folder_.Write("many.txt", many).string();
    const std::string twoList = folder_.Write("two.txt", twoMany).string();

    const test::ProgramEnd files =
        Cli({"make", "-o", Out(), "--size", "2x2", "--interval", "0.01", "--from", manyList},
            {{RLIMIT_NOFILE, 1024}});
    EXPECT_EQ(files.exitCode, 0);
    EXPECT_TRUE(files.err.empty()) << files.err.substr(0, 400);
    EXPECT_EQ(PagesOf(Out()), "1500 pages");

    if (!test::kAddressSpaceLimits) return;
    const test::ProgramEnd references = Cli(
        {"make", "--force", "-o", Out(), "--size", "2x2", "--interval", "0.01", "--from", twoList},
        {{RLIMIT_AS, rlim_t{800} << 20}});
    EXPECT_EQ(references.exitCode, 0);
    EXPECT_TRUE(references.err.empty()) << references.err.substr(0, 400);
    EXPECT_EQ(PagesOf(Out()), "10000 pages");
}

// Under the address space limits of 300 to 600 MB that a shell's ulimit -v sets, the work
// on a photo fits and is done, where libvips's workers used to fault; a picture that does
// not fit is refused with a message and exit status 1, never a signal.
TEST_F(CliResourceLimits, UnderAnAddressSpaceLimitTheWorkIsDoneOrRefusedNeverASignal) {
    if (!test::kAddressSpaceLimits) GTEST_SKIP() << "the address sanitizer needs all the space";
    const std::string photo = test::Save(test::TwoHalves(640, 480), folder_ / "photo.png").string();
    const std::string tiles = (folder_ / "tiles").string();
    const std::vector<std::vector<std::string>> commands = {
        {"make", "--force", "-o", Out(), photo},
        {"make", "-o", "-", photo},
        {"burst", "4", "--force", photo, "-o", tiles},
        {"grid", "2x2", "--force", photo, "-o", tiles},
    };
    for (const rlim_t megabytes : {300, 400, 500, 600}) {
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB: " + args[0] + " " + args[2]);
            const test::ProgramEnd end = Cli(args, {{RLIMIT_AS, megabytes << 20}});
            EXPECT_EQ(end.signal, 0);
            EXPECT_EQ(end.exitCode, 0) << end.err;
        }
    }

    const std::string big = test::Save(test::TwoHalves(6000, 6000), folder_ / "big.png").string();
    const test::ProgramEnd end =
        Cli({"make", "--force", "-o", Out(), big}, {{RLIMIT_AS, rlim_t{300} << 20}});
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("Not enough memory"), std::string::npos) << end.err;
}

// Below what the full program needs to start, the picture and clip commands say so: at these
// limits it used to end with the system loader's message (exit 127), or a fault in a
// library's start-up code, before its main ran.
TEST_F(CliResourceLimits, TooLittleSpaceToStartIsSaidNotAFaultOrTheLoadersWords) {
    if (!test::kAddressSpaceLimits) GTEST_SKIP() << "the address sanitizer needs all the space";
    const std::string photo = test::Save(test::TwoHalves(64, 48), folder_ / "photo.png").string();
    for (const rlim_t megabytes : {100, 200, 214, 216, 220}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const test::ProgramEnd end =
            Cli({"make", "--force", "-o", Out(), photo}, {{RLIMIT_AS, megabytes << 20}});
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.exitCode, 1);
        EXPECT_EQ(end.err,
                  "gifloom-cli: make: Not enough memory: the address space is limited "
                  "to " +
                      std::to_string(megabytes) +
                      " MB (ulimit -v); gifloom-cli-pictures needs at least 256 MB to "
                      "start\n");
    }
}

// Several GIFs divided at once share the descriptors their waiting pages keep: four of 700
// pages each under 1024 descriptors are all written, the later pages under hidden names,
// which --force then puts in place as the earlier ones.
TEST_F(CliResourceLimits, SeveralGifsDividedAtOnceShareTheDescriptors) {
    const std::string red = folder_.Write("red.gif", TinyGif(true)).string();
    const std::string blue = folder_.Write("blue.gif", TinyGif(false)).string();
    std::string list;
    for (int i = 0; i < 700; ++i) list += (i % 2 == 0 ? red : blue) + "\n";
    const std::string listFile = folder_.Write("list.txt", list).string();
    ASSERT_EQ(
        Cli({"make", "-o", Out(), "--size", "2x2", "--interval", "0.01", "--from", listFile}, {})
            .exitCode,
        0);
    std::vector<std::string> args = {"divide", "--threads", "4", "--force"};
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) {
        std::filesystem::copy_file(Out(), folder_ / name);
        args.push_back((folder_ / name).string());
    }
    const std::string pieces = (folder_ / "pieces").string();
    args.insert(args.end(), {"-o", pieces});
    const test::ProgramEnd end = Cli(args, {{RLIMIT_NOFILE, 1024}});
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_TRUE(end.err.empty()) << end.err.substr(0, 400);
    const auto written = std::distance(std::filesystem::directory_iterator(pieces),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(written, 4 * 700);
}

}  // namespace
