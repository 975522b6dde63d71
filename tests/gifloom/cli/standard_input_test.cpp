// gifloom-cli reading a picture, a GIF or a clip from standard input ("-"): the program run
// with a pipe as its standard input, and the bound on what it keeps of it.
#include "gifloom/cli/standard_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct Piped {
    int status = -1;
    std::string out;  // standard output and error together
};

class CliStandardInput : public testing::Test {
protected:
    void SetUp() override {
        static const bool started = VIPS_INIT("gifloom_cli_tests") == 0;
        ASSERT_TRUE(started);
        (vips::VImage::black(640, 480, vips::VImage::option()->set("bands", 3)) +
         std::vector<double>{200, 40, 40})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(photo.c_str());
        ASSERT_EQ(test::RunCli({"make", "-o", gif, "--size", "32x24", photo}).exitCode, 0);
        ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i "
                               "testsrc=size=64x48:rate=10:duration=0.5 -pix_fmt yuv420p '" +
                               clip + "'")
                                  .c_str()),
                  0);
        fs::create_directory(scratch);
    }

    // Runs the program with the bytes of file on a pipe as its standard input; a scratch
    // folder of its own is its temporary folder.
    Piped Run(const std::string& file, const std::string& args) const {
        const std::string command = "cat '" + file + "' | TMPDIR='" + scratch.string() + "' " +
                                    GIFLOOM_CLI + " " + args + " 2>&1";
        Piped piped;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return piped;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            piped.out.append(buffer, n);
        piped.status = ::pclose(pipe);
        return piped;
    }

    test::TempFolder folder;
    const std::string photo = (folder / "photo.png").string();
    const std::string gif = (folder / "page.gif").string();
    const std::string clip = (folder / "clip.mp4").string();
    const fs::path scratch = folder / "scratch";
    const std::string out = (folder / "out.gif").string();
};

// Each command takes "-" as any picture: a still picture, a GIF (which the small program
// reads itself) and a clip; divide, burst and grid name their pages after "stdin". Nothing
// is left in the temporary folder.
TEST_F(CliStandardInput, EveryPictureCommandReadsOnePictureFromStandardInput) {
    Piped made = Run(photo, "make --size 40x30 -o '" + out + "' -");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(imaging::QueryFile(out).width, 40);

    made = Run(clip, "make --force -o '" + out + "' -");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(imaging::QueryFile(out).pageCount, 5);

    const Piped photoInfo = Run(photo, "info -");
    EXPECT_EQ(photoInfo.status, 0) << photoInfo.out;
    EXPECT_EQ(photoInfo.out.rfind("/dev/stdin: PNG, 640x480, 1 page\n", 0), 0u) << photoInfo.out;
    const Piped gifInfo = Run(gif, "info - '" + gif + "'");
    EXPECT_EQ(gifInfo.status, 0) << gifInfo.out;
    EXPECT_EQ(gifInfo.out.rfind("/dev/stdin: GIF, 32x24, 1 page\n", 0), 0u) << gifInfo.out;

    const fs::path tiles = folder / "tiles";
    const Piped burst = Run(photo, "burst 4 - -o '" + tiles.string() + "'");
    EXPECT_EQ(burst.status, 0) << burst.out;
    EXPECT_TRUE(fs::exists(tiles / "stdin-004.png"));
    const Piped grid = Run(photo, "grid 2x3 - -o '" + tiles.string() + "' --force");
    EXPECT_EQ(grid.status, 0) << grid.out;
    EXPECT_TRUE(fs::exists(tiles / "stdin-006.png"));
    EXPECT_TRUE(fs::is_empty(scratch));
}

// "-" is the one input of divide, burst and grid, and standard input gives a picture or a
// --from list, not both; a GIF of one page read from it is refused as from a file.
TEST_F(CliStandardInput, RefusesWhatStandardInputCannotBe) {
    const struct {
        std::string args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"divide - '" + gif + "' -o pages", 1,
         "gifloom-cli: divide: standard input: - must be the only picture given\n"},
        {"burst 4 '" + photo + "' - -o pages", 1,
         "gifloom-cli: burst: standard input: - must be the only picture given\n"},
        {"make -o '" + out + "' --from - -", 2,
         "gifloom-cli: make: standard input gives either a picture (-) or the list of --from "
         "-, not both\n"},
        {"divide - -o pages", 1, "a GIF of one page; there is nothing to divide"},
    };
    for (const auto& c : cases) {
        const Piped run = Run(gif, c.args);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.exitCode)
            << c.args << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(scratch));
}

// More bytes than the bound are refused in one line, and nothing is kept of them.
TEST(StandardInput, RefusesMoreThanItsBoundAndKeepsTheRest) {
    test::TempFolder folder;
    const char* before = std::getenv("TMPDIR");
    const std::string tmpBefore = before ? before : "";
    ASSERT_EQ(::setenv("TMPDIR", folder.path().c_str(), 1), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    for (const std::size_t bytes : {std::size_t{64}, std::size_t{65}}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::string given(bytes, 'x');
        ASSERT_EQ(::write(ends[1], given.data(), given.size()), ssize_t(given.size()));
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        std::vector<std::string> files = {"a.png", "-"};
        if (bytes == 64) {
            cli::TakeStandardInput(files, false, 64);
            EXPECT_EQ(files, (std::vector<std::string>{"a.png", "/dev/stdin"}));
            EXPECT_EQ(test::ReadFile("/dev/stdin"), given);
        } else {
            try {
                cli::TakeStandardInput(files, false, 64);
                ADD_FAILURE() << "no refusal";
            } catch (const cli::StandardInputRefused& refused) {
                EXPECT_EQ(std::string(refused.what()),
                          "standard input: more than 64 bytes, the most a picture read from "
                          "standard input may have; give it as a file");
            }
        }
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    if (before)
        ::setenv("TMPDIR", tmpBefore.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
