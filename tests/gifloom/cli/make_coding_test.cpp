// gifloom-cli make codes each page against what a viewer shows before it: our reader, Pillow,
// ImageMagick, ffmpeg and libvips compose the pages alike, pages alike are one page shown for
// their delays, and an edit of such a GIF comes back exact and small.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/gifloom/cli/cli_run.h"
#include "tests/gifloom/cli/divided_files.h"
#include "tests/gifloom/cli/ffmpeg_clip.h"
#include "tests/gifloom/cli/reference_decoders.h"
#include "tests/gifloom/imaging/raw_gif.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using test::Pixel;
using test::RunCli;

constexpr int kWidth = 64, kHeight = 48;
constexpr int kDelayMs = 100;

// Page p: a grid of few colours with a square that moves; clear: a hole of nothing beside it.
vips::VImage Page(int p, bool clear) {
    const vips::VImage xy = vips::VImage::xyz(kWidth, kHeight);
    const vips::VImage zero = vips::VImage::black(kWidth, kHeight);
    const vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
    const vips::VImage square = (x >= 4 + 6 * p) & (x < 16 + 6 * p) & (y >= 10) & (y < 22);
    const vips::VImage red = square.ifthenelse(zero + 250, (x / 8).floor() * 30);
    const vips::VImage green = square.ifthenelse(zero + 30, (y / 8).floor() * 40);
    const vips::VImage blue = zero + 90;
    const vips::VImage hole = (x >= 40) & (x < 60) & (y >= 28);
    const vips::VImage alpha = clear ? hole.ifthenelse(zero, zero + 255) : zero + 255;
    return vips::VImage::bandjoin({red, green, blue, alpha})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The pixels of an RGBA picture, row by row.
std::vector<Pixel> PixelsOf(const vips::VImage& rgba) {
    std::size_t size = 0;
    void* memory = rgba.write_to_memory(&size);
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    std::vector<Pixel> pixels;
    for (std::size_t i = 0; i + 3 < size; i += 4)
        pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    g_free(memory);
    return pixels;
}

// What a viewer should show for each pixel of a page: RGBA, clear as all zeros.
std::vector<Pixel> Wanted(const vips::VImage& page) {
    std::vector<Pixel> pixels = PixelsOf(page);
    for (Pixel& p : pixels)
        if (p[3] < 128) p = {0, 0, 0, 0};
    return pixels;
}

// Clear pixels compare by alpha alone: decoders give them different colours. Divided pages
// are laid on black.
std::vector<Pixel> Normalised(std::vector<Pixel> pixels, bool onBlack = false) {
    for (Pixel& p : pixels)
        if (p[3] == 0) p = {0, 0, 0, onBlack ? 255 : 0};
    return pixels;
}

// The pages as our reader composes them: divide's files, RGBA.
std::vector<std::vector<Pixel>> Divided(const fs::path& gif, const fs::path& folder) {
    EXPECT_EQ(RunCli({"divide", gif.string(), "-o", folder.string()}).exitCode, 0);
    std::vector<std::vector<Pixel>> pages;
    for (const std::string& name : test::FilesIn(folder)) {
        vips::VImage image = vips::VImage::new_from_file((folder / name).c_str());
        if (!image.has_alpha()) image = image.bandjoin(255);
        pages.push_back(PixelsOf(image));
    }
    return pages;
}

std::vector<int> DelaysCs(const fs::path& gif) {
    std::vector<int> delays;
    for (const auto& block : test::gif::WalkGif(test::ReadFile(gif)).blocks)
        if (block.kind == test::gif::Block::kGraphicControl)
            delays.push_back(std::uint8_t(block.data[1]) | std::uint8_t(block.data[2]) << 8);
    return delays;
}

// How long ffmpeg shows each page, in hundredths: like browsers, it shows a delay of 0 or 1
// as 10.
std::vector<int> ShownByFfmpegCs(const fs::path& gif, const fs::path& folder) {
    const fs::path listed = folder / "shown.txt";
    const std::string command = "ffprobe -v error -show_entries packet=duration -of csv=p=0 '" +
                                gif.string() + "' >'" + listed.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream in(test::ReadFile(listed));
    std::vector<int> shown;
    for (int cs = 0; in >> cs;) shown.push_back(cs);
    return shown;
}

// An edit of a GIF: make's options, the source's pages it shows, and its bytes at most, as a
// share of the source's (0: not held to a size).
struct Edit {
    const char* name;
    std::vector<std::string> options;
    std::vector<int> pages;
    double bytes;
};

class CliMakeCoding : public test::DividedFilesTest {
protected:
    // make of source with options, into a file of the folder; its path.
    fs::path MakeEdited(const fs::path& source, const std::vector<std::string>& options) {
        const fs::path out = folder / "edited.gif";
        std::vector<std::string> args = {"make", "--force", "-o", out.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source.string());
        const test::CliResult made = RunCli(args);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return out;
    }

    // Writes the pages as PNG files; their paths.
    std::vector<std::string> Pictures(const std::vector<vips::VImage>& pages) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const fs::path path = folder / ("page" + std::to_string(i) + ".png");
            pages[i].write_to_file(path.c_str());
            paths.push_back(path.string());
        }
        return paths;
    }
};

