// Sets of files put in place through the real program: whole or not at all under a signal,
// one run's set at a time in one folder, folders a failed run made taken back, and what a
// killed run left removed by the next.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using test::NamesIn;

vips::VImage Noise(int side, double seed) {
    const vips::VImage grey =
        vips::VImage::gaussnoise(side, side, vips::VImage::option()->set("sigma", 80.0)) + seed;
    return vips::VImage::bandjoin({grey, grey, grey})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Every file of folder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : NamesIn(folder)) files[name] = test::ReadFile(folder / name);
    return files;
}

// The id of a process that has ended: a child that exits at once, waited for.
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

ino_t InodeOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class PlacedSets : public testing::Test {
protected:
    imaging::PictureEngine starter;  // starts the picture library for the test's own pictures
    test::TempFolder folder;
};

// A signal once grid --force has begun to put its tiles in place: the new set stands whole
// (the signal waits for the last rename), never a few new tiles among the old.
TEST_F(PlacedSets, ASignalWhileTilesArePutInPlaceLeavesTheWholeSetOrNone) {
    const fs::path before = folder / "before.png", after = folder / "next" / "before.png";
    Noise(100, 0).pngsave(before.c_str());
    fs::create_directories(after.parent_path());
    Noise(100, 40).pngsave(after.c_str());
    const fs::path out = folder / "tiles", expected = folder / "expected";
    for (const auto& [picture, into] : {std::pair{after, expected}, std::pair{before, out}})
        ASSERT_EQ(test::Run({{GIFLOOM_CLI, "grid", "20x20", picture.string(), "-o", into.string(),
                              "--quiet"}})
                      .exitCode,
                  0);
    const auto oldTiles = Contents(out), newTiles = Contents(expected);
    ASSERT_EQ(oldTiles.size(), 400u);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path first = out / oldTiles.begin()->first;
        const ino_t oldFirst = InodeOf(first);
        const test::ProgramEnd end = test::Run({{GIFLOOM_CLI, "grid", "20x20", after.string(), "-o",
                                                 out.string(), "--force", "--quiet"},
                                                signal,
                                                [&](pid_t) { return InodeOf(first) != oldFirst; }});
        ASSERT_TRUE(end.stopped) << end.err;
        EXPECT_EQ(end.signal, signal) << end.err;
        const auto now = Contents(out);
        EXPECT_TRUE(now == newTiles) << "tiles of both runs, or hidden files, are in the folder";
        // The next round starts from the old tiles again.
        fs::remove_all(out);
        ASSERT_EQ(test::Run({{GIFLOOM_CLI, "grid", "20x20", before.string(), "-o", out.string(),
                              "--quiet"}})
                      .exitCode,
                  0);
    }
}

// Two divide --force of GIFs of one name into one folder at once: the folder ends with one
// GIF's pages, all of them, whichever came last.
TEST_F(PlacedSets, TwoForcedDividesIntoOneFolderNeverMixTheirPages) {
    const std::vector<std::string> sources = {"testsrc", "testsrc2"};
    std::vector<fs::path> gifs;
    std::vector<std::map<std::string, std::string>> pages;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const fs::path gif = folder / ("from" + std::to_string(i)) / "clip.gif";
        fs::create_directories(gif.parent_path());
        const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i " + sources[i] +
                                    "=size=16x16:rate=100:duration=1 '" + gif.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const fs::path alone = folder / ("alone" + std::to_string(i));
        ASSERT_EQ(test::Run({{GIFLOOM_CLI, "divide", gif.string(), "-o", alone.string()}}).exitCode,
                  0);
        gifs.push_back(gif);
        pages.push_back(Contents(alone));
    }
    ASSERT_EQ(pages[0].size(), 100u);
    const fs::path out = folder / "pages";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::future<test::ProgramEnd>> runs;
        for (const fs::path& gif : gifs)
            runs.push_back(std::async(std::launch::async, [&, gif] {
                return test::Run({{GIFLOOM_CLI, "divide", gif.string(), "-o", out.string(),
                                   "--force", "--quiet"}});
            }));
        for (auto& run : runs) {
            const test::ProgramEnd end = run.get();
            EXPECT_EQ(end.exitCode, 0) << end.err;
        }
        const auto now = Contents(out);
        EXPECT_TRUE(now == pages[0] || now == pages[1]) << "the pages of both GIFs are mixed";
    }
}

