// gifloom-cli stopped midway, through the real program: kill -9, SIGTERM, SIGINT and SIGHUP
// at chosen moments and at moments spread over a run, and a file size limit as `ulimit -f`
// sets it. Nothing of ours is left in the user's folders, the old files stay readable.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using test::NamesIn;

// Pictures that code to big files, so that a run lasts long enough to be stopped midway.
vips::VImage Noise(int width, int height, double seed) {
    const vips::VImage grey =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 80.0)) + seed;
    return vips::VImage::bandjoin({grey, grey.flip(VIPS_DIRECTION_HORIZONTAL), grey})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

bool ReadableGif(const fs::path& path) {
    try {
        return imaging::QueryFile(path.string()).pageCount >= 1;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the program holds files open in folder that it has written into: files other
// than the ones there now, which it may only read.
auto WritingIn(const fs::path& folder, std::size_t files = 1) {
    return [folder, files, read = NamesIn(folder)](pid_t pid) {
        std::size_t written = 0;
        for (const test::OpenFile& file : test::OpenFilesIn(pid, folder))
            written += file.bytes > 0 && !read.contains(fs::path(file.name).filename().string());
        return written >= files;
    };
}

vips::VImage Flat(int width, int height, int grey) {
    return (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + grey)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

class StoppedCommands : public testing::Test {
protected:
    StoppedCommands() {
        for (int i = 0; i < 8; ++i) {
            const fs::path picture = folder / ("photo" + std::to_string(i) + ".png");
            Noise(640, 480, i * 10).pngsave(picture.c_str());
            pictures.push_back(picture.string());
        }
        // The old animation, which must stay readable whatever happens to the new one.
        std::vector<std::string> make = {GIFLOOM_CLI,  "make",      "-o",
                                         old.string(), pictures[0], pictures[1]};
        EXPECT_EQ(test::Run({make}).exitCode, 0);
        oldBytes = test::ReadFile(old);
        before = NamesIn(folder.path());
    }

    std::vector<std::string> Make() const {
        std::vector<std::string> args = {GIFLOOM_CLI, "make", "-o", old.string(), "--force"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        return args;
    }

    // The folder holds what it held, and the target its old bytes, or the whole new file
    // when the program put it in place before the signal stopped it (a sanitized build
    // takes a while to end after that) or ended first.
    void ExpectLeftAsItWas(const test::ProgramEnd& end) {
        const bool killed = end.stopped && end.signal == SIGKILL;
        EXPECT_EQ(killed ? test::NamesButScratchIn(folder.path()) : NamesIn(folder.path()), before)
            << end.err;
        const std::string now = test::ReadFile(old);
        if (end.exitCode == 0 || now != oldBytes) {
            EXPECT_TRUE(ReadableGif(old));
            EXPECT_EQ(imaging::QueryFile(old.string()).pageCount, int(pictures.size()));
            EXPECT_EQ(now.back(), '\x3B');  // the trailer: the whole file
        }
    }

    imaging::PictureEngine starter;  // starts the picture library for the test's own reads
    test::TempFolder folder;
    fs::path old = folder / "animation.gif";
    std::vector<std::string> pictures;
    std::string oldBytes;
    std::set<std::string> before;
};

// Each terminating signal, sent while make writes its file, ends it as that signal does
// (a shell sees 128 + N) and takes the unfinished file with it.
TEST_F(StoppedCommands, ASignalWhileMakeWritesLeavesOnlyTheOldFile) {
    for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const test::ProgramEnd end = test::Run({Make(), signal, WritingIn(folder.path())});
        ASSERT_TRUE(end.stopped) << end.err;
        EXPECT_EQ(end.signal, signal) << end.err;
        ExpectLeftAsItWas(end);
    }
}

// kill -9 at moments spread over the whole run, from the start to past its end.
TEST_F(StoppedCommands, KillNineAtAnyMomentOfMakeLeavesTheOldFileOrTheWholeNewOne) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::Run({Make()}).exitCode, 0);
    const long whole = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    constexpr int kMoments = 12;
    for (int k = 0; k <= kMoments; ++k) {
        fs::remove(old);
        folder.Write(old.filename().string(), oldBytes);
        const long after = whole * k / kMoments;
        SCOPED_TRACE("after " + std::to_string(after) + " microseconds");
        const test::ProgramEnd end = test::Run({Make(), SIGKILL, {}, after});
        ExpectLeftAsItWas(end);
    }
    // What a kill left between linking and renaming, the next run takes away.
    ASSERT_EQ(test::Run({Make()}).exitCode, 0);
    EXPECT_EQ(NamesIn(folder.path()), before);
}

// make -o - makes its GIF in a private folder of the temporary folder before sending it;
// a signal at any moment takes the folder with the file.
TEST_F(StoppedCommands, ASignalWhileMakingForStandardOutputLeavesNoFolderBehind) {
    const test::TempFolder tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    std::vector<std::string> args = {GIFLOOM_CLI, "make", "-o", "-"};
    args.insert(args.end(), pictures.begin(), pictures.end());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::Run({args}).exitCode, 0);
    const long whole = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    constexpr int kMoments = 6;
    for (int k = 1; k <= kMoments; ++k) {
        const long after = whole * k / (kMoments + 1);
        SCOPED_TRACE("after " + std::to_string(after) + " microseconds");
        const test::ProgramEnd end = test::Run({args, SIGTERM, {}, after});
        EXPECT_TRUE(fs::is_empty(tmp.path())) << end.err;
    }
}

