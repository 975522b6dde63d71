// gifloom-cli optimize through the real program: GIFs coded anew in place, never larger, their
// pages, delays and loop count kept; a file that is no GIF told and the others still done;
// the old file whole when the run is stopped or its writing fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/reference_decoders.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;
const std::vector<std::uint16_t> kDelaysCs = {7, 13, 25};
constexpr std::uint16_t kLoopCount = 3;

// LZW codes of 3 bits, low bits first, in sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    void Put(unsigned code) {
        bits_ |= code << count_;
        for (count_ += 3; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_ += char(bits_ & 0xFF);
    }
    std::string SubBlocks() {
        if (count_ > 0) bytes_ += char(bits_ & 0xFF);
        std::string out;
        for (std::size_t at = 0; at < bytes_.size(); at += 255) {
            const std::string piece = bytes_.substr(at, 255);
            out += char(piece.size()) + piece;
        }
        return out + '\0';
    }

private:
    std::string bytes_;
    unsigned bits_ = 0;
    int count_ = 0;
};

std::string Le16(int value) {
    return {char(value & 0xFF), char(value >> 8)};
}

// A GIF of four colours whose coder clears its table before every pixel, as the simplest
// coders do: each pixel costs 6 bits, which any real LZW coding beats many times.
std::string WastefulGif() {
    std::string gif = "GIF89a" + Le16(kWidth) + Le16(kHeight) + std::string("\x81\x00\x00", 3);
    gif += std::string("\x00\x00\x00\xff\x40\x40\x40\xc0\x40\xf0\xf0\xf0", 12);
    gif += test::gif::LoopBlock(kLoopCount);
    for (std::size_t page = 0; page < kDelaysCs.size(); ++page) {
        gif += test::gif::GraphicControl(kDelaysCs[page]);
        gif += "\x2c" + Le16(0) + Le16(0) + Le16(kWidth) + Le16(kHeight) + '\0';
        constexpr unsigned kClear = 4, kEnd = 5;
        CodeWriter codes;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                codes.Put(kClear);
                codes.Put(unsigned((x / 5 + y / 3 * 3 + (x * y) % 7 / 5 + int(page)) % 4));
            }
        }
        codes.Put(kEnd);
        gif += '\x02' + codes.SubBlocks();
    }
    return gif + '\x3b';
}

// A GIF of one 1x1 image on a 16x16 screen, smaller than any coding of its whole page.
std::string CompactGif() {
    test::gif::GifSpec spec;
    spec.frames = 1;
    return test::gif::BuildGif(spec);
}

std::vector<std::uint16_t> DelaysOf(const std::string& gif) {
    std::vector<std::uint16_t> delays;
    for (const auto& block : test::gif::WalkGif(gif).blocks) {
        if (block.kind == test::gif::Block::kGraphicControl)
            delays.push_back(std::uint8_t(block.data[1]) | std::uint8_t(block.data[2]) << 8);
    }
    return delays;
}

int LoopCountOf(const std::string& gif) {
    for (const auto& block : test::gif::WalkGif(gif).blocks) {
        if (block.kind == test::gif::Block::kApplication && block.identifier == "NETSCAPE2.0")
            return std::uint8_t(block.data[1]) | std::uint8_t(block.data[2]) << 8;
    }
    return -1;
}

// What a viewer shows of each page (Pillow).
std::vector<std::vector<test::Pixel>> Shown(const fs::path& gif) {
    return test::Decode(test::kDecoders[0], gif.string(), kWidth, kHeight);
}

timespec Modified(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mtim;
}

class OptimizeCommand : public testing::Test {
protected:
    test::ProgramEnd Optimize(const std::vector<std::string>& files,
                              const test::ProgramRun& how = {}) {
        test::ProgramRun run = how;
        run.args = {GIFLOOM_CLI, "optimize"};
        for (const std::string& file : files) run.args.push_back((folder / file).string());
        return test::Run(run);
    }

    // The file holds what it held, or a whole smaller file that shows the same.
    void ExpectOldOrSmallerAlike(const fs::path& path, const std::string& old,
                                 const std::vector<std::vector<test::Pixel>>& shown) {
        const std::string now = test::ReadFile(path);
        if (now == old) return;
        EXPECT_LT(now.size(), old.size());
        EXPECT_EQ(Shown(path), shown);
        EXPECT_EQ(DelaysOf(now), kDelaysCs);
    }

    test::TempFolder folder;
    const std::string wasteful = WastefulGif();
};

