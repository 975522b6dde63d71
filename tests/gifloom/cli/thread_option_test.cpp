// --threads through the real program: the same files whatever the worker count, a count out
// of range refused in one line, and a run held to one core starting no worker of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "tests/gifloom/cli/cli_run.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// What a run writes: each file's bytes by its name (one file, or a folder of pieces).
using Written = std::map<std::string, std::string>;

Written WrittenAt(const fs::path& out) {
    Written files;
    if (fs::is_directory(out)) {
        for (const auto& entry : fs::directory_iterator(out))
            files[entry.path().filename().string()] = test::ReadFile(entry.path());
    } else if (fs::exists(out)) {
        files[out.filename().string()] = test::ReadFile(out);
    }
    return files;
}

class CliThreads : public testing::Test {
protected:
    static void SetUpTestSuite() {
        inputs = new test::TempFolder;
        imaging::PictureEngine starter;  // starts the picture library for the pictures made here
        const auto photo = [](const std::string& name, int width, int height, double seed) {
            const vips::VImage grey = vips::VImage::gaussnoise(width, height) + seed;
            const vips::VImage picture =
                (vips::VImage::bandjoin({grey, grey.flip(VIPS_DIRECTION_HORIZONTAL), grey / 2}))
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            const fs::path path = *inputs / name;
            picture.write_to_file(path.c_str());
            return path.string();
        };
        photos = {photo("a.jpg", 320, 240, 60), photo("b.png", 200, 300, 120),
                  photo("c.jpg", 500, 280, 180), photo("d.jpg", 120, 90, 90)};
        burst = photo("burst.png", 640, 480, 100);
        const auto ffmpeg = [](const std::string& name, const std::string& args) {
            const std::string path = (*inputs / name).string();
            const std::string command = "ffmpeg -v error -nostdin -y " + args + " '" + path + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            return path;
        };
        clip = ffmpeg("clip.mp4",
                      "-f lavfi -i testsrc2=size=320x180:rate=30:duration=2 -c:v libx264 "
                      "-pix_fmt yuv420p");
        // Lossless, a key frame every 4 frames: its stretches are decoded on lanes at once.
        keyFrameClip = ffmpeg("stretches.mkv",
                              "-f lavfi -i testsrc2=size=160x90:rate=15:duration=3 -c:v ffv1 -g 4");
        // Cut short, so that the pages before the cut are kept and the decoder meets the cut.
        const std::string whole = ffmpeg("whole.mp4",
                                         "-f lavfi -i testsrc2=size=160x90:rate=30:duration=3 "
                                         "-c:v libx264 -pix_fmt yuv420p -movflags +faststart");
        cutClip = (*inputs / "cut.mp4").string();
        fs::copy_file(whole, cutClip);
        fs::resize_file(cutClip, fs::file_size(whole) * 6 / 10);
        gif = (*inputs / "pages.gif").string();
        std::vector<std::string> make = {GIFLOOM_CLI, "make", "-o", gif, "--size", "640x480"};
        make.insert(make.end(), photos.begin(), photos.end());
        EXPECT_EQ(test::Run({make}).exitCode, 0);
        // Smaller GIFs, done well before the first one when several run at once.
        for (const std::string size : {"40x30", "64x48", "96x72"}) {
            smallGifs.push_back((*inputs / ("small-" + size + ".gif")).string());
            EXPECT_EQ(test::Run({{GIFLOOM_CLI, "make", "-o", smallGifs.back(), "--size", size,
                                  photos[0], photos[1], photos[2]}})
                          .exitCode,
                      0);
        }
        otherBurst = photo("other-burst.png", 960, 720, 40);
    }
    static void TearDownTestSuite() { delete inputs; }

    // Runs the real program with args (OUT standing for out) and count's option, if any.
    static test::ProgramEnd RunWith(const std::vector<std::string>& args, const fs::path& out,
                                    const std::string& count) {
        std::vector<std::string> line = {GIFLOOM_CLI};
        for (const std::string& arg : args) line.push_back(arg == "OUT" ? out.string() : arg);
        if (!count.empty()) line.insert(line.begin() + 2, {"--threads", count});
        return test::Run({line});
    }