// make -o - into a standard output that takes nothing (a full disk): the reason is the
// system's own, and the private folder goes too.
TEST_F(StoppedCommands, AStandardOutputThatTakesNothingIsNamedWithItsReason) {
    const test::TempFolder tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    test::ProgramRun run{{GIFLOOM_CLI, "make", "-o", "-", pictures[0], pictures[1]}};
    run.standardOutput = "/dev/full";
    const test::ProgramEnd end = test::Run(run);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.err, "gifloom-cli: make: -: No space left on device\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// unloop writes the whole file again without its loop block; stopped midway, the old file
// keeps every byte.
TEST_F(StoppedCommands, ASignalWhileUnloopWritesLeavesTheFileAsItWas) {
    // A long tail behind the loop block, which unloop copies as it is.
    const std::string big = test::ReadFile(old) + std::string(48 << 20, '\0');
    // Stopped once the part before the block is written, as the tail starts to be copied.
    const test::ScopedPreload preload(STOP_SHIM);
    const test::ScopedEnv stopAt("GIFLOOM_TEST_STOP", "copying");
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        folder.Write(old.filename().string(), big);
        const test::ProgramEnd end = test::Run({{GIFLOOM_CLI, "unloop", old.string()}, signal});
        ASSERT_TRUE(end.stopped) << end.err;
        EXPECT_EQ(NamesIn(folder.path()), before) << end.err;
        EXPECT_TRUE(test::ReadFile(old) == big);
    }
}