TEST_F(OptimizeCommand, ShrinksEachGifInPlaceKeepingWhatItShowsAndLeavesOneItCannotShrink) {
    folder.Write("a.gif", wasteful);
    folder.Write("b.gif", wasteful);
    folder.Write("compact.gif", CompactGif());
    const auto shown = Shown(folder / "a.gif");
    const timespec compactModified = Modified(folder / "compact.gif");

    const test::ProgramEnd end = Optimize({"a.gif", "compact.gif", "b.gif"});
    ASSERT_EQ(end.exitCode, 0) << end.err;
    for (const char* name : {"a.gif", "b.gif"}) {
        SCOPED_TRACE(name);
        const std::string now = test::ReadFile(folder / name);
        EXPECT_LT(now.size(), wasteful.size() / 3);
        EXPECT_EQ(Shown(folder / name), shown);
        EXPECT_EQ(DelaysOf(now), kDelaysCs);
        EXPECT_EQ(LoopCountOf(now), kLoopCount);
    }
    // Byte for byte, and not even written again.
    EXPECT_EQ(test::ReadFile(folder / "compact.gif"), CompactGif());
    const timespec now = Modified(folder / "compact.gif");
    EXPECT_EQ(now.tv_sec, compactModified.tv_sec);
    EXPECT_EQ(now.tv_nsec, compactModified.tv_nsec);
    EXPECT_EQ(test::NamesIn(folder.path()),
              (std::set<std::string>{"a.gif", "b.gif", "compact.gif"}));
}

// Each file on its own: one that fails is told in one line and the others are done.
TEST_F(OptimizeCommand, TellsAFileItCannotTakeAndStillDoesTheOthers) {
    folder.Write("notes.gif", "these are notes, not a picture\n");
    folder.Write("a.gif", wasteful);
    const test::ProgramEnd end = Optimize({"notes.gif", "missing.gif", "a.gif"});
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.err,
              test::Said("optimize", (folder / "notes.gif").string() + ": not a GIF file, unchanged") +
                  test::Said("optimize", (folder / "missing.gif").string() + ": no such file"));
    EXPECT_EQ(test::ReadFile(folder / "notes.gif"), "these are notes, not a picture\n");
    EXPECT_LT(test::ReadFile(folder / "a.gif").size(), wasteful.size());
}

TEST_F(OptimizeCommand, RefusesAWrongCommandLine) {
    folder.Write("a.gif", wasteful);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--lossy", "9000", "a.gif"}, {"--fast", "a.gif"}}) {
        test::ProgramRun run;
        run.args = {GIFLOOM_CLI, "optimize"};
        for (const std::string& arg : args)
            run.args.push_back(arg == "a.gif" ? (folder / arg).string() : arg);
        const test::ProgramEnd end = test::Run(run);
        EXPECT_EQ(end.exitCode, 2) << end.err;
    }
    EXPECT_EQ(test::ReadFile(folder / "a.gif"), wasteful);
}

// Stopped at moments spread over the run, from its start to past its end, or its writing
// failing: the old file whole, or the whole new one, and nothing else left anywhere.
TEST_F(OptimizeCommand, StoppedOrFailingToWriteLeavesTheOldFileWhole) {
    const test::TempFolder tmp;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const fs::path gif = folder.Write("a.gif", wasteful);
    const auto shown = Shown(gif);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Optimize({"a.gif"}).exitCode, 0);
    const long whole = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    const std::uintmax_t madeBytes = fs::file_size(gif);
    constexpr int kMoments = 8;
    for (int k = 0; k <= kMoments; ++k) {
        for (const int signal : {SIGTERM, SIGKILL}) {
            fs::remove(gif);
            folder.Write("a.gif", wasteful);
            const long after = whole * k / kMoments;
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(after) +
                         " microseconds");
            const test::ProgramEnd end = Optimize({"a.gif"}, {{}, signal, {}, after});
            ExpectOldOrSmallerAlike(gif, wasteful, shown);
            EXPECT_EQ(signal == SIGKILL ? test::NamesButScratchIn(folder.path())
                                        : test::NamesIn(folder.path()),
                      std::set<std::string>{"a.gif"})
                << end.err;
            // kill -9 leaves the private folder that a terminating signal takes with it.
            if (signal != SIGKILL) EXPECT_TRUE(fs::is_empty(tmp.path())) << end.err;
            for (const auto& left : fs::directory_iterator(tmp.path())) fs::remove_all(left);
        }
    }

    // What a kill left between linking and renaming, the next run that replaces the file
    // takes away.
    fs::remove(gif);
    folder.Write("a.gif", wasteful);
    ASSERT_EQ(Optimize({"a.gif"}).exitCode, 0);
    EXPECT_EQ(test::NamesIn(folder.path()), std::set<std::string>{"a.gif"});

    // A write that fails (`ulimit -f` below the new file's size) leaves every old byte.
    fs::remove(gif);
    folder.Write("a.gif", wasteful);
    ASSERT_GT(madeBytes, 1024u);
    test::ProgramRun limited;
    limited.fileSizeLimit = 1024;
    const test::ProgramEnd end = Optimize({"a.gif"}, limited);
    EXPECT_EQ(end.exitCode, 1) << end.err;
    EXPECT_NE(end.err.find("a.gif: "), std::string::npos) << end.err;
    EXPECT_EQ(test::ReadFile(gif), wasteful);
    EXPECT_EQ(test::NamesIn(folder.path()), std::set<std::string>{"a.gif"});
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