// A divide that fails, or is stopped, after making the folder it was told to write into
// takes that folder back, and the folders it made above it; a folder that was there stays.
TEST_F(PlacedSets, AFailedOrStoppedRunTakesBackTheFoldersItMade) {
    const fs::path gif = folder / "noise.gif";
    const fs::path picture = folder / "noise.png";
    Noise(400, 0).pngsave(picture.c_str());
    ASSERT_EQ(test::Run({{GIFLOOM_CLI, "make", "-o", gif.string(), "--exact", picture.string(),
                          picture.string()}})
                  .exitCode,
              0);
    const std::set<std::string> names = NamesIn(folder.path());
    const std::string into = (folder / "new" / "deeper").string();
    test::ProgramRun failing{{GIFLOOM_CLI, "divide", gif.string(), "-o", into}};
    failing.fileSizeLimit = 8192;
    const test::ProgramEnd failed = test::Run(failing);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(NamesIn(folder.path()), names);

    const test::ProgramEnd stopped = test::Run(
        {{GIFLOOM_CLI, "grid", "20x20", picture.string(), "-o", into}, SIGTERM, [&](pid_t) {
             return fs::exists(into);
         }});
    ASSERT_TRUE(stopped.stopped) << stopped.err;
    EXPECT_EQ(NamesIn(folder.path()), names);
}

// kill -9 can leave a hidden file beside a target being replaced, and make -o -'s private
// folder: both carry their program's id, and the next run there removes them once that
// program is gone. A live program's, another name's, stay.
TEST_F(PlacedSets, TheNextRunRemovesWhatAKilledRunLeft) {
    const fs::path gif = folder / "two.gif";
    const fs::path picture = folder / "noise.png", other = folder / "other.png";
    Noise(64, 0).pngsave(picture.c_str());
    Noise(64, 40).pngsave(other.c_str());
    ASSERT_EQ(
        test::Run({{GIFLOOM_CLI, "make", "-o", gif.string(), picture.string(), other.string()}})
            .exitCode,
        0);
    const std::string gone = std::to_string(GonePid()), alive = std::to_string(::getpid());
    const fs::path out = folder / "pages";
    folder.Write("pages/.gifloom-" + gone + "-AbCdEfGhIj", "left by kill -9");
    folder.Write("pages/.gifloom-" + alive + "-AbCdEfGhIj", "a running program's");
    folder.Write("pages/.gifloom-notes", "not ours");
    ASSERT_EQ(
        test::Run({{GIFLOOM_CLI, "divide", gif.string(), "-o", out.string(), "--force"}}).exitCode,
        0);
    EXPECT_EQ(NamesIn(out),
              (std::set<std::string>{".gifloom-" + alive + "-AbCdEfGhIj", ".gifloom-notes",
                                     "two-001.png", "two-002.png"}));

    const test::TempFolder tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    tmp.Write("gifloom-cli-" + gone + "-Xy12Ab/standard-output.gif", "left by kill -9");
    tmp.Write("gifloom-cli-" + alive + "-Xy12Ab/standard-output.gif", "a running program's");
    ASSERT_EQ(test::Run({{GIFLOOM_CLI, "make", "-o", "-", picture.string()}}).exitCode, 0);
    EXPECT_EQ(NamesIn(tmp.path()), (std::set<std::string>{"gifloom-cli-" + alive + "-Xy12Ab"}));
}

// On a file system without unnamed files every file waits under a hidden name: SIGINT or
// SIGTERM while make or divide writes them takes every one away, and the folder is as it was.
TEST_F(PlacedSets, WithoutUnnamedFilesASignalLeavesNoHiddenFile) {
    std::vector<std::string> pictures;
    for (int i = 0; i < 6; ++i) {
        const fs::path picture = folder / ("photo" + std::to_string(i) + ".png");
        Noise(480, i * 10).pngsave(picture.c_str());
        pictures.push_back(picture.string());
    }
    const fs::path gif = folder / "six.gif", out = folder / "pages";
    std::vector<std::string> make = {GIFLOOM_CLI, "make", "-o", gif.string(), "--exact"};
    make.insert(make.end(), pictures.begin(), pictures.end());
    ASSERT_EQ(test::Run({make}).exitCode, 0);
    ASSERT_EQ(test::Run({{GIFLOOM_CLI, "divide", gif.string(), "-o", out.string()}}).exitCode, 0);
    // Each run stops itself once its first hidden file is there, and takes the signal then.
    const test::ScopedPreload preload(std::string(NO_TMPFILE_SHIM) + " " + STOP_SHIM);
    const test::ScopedEnv stopAt("GIFLOOM_TEST_STOP", "created:.gifloom-");
    make[4] = "--force";
    const std::vector<std::string> divide = {GIFLOOM_CLI, "divide",     gif.string(),
                                             "-o",        out.string(), "--force"};
    for (const auto& [args, into] : {std::pair{make, folder.path()}, std::pair{divide, out}}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(args[1] + ", " + strsignal(signal));
            const std::set<std::string> before = NamesIn(into);
            const test::ProgramEnd end = test::Run({args, signal});
            ASSERT_TRUE(end.stopped) << end.err;
            EXPECT_EQ(NamesIn(into), before) << end.err;
        }
    }
}

}  // namespace