// A still start, a moving square, a page with a hole of nothing, the page after it whole
// again and a page like it: every decoder shows each page as asked, a page takes only a
// rectangle of the screen, and the last two are one page shown for both delays.
TEST_F(CliMakeCoding, EveryDecoderComposesEachPageAsAsked) {
    const std::vector<vips::VImage> pages = {Page(0, false), Page(0, false), Page(1, false),
                                             Page(2, true),  Page(3, false), Page(3, false)};
    const std::vector<std::string> pictures = Pictures(pages);
    // The pages shown: the first two alike, and the last two.
    const std::vector<std::size_t> shown = {0, 2, 3, 4};
    const std::vector<int> delays = {2 * kDelayMs / 10, kDelayMs / 10, kDelayMs / 10,
                                     2 * kDelayMs / 10};
    // Exact, and the default coding, which loses nothing on pages of few colours.
    for (const std::string coding : {"--exact", "--force"}) {
        SCOPED_TRACE(coding);
        const fs::path gif = folder / "made.gif";
        std::vector<std::string> args = {"make",       "--force", coding, "--size",    "first:1",
                                         "--interval", "0.1",     "-o",   gif.string()};
        args.insert(args.end(), pictures.begin(), pictures.end());
        const test::CliResult made = RunCli(args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(DelaysCs(gif), delays);
        const test::gif::GifLayout layout = test::gif::WalkGif(test::ReadFile(gif));
        EXPECT_TRUE(std::any_of(layout.blocks.begin(), layout.blocks.end(), [](const auto& b) {
            return b.kind == test::gif::Block::kImage && b.width * b.height < kWidth * kHeight;
        })) << "the moving square's pages are coded whole";

        std::vector<std::vector<std::vector<Pixel>>> decoded = {
            Divided(gif, folder / ("pages" + coding))};
        for (const test::Decoder& decoder : test::kDecoders)
            decoded.push_back(test::Decode(decoder, gif.string(), kWidth, kHeight));
        for (std::size_t d = 0; d < decoded.size(); ++d) {
            SCOPED_TRACE(d == 0 ? "divide" : test::kDecoders[d - 1].name);
            ASSERT_EQ(decoded[d].size(), shown.size());
            for (std::size_t p = 0; p < shown.size(); ++p) {
                const std::vector<Pixel> got = Normalised(decoded[d][p], d == 0);
                const std::vector<Pixel> want = Normalised(Wanted(pages[shown[p]]), d == 0);
                const auto wrong = std::mismatch(got.begin(), got.end(), want.begin());
                EXPECT_TRUE(wrong.first == got.end())
                    << "page " << p << ", pixel " << (wrong.first - got.begin()) << ": "
                    << test::Describe(*wrong.first) << " for " << test::Describe(*wrong.second);
            }
        }
    }
}

// A clip of 60 frames a second: no page waits a hundredth, which browsers and ffmpeg would
// show for ten, so the GIF plays there for as long as the clip.
TEST_F(CliMakeCoding, AFastClipPlaysAsLongInEveryDecoder) {
    const std::string clip = test::MakeClip(
        folder.path(), "fast.mkv", "-f lavfi -i testsrc=size=32x24:rate=60:duration=1 -c:v ffv1 OUT");
    const fs::path gif = folder / "fast.gif";
    const test::CliResult made = RunCli({"make", "--fps", "60", "-o", gif.string(), clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<int> delays = DelaysCs(gif);
    EXPECT_EQ(ShownByFfmpegCs(gif, folder.path()), delays);
    EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), 100);
    EXPECT_GE(delays.size(), 30u) << "pages enough for the motion of 60 frames a second";
}

// An animation of our own coding, its pages rectangles over what shows, edited: reversed,
// pages dropped, or taken whole unchanged, every page comes back exact, and the file is about
// as small as the source; asked for, lossy coding makes a whole GIF smaller.
TEST_F(CliMakeCoding, AnEditOfACompactGifIsExactAndSmall) {
    std::vector<vips::VImage> pages;
    for (int p = 0; p < 8; ++p) pages.push_back(Page(p, false));
    const std::vector<std::string> pictures = Pictures(pages);
    const fs::path source = folder / "source.gif";
    std::vector<std::string> args = {"make", "--exact", "--size", "first:1", "-o", source.string()};
    args.insert(args.end(), pictures.begin(), pictures.end());
    ASSERT_EQ(RunCli(args).exitCode, 0);
    const auto sourceBytes = double(fs::file_size(source));

    const Edit edits[] = {
        {"reversed", {"--reverse"}, {7, 6, 5, 4, 3, 2, 1, 0}, 1.2},
        {"pages dropped", {"--pages", "0-2,5-"}, {0, 1, 2, 5, 6, 7}, 1.0},
        {"taken whole", {"--all-pages"}, {0, 1, 2, 3, 4, 5, 6, 7}, 1.0},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const fs::path out = MakeEdited(source, edit.options);
        EXPECT_LE(double(fs::file_size(out)), edit.bytes * sourceBytes);
        const auto back = test::Decode(test::kDecoders[0], out.string(), kWidth, kHeight);
        ASSERT_EQ(back.size(), edit.pages.size());
        for (std::size_t p = 0; p < back.size(); ++p)
            EXPECT_TRUE(back[p] == Wanted(pages[std::size_t(edit.pages[p])])) << "page " << p;
    }

    const fs::path lossy = folder / "lossy.gif";
    ASSERT_EQ(
        RunCli({"make", "--all-pages", "--lossy", "2000", "-o", lossy.string(), source.string()})
            .exitCode,
        0);
    EXPECT_LT(fs::file_size(lossy), fs::file_size(folder / "edited.gif"));
}

// An optimised GIF of another maker: each page a rectangle in a local table of its own, the
// pixels it leaves as they are transparent, the screen showing more colours than one table
// holds. Colour k of set s is (k, 40 s, 255 - k).
struct Patch {
    int left, top, width, height;
    int set, colours;  // the patch's pixel j takes colour j / run % colours of the set
    int run;
    int holeEvery;  // every holeEvery-th pixel stays as shown (0: none)
};
constexpr int kOwnWidth = 32, kOwnHeight = 16;
const Patch kPatches[] = {
    {0, 0, 32, 16, 0, 256, 2, 0},  // 256 colours
    {0, 0, 24, 16, 1, 200, 1, 7},  // most of the screen, the screen past 256 colours
    {8, 0, 24, 16, 2, 60, 1, 5},  {0, 0, 32, 16, 3, 255, 1, 0},  // all of it again in 255
    {4, 4, 8, 8, 4, 10, 1, 0},  // a corner of it: the screen past 256 again
};

Pixel PatchColour(const Patch& patch, int j) {
    const int k = j / patch.run % patch.colours;
    return {k, 40 * patch.set, 255 - k, 255};
}

std::string OptimisedGif() {
    std::vector<test::RawFrame> frames;
    for (const Patch& patch : kPatches) {
        test::RawFrame& frame = frames.emplace_back();
        frame = {patch.left, patch.top, patch.width, patch.height, 1, 10};
        const int transparent = patch.holeEvery ? patch.colours : -1;
        frame.transparent = transparent;
        for (int k = 0; k < 256; ++k) {
            const Pixel c = PatchColour(patch, k * patch.run);
            frame.localTable += {char(k < patch.colours ? c[0] : 0), char(c[1]), char(c[2])};
        }
        for (int j = 0; j < patch.width * patch.height; ++j)
            frame.indices.push_back(std::uint8_t(patch.holeEvery && j % patch.holeEvery == 0
                                                     ? transparent
                                                     : j / patch.run % patch.colours));
    }
    return test::CodedGif(kOwnWidth, kOwnHeight, "", frames);
}

// What the optimised GIF shows at each page.
std::vector<std::vector<Pixel>> OptimisedPages() {
    std::vector<std::vector<Pixel>> shown;
    std::vector<Pixel> screen(kOwnWidth * kOwnHeight);
    for (const Patch& patch : kPatches) {
        for (int j = 0; j < patch.width * patch.height; ++j) {
            if (patch.holeEvery && j % patch.holeEvery == 0) continue;
            const int x = patch.left + j % patch.width, y = patch.top + j / patch.width;
            screen[std::size_t(y * kOwnWidth + x)] = PatchColour(patch, j);
        }
        shown.push_back(screen);
    }
    return shown;
}

// The colours of page's pixels that differ from before's (all of them without before).
std::size_t ChangedColours(const std::vector<Pixel>& page, const std::vector<Pixel>* before) {
    std::set<Pixel> colours;
    for (std::size_t i = 0; i < page.size(); ++i)
        if (!before || page[i] != (*before)[i]) colours.insert(page[i]);
    return colours.size();
}

// A GIF taken whole, re-timed, reversed or cut shows every page exactly where the pixels that
// differ from what shows take at most 255 colours (one entry is the transparent one), even
// where a page repaints most of the screen and the screen shows more colours than a table
// holds; a page that could not be exact (more colours) costs only itself: the page after it
// is exact once its whole picture fits. Taken whole, the file is no larger.
TEST_F(CliMakeCoding, AnOptimisedGifOfManyColoursComesBackExact) {
    const fs::path source = folder.Write("optimised.gif", OptimisedGif());
    const std::vector<std::vector<Pixel>> pages = OptimisedPages();
    ASSERT_GT(ChangedColours(pages[1], nullptr), 256u);
    const Edit edits[] = {
        {"taken whole", {"--all-pages"}, {0, 1, 2, 3, 4}, 1.0},
        {"exact, re-timed", {"--exact", "--all-pages", "--delay", "1=0.5"}, {0, 1, 2, 3, 4}, 1.0},
        {"reversed", {"--reverse"}, {4, 3, 2, 1, 0}, 0},
        {"pages dropped", {"--pages", "0,3,1,4"}, {0, 3, 1, 4}, 0},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const fs::path out = MakeEdited(source, edit.options);
        if (edit.bytes > 0)
            EXPECT_LE(double(fs::file_size(out)), edit.bytes * double(fs::file_size(source)));
        const auto back = test::Decode(test::kDecoders[0], out.string(), kOwnWidth, kOwnHeight);
        ASSERT_EQ(back.size(), edit.pages.size());
        bool exactBefore = false;
        for (std::size_t p = 0; p < back.size(); ++p) {
            const std::vector<Pixel>& want = pages[std::size_t(edit.pages[p])];
            const std::vector<Pixel>* before =
                p > 0 && exactBefore ? &pages[std::size_t(edit.pages[p - 1])] : nullptr;
            const bool exact = back[p] == want;
            if (ChangedColours(want, before) <= 255) EXPECT_TRUE(exact) << "page " << p;
            exactBefore = exact;
        }
    }
}

// A GIF of one colour table whose first page takes only part of it, and whose later pages
// are small rectangles in the rest: taken whole, reversed or cut, it shows the same and keeps
// its size, the later pages' colours taken into the global table.
TEST_F(CliMakeCoding, AGifOfOneTableKeepsItsSize) {
    constexpr int kSide = 16, kFirstColours = 40, kColours = 64, kPages = 16;
    std::string table;
    for (int k = 0; k < kColours; ++k) table += {char(4 * k), char(255 - 4 * k), char(k * 37)};
    std::vector<test::RawFrame> frames;
    std::vector<std::vector<Pixel>> shown;
    std::vector<Pixel> screen(kSide * kSide);
    for (int p = 0; p < kPages; ++p) {
        test::RawFrame& frame = frames.emplace_back();
        const int side = p == 0 ? kSide : 4;
        frame = {p == 0 ? 0 : 4 * (p % 4), p == 0 ? 0 : 4 * (p / 4), side, side, 1, 10};
        for (int j = 0; j < side * side; ++j) {
            // The first page's colours, then each page's pixels among the rest of the table.
            const int k = p == 0 ? (j / 4) % kFirstColours
                                 : kFirstColours + (2 * p + j % 3) % (kColours - kFirstColours);
            frame.indices.push_back(std::uint8_t(k));
            const int x = frame.left + j % side, y = frame.top + j / side;
            screen[std::size_t(y * kSide + x)] = {std::uint8_t(table[3 * k]),
                                                  std::uint8_t(table[3 * k + 1]),
                                                  std::uint8_t(table[3 * k + 2]), 255};
        }
        shown.push_back(screen);
    }
    const fs::path source =
        folder.Write("one-table.gif", test::CodedGif(kSide, kSide, table, frames));
    const auto sourceBytes = double(fs::file_size(source));
    const Edit edits[] = {
        {"taken whole",
         {"--all-pages"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         1.0},
        {"reversed", {"--reverse"}, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 1.2},
        {"pages dropped",
         {"--pages", "0-3,6-"},
         {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         1.0},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const fs::path out = MakeEdited(source, edit.options);
        EXPECT_LE(double(fs::file_size(out)), edit.bytes * sourceBytes);
        const auto back = test::Decode(test::kDecoders[0], out.string(), kSide, kSide);
        ASSERT_EQ(back.size(), edit.pages.size());
        for (std::size_t p = 0; p < back.size(); ++p)
            EXPECT_TRUE(back[p] == shown[std::size_t(edit.pages[p])]) << "page " << p;
    }
}

}  // namespace