// divide and burst put their files in place together at the end: stopped before, they leave
// the output folder as it was, pages that would have been replaced included.
TEST_F(StoppedCommands, ASignalWhileDividingLeavesTheOutputFolderAsItWas) {
    const fs::path gif = folder / "eight.gif";
    {
        std::vector<std::string> make = {GIFLOOM_CLI, "make", "-o", gif.string(), "--exact"};
        make.insert(make.end(), pictures.begin(), pictures.end());
        ASSERT_EQ(test::Run({make}).exitCode, 0);
    }
    const fs::path burst = folder / "burst.png";
    Noise(960, 720, 5).pngsave(burst.c_str());
    const fs::path out = folder / "pages";
    struct Case {
        std::vector<std::string> args;
        int signal;
    };
    const std::string o = out.string();
    const Case cases[] = {
        {{GIFLOOM_CLI, "divide", gif.string(), "-o", o, "--manifest"}, SIGTERM},
        {{GIFLOOM_CLI, "divide", gif.string(), "-o", o, "--force"}, SIGKILL},
        {{GIFLOOM_CLI, "divide", gif.string(), "-o", o, "--force"}, SIGINT},
        {{GIFLOOM_CLI, "burst", "9", burst.string(), "-o", o, "--force"}, SIGTERM},
        {{GIFLOOM_CLI, "burst", "9", burst.string(), "-o", o, "--force"}, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back() + ", " + strsignal(c.signal));
        fs::remove_all(out);
        fs::create_directories(out);
        // Pages of an earlier run, which --force would replace only once all are written.
        const bool force = c.args.back() == "--force";
        if (force) {
            folder.Write("pages/eight-001.png", "earlier page");
            folder.Write("pages/burst-001.png", "earlier tile");
        }
        const std::set<std::string> earlier = NamesIn(out);
        // Stopped once the program has written two of its files, wherever it keeps them.
        const auto twoWritten = [&](pid_t pid) {
            return WritingIn(out, 2)(pid) || NamesIn(out).size() >= earlier.size() + 2;
        };
        // One worker, so that a loaded machine still signals it between the files and the end.
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 2, {"--threads", "1"});
        const test::ProgramEnd end = test::Run({args, c.signal, twoWritten});
        ASSERT_TRUE(end.stopped) << end.err;
        EXPECT_EQ(end.signal, c.signal) << end.err;
        // A signal that comes while --force replaces the files waits for the last of them:
        // the new set then stands whole beside the other command's earlier file.
        const std::set<std::string> now = NamesIn(out);
        if (!force || c.signal == SIGKILL || now == earlier) {
            EXPECT_EQ(now, earlier) << end.err;
            if (force) {
                EXPECT_EQ(test::ReadFile(out / "eight-001.png"), "earlier page");
                EXPECT_EQ(test::ReadFile(out / "burst-001.png"), "earlier tile");
            }
        } else {
            const std::string stem = c.args[1] == "divide" ? "eight-" : "burst-";
            const std::size_t whole = c.args[1] == "divide" ? 8 : 9;
            std::size_t pages = 0;
            for (const std::string& name : now) {
                EXPECT_NE(name.front(), '.') << name;
                pages += name.starts_with(stem);
            }
            EXPECT_EQ(pages, whole) << end.err;
            EXPECT_NE(test::ReadFile(out / (stem + "001.png")), "earlier page");
        }
    }
}

// A divide --force that fails (here a file size limit, as a full disk would) replaces none
// of the pages that were there, not even those written before the failure.
TEST_F(StoppedCommands, AFailedForcedDivideLeavesTheOldPagesAsTheyWere) {
    std::vector<std::string> make = {GIFLOOM_CLI, "make", "-o", (folder / "four.gif").string(),
                                     "--exact"};
    for (int i = 1; i <= 3; ++i) {
        const fs::path flat = folder / ("flat" + std::to_string(i) + ".png");
        Flat(640, 480, 60 * i).pngsave(flat.c_str());
        make.push_back(flat.string());
    }
    make.push_back(pictures[0]);  // the last page, of noise, takes more than the limit below
    ASSERT_EQ(test::Run({make}).exitCode, 0);
    const fs::path out = folder / "pages";
    for (int i = 1; i <= 4; ++i)
        folder.Write("pages/four-00" + std::to_string(i) + ".png", "an old page");
    test::ProgramRun divide{
        {GIFLOOM_CLI, "divide", (folder / "four.gif").string(), "-o", out.string(), "--force"}};
    divide.fileSizeLimit = 8192;
    const test::ProgramEnd end = test::Run(divide);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("File too large"), std::string::npos) << end.err;
    EXPECT_EQ(NamesIn(out).size(), 4u);
    for (const std::string& name : NamesIn(out))
        EXPECT_EQ(test::ReadFile(out / name), "an old page") << name;
}

// `ulimit -f` makes a write fail with "File too large", reported like any failed write, where
// the signal the limit raises by default would end the program without a word.
TEST_F(StoppedCommands, AFileSizeLimitGivesAMessageNotASignal) {
    test::ProgramRun run{Make()};
    run.fileSizeLimit = 16384;
    const test::ProgramEnd end = test::Run(run);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("File too large"), std::string::npos) << end.err;
    ExpectLeftAsItWas(end);
}

}  // namespace