    static inline test::TempFolder* inputs = nullptr;
    static inline std::vector<std::string> photos;
    static inline std::string burst, otherBurst, clip, keyFrameClip, cutClip, gif;
    static inline std::vector<std::string> smallGifs;
    test::TempFolder folder_;
};

TEST_F(CliThreads, TheFilesWrittenAreTheSameWhateverTheWorkerCount) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> counts = {"1", "3", ""};  // "": the option left out
    };
    std::vector<std::string> make = {"make", "-o", "OUT", "--size", "400x300"};
    make.insert(make.end(), photos.begin(), photos.end());
    std::vector<std::string> dithered = make;
    dithered.insert(dithered.end(), {"--dither", "diffusion", "--colors", "32"});
    std::vector<std::string> bounded = make;
    bounded.insert(bounded.end(), {"--max-bytes", "150k"});
    const std::vector<Case> cases = {
        {"photos", make},
        {"photos dithered in few colours", dithered},
        {"photos within a size", bounded},
        {"a clip", {"make", "-o", "OUT", "--size", "240x135", clip}},
        // Decoded on lanes from 8 workers on.
        {"a clip of short stretches between key frames",
         {"make", "-o", "OUT", keyFrameClip},
         {"1", "8"}},
        {"a clip cut short, its pages before the cut",
         {"make", "-o", "OUT", "--damaged", "keep", cutClip}},
        {"a GIF taken whole", {"make", "-o", "OUT", "--all-pages", "--size", "120x90", gif}},
        {"a GIF divided", {"divide", gif, "-o", "OUT"}},
        {"a burst picture cut", {"burst", "4", burst, "-o", "OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Written> first;
        for (const std::string& count : c.counts) {
            SCOPED_TRACE("--threads " + (count.empty() ? "left out" : count));
            const fs::path out =
                folder_ / (std::string(c.args[0] == "make" ? "made.gif" : "pieces"));
            const test::ProgramEnd end = RunWith(c.args, out, count);
            EXPECT_EQ(end.exitCode, 0) << end.err;
            const Written written = WrittenAt(out);
            ASSERT_FALSE(written.empty()) << end.err;
            if (!first)
                first = written;
            else
                EXPECT_TRUE(written == *first) << "the bytes differ from --threads 1's";
            fs::remove_all(out);
        }
    }
}

TEST_F(CliThreads, SeveralFilesAtOnceSayAndWriteWhatTheyDoOneAfterAnother) {
    const std::string bad = (folder_ / "bad.gif").string();
    std::ofstream(bad) << "not a picture";
    const std::string missing = (folder_ / "missing.gif").string();
    const std::string sameName = (folder_ / "pages.png").string();  // pages.gif's stem
    fs::copy_file(burst, sameName);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<std::string> gifs = {gif,          smallGifs[0], bad, smallGifs[1],
                                           missing,      sameName,     smallGifs[2]};
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& files,
                         const std::vector<std::string>& after) {
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), after.begin(), after.end());
        return args;
    };
    const std::vector<Case> cases = {
        {"divide", with({"divide"}, gifs, {"-o", "OUT"})},
        {"divide with manifests", with({"divide", "--manifest"}, gifs, {"-o", "OUT"})},
        {"burst", {"burst", "4", otherBurst, bad, burst, photos[0], "-o", "OUT"}},
        {"info", with({"info"}, gifs, {clip, photos[1]})},
        {"info as JSON", with({"info", "--json"}, gifs, {clip, photos[1]})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::ProgramEnd> first;
        std::optional<Written> firstWritten;
        for (const std::string count : {"1", "4"}) {
            SCOPED_TRACE("workers: " + count);
            const fs::path out = folder_ / "pieces";
            // info takes no --threads; the variable gives its count.
            const bool info = c.args[0] == "info";
            const test::ScopedEnv variable("GIFLOOM_THREADS", count);
            const test::ProgramEnd end = RunWith(c.args, out, info ? "" : count);
            const Written written = WrittenAt(out);
            fs::remove_all(out);
            EXPECT_EQ(end.exitCode, 1) << end.err;
            EXPECT_NE(end.err.find("bad.gif"), std::string::npos) << end.err;
            EXPECT_FALSE(end.out.empty());
            if (!first) {
                first = end;
                firstWritten = written;
                continue;
            }
            EXPECT_EQ(end.out, first->out);
            EXPECT_EQ(end.err, first->err);
            EXPECT_TRUE(written == *firstWritten) << "other files than one after another";
        }
    }
}

