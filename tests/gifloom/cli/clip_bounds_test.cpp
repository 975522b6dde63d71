// gifloom-cli with clips that would cost far more than their size: frames far apart in
// time and a thousand streams, run as the program under a limit of its memory.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/gifloom/cli/ffmpeg_clip.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

// Twenty seconds is a hundred times what each run takes; past it a run is stopped, so that
// a plan that spins fails the test rather than holding it.
constexpr long kStuckMicroseconds = 20'000'000;
// The address space a run may have: a few times what a small clip needs, far below what
// the probe of every stream took.
constexpr rlim_t kAddressSpace = rlim_t{600} << 20;

class CliClipBounds : public testing::Test {
protected:
    // Runs ffmpeg with args (OUT stands for the clip's name); the clip's path.
    std::string Clip(const std::string& name, const std::string& args) {
        return test::MakeClip(folder_.path(), name, args);
    }

    test::ProgramEnd Cli(const std::vector<std::string>& args) const {
        test::ProgramRun run;
        run.args = {GIFLOOM_CLI};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.signal = SIGKILL;
        run.after = kStuckMicroseconds;
        if (test::kAddressSpaceLimits) run.limits = {{RLIMIT_AS, kAddressSpace}};
        return test::Run(run);
    }

    std::string Out() const { return (folder_ / "out.gif").string(); }

    test::TempFolder folder_;
};

// Three frames, 10^12 s apart: the plan's cost is its frames and pages, not the span, so
// info counts the pages at once and make refuses them, or takes the part asked for.
TEST_F(CliClipBounds, FramesFarApartArePlannedByTheirPagesNotTheirSpan) {
    const std::string clip = Clip(
        "far.mkv", "-f lavfi -i color=red:size=16x16:rate=1:duration=3 -vf "
                   "setpts=N*1000000000000/TB -fps_mode passthrough -c:v libx264 "
                   "-pix_fmt yuv420p OUT");
    const test::ProgramEnd info = Cli({"info", clip});
    EXPECT_FALSE(info.stopped);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              clip + ": Matroska, 16x16, 3051804381 pages at 15 a second (more than a GIF holds)");

    const test::ProgramEnd whole = Cli({"make", "-o", Out(), clip});
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.exitCode, 1);
    EXPECT_NE(whole.err.find("would give 3051804381 pages, more than a GIF holds (65535)"),
              std::string::npos)
        << whole.err;

    const test::ProgramEnd part = Cli({"make", "-o", Out(), "--duration", "3000", clip});
    EXPECT_FALSE(part.stopped);
    ASSERT_EQ(part.exitCode, 0) << part.err;
    const test::ProgramEnd made = Cli({"info", Out()});
    EXPECT_NE(made.out.find("delays: 655.35 s, 655.35 s, 655.35 s, 655.35 s, 378.60 s"),
              std::string::npos)
        << made.out;
}

// Only the chosen video stream is probed and read: a clip of a thousand video streams, or
// of a thousand audio streams beside its video, is described and made as one of one stream.
TEST_F(CliClipBounds, AThousandStreamsCostWhatTheOneChosenDoes) {
    const std::string one =
        Clip("one.mp4", "-f lavfi -i testsrc=size=64x36:rate=10:duration=1 -f lavfi -i "
                        "sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac OUT");
    std::string video, audio = " -map 0:v";
    for (int i = 0; i < 1000; ++i) video += " -map 0:v";
    for (int i = 0; i < 999; ++i) audio += " -map 0:a";
    for (const std::string& maps : {video, audio}) {
        const std::string clip = Clip("many.mp4", "-i '" + one + "'" + maps + " -c copy OUT");
        const test::ProgramEnd info = Cli({"info", clip});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
                  clip + ": MP4, 64x36, 10 pages at 15 a second");
        const test::ProgramEnd make = Cli({"make", "--force", "-o", Out(), clip});
        EXPECT_EQ(make.exitCode, 0) << make.err;
        EXPECT_EQ(make.err, "");
    }
}

}  // namespace