TEST_F(CliThreads, ACountOutOfRangeIsRefusedInOneLineNamingTheRange) {
    const std::string gifOut = (folder_ / "out.gif").string();
    for (const std::string command : {"make", "divide", "burst", "grid", "optimize"}) {
        for (const std::string value : {"0", "257", "-1", "two", "1.5", "", "0x4"}) {
            SCOPED_TRACE(command + " --threads '" + value + "'");
            const test::CliResult result =
                test::RunCli({command, "--threads", value, "-o", gifOut, gif});
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err, "gifloom-cli: " + command +
                                      ": --threads takes a count from 1 to 256, not '" + value +
                                      "'\nTry 'gifloom-cli " + command + " --help'.\n");
        }
    }
    const test::CliResult joined = test::RunCli({"make", "--threads=300", "-o", gifOut, gif});
    EXPECT_EQ(joined.err,
              "gifloom-cli: make: --threads takes a count from 1 to 256, not '300'\n"
              "Try 'gifloom-cli make --help'.\n");
    {
        const test::ScopedEnv variable("GIFLOOM_THREADS", "0");
        const test::CliResult result = test::RunCli({"make", "-o", gifOut, gif});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err,
                  "gifloom-cli: make: GIFLOOM_THREADS must be a count from 1 to 256, "
                  "not '0'\n");
        // The option wins over the variable.
        EXPECT_EQ(test::RunCli({"make", "--threads", "2", "-o", gifOut, gif}).exitCode, 0);
    }
    EXPECT_FALSE(test::RunCli({"info", "--threads", "2", gif}).err.empty())
        << "info reads headers alone and takes no worker count";
}

// Counts the threads a run of the real program starts (THREAD_COUNT_SHIM, preloaded).
int ThreadsStarted(const std::vector<std::string>& line, const fs::path& countFile) {
    const test::ScopedPreload preload(THREAD_COUNT_SHIM);
    const test::ScopedEnv file("THREAD_COUNT_FILE", countFile.string());
    const test::ProgramEnd end = test::Run({line});
    EXPECT_EQ(end.exitCode, 0) << end.err;
    const std::string count = test::ReadFile(countFile);
    return count.empty() ? -1 : std::stoi(count);
}

TEST_F(CliThreads, ARunOfOneWorkerStartsNoThreadOfItsOwn) {
    // The picture library runs its one worker while the thread that asked it waits, so a
    // picture decoded through it counts one thread; the GIF reader and the clip decoder none.
    // A worker the library has just finished with goes back to its idle set a moment after
    // its caller is woken, so on a busy machine the next picture may find the set empty and
    // start a second one: the photos may count two, never one a page. Three workers start
    // the writer's three threads besides.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int mostAtOne;
        int leastAtThree;
    };
    std::vector<std::string> make = {"make", "-o", "OUT"};
    make.insert(make.end(), photos.begin(), photos.end());
    const std::vector<Case> cases = {
        {"photos", make, 2, 3},
        {"a clip", {"make", "-o", "OUT", clip}, 1, 2},
        {"a GIF divided", {"divide", gif, "-o", "OUT"}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder_ / (c.args[0] == "make" ? "made.gif" : "pieces");
        std::vector<std::string> line = {GIFLOOM_CLI};
        for (const std::string& arg : c.args) line.push_back(arg == "OUT" ? out.string() : arg);
        line.insert(line.begin() + 2, {"--threads", "1"});
        EXPECT_LE(ThreadsStarted(line, folder_ / "count"), c.mostAtOne);
        fs::remove_all(out);
        line[3] = "3";
        EXPECT_GE(ThreadsStarted(line, folder_ / "count"), c.leastAtThree)
            << "three workers start threads";
        fs::remove_all(out);
    }
}

}  // namespace
