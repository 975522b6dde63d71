// The animated GIF writer: the file's layout field by field, and its pages read back by
// libvips and by an independent decoder (Pillow).
#include "gifloom/imaging/gif_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vips/vips8>

#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/gif_size_fit.h"
#include "tests/gifloom/output/file_size_limit.h"
#include "tests/gifloom/output/gif_bytes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZeroWrites.h"

namespace {

using imaging::GifFit;
using imaging::GifPageSource;
using imaging::GifQuality;
using imaging::GifSettings;
using imaging::ImagingError;
using imaging::RgbPicture;
using imaging::WriteAnimatedGif;
using test::gif::Block;
using test::gif::GifLayout;
namespace fs = std::filesystem;

// Measured well above this for 256 colours; a page shown out of place or with another
// page's palette falls far below it.
constexpr double kQuantisedPsnr = 30.0;

// A smooth picture of its own for each seed, with detail in every channel, like a photo.
RgbPicture Gradient(int width, int height, int seed) {
    // The red channel depends on seed % 3: seeds 0, 1 and 2 let it rise to just under 85, 170 and
    // 255 across the width. The sine on blue is shifted by the whole seed, so seeds 0 and 3 still
    // give different pictures.
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            picture.rgb.push_back(std::uint8_t(255 * u * (seed % 3 + 1) / 3));
            picture.rgb.push_back(std::uint8_t(255 * v));
            // Blue stays between 7 and 247, so the cast cannot wrap. It also means that no pixel
            // of a gradient is pure black, which SmallerPagesAreCentredOnBlack relies on to tell
            // picture from bar.
            picture.rgb.push_back(std::uint8_t(127 + 120 * std::sin(6 * u + 4 * v + seed)));
        }
    }
    return picture;
}

RgbPicture Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbPicture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) picture.rgb.insert(picture.rgb.end(), {r, g, b});
    return picture;
}

// Each source holds its own copy of the picture, so the vector passed in may be a temporary, and a
// page can be rendered more than once or on another thread without sharing anything with the
// caller. All pages get the same delay.
std::vector<GifPageSource> PagesOf(const std::vector<RgbPicture>& pictures, int delayMs) {
    std::vector<GifPageSource> pages;
    for (const RgbPicture& picture : pictures) {
        pages.push_back({[picture] { return picture; }, delayMs});
    }
    return pages;
}

std::vector<RgbPicture> Gradients(int count, int width, int height) {
    std::vector<RgbPicture> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(Gradient(width, height, i));
    return pictures;
}

// Peak signal-to-noise ratio in decibels over the bytes of all three channels: a mean squared
// error of 65.025 gives 10 * log10(65025 / 65.025) = 30. Equal pictures give 100, since the
// formula would divide by zero. The loop runs over a's length, so b must hold at least as many
// bytes. An empty a gives NaN, which fails any EXPECT_GT.
double Psnr(const RgbPicture& a, const RgbPicture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.rgb.size());
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The source picture centred on a black canvas: what every page must show.
RgbPicture OnCanvas(const RgbPicture& picture, int width, int height) {
    // The picture must not be larger than the canvas in either direction, or the row copies below
    // would run outside the buffer.
    RgbPicture canvas = Solid(width, height, 0, 0, 0);
    // Integer division puts the odd pixel after the picture: a width of 3 on 41 leaves 38, split
    // 19 and 19, while a height of 10 on 31 leaves 21, split 10 and 11. The writer has to round
    // the same way for the expected canvas to match.
    const int left = (width - picture.width) / 2, top = (height - picture.height) / 2;
    for (int y = 0; y < picture.height; ++y) {
        std::copy_n(picture.rgb.begin() + std::ptrdiff_t(y) * picture.width * 3, picture.width * 3,
                    canvas.rgb.begin() + (std::ptrdiff_t(top + y) * width + left) * 3);
    }
    return canvas;
}

// The form both decoders return, so the same checks can run on either. Entry i of each vector
// belongs to page i, delays are in milliseconds, and each frame is tightly packed RGB, three bytes
// a pixel.
struct Decoded {
    std::vector<int> delaysMs;
    std::vector<RgbPicture> frames;
};

Decoded DecodeWithVips(const fs::path& path) {
    // A static local is initialised once, on the first call, however many tests decode with
    // libvips. The result is kept, so a failed start is reported by each later call too.
    static const bool started = VIPS_INIT("gif_writer_test") == 0;
    EXPECT_TRUE(started);
    // With n set to -1 libvips loads all pages, stacked top to bottom in one tall image, instead
    // of the first alone. The page count is then the total height over the page height: 3 pages of
    // 48 rows arrive as 144 rows.
    const vips::VImage all =
        vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("n", -1));
    const int pageHeight = all.get_int("page-height");
    const int pages = all.height() / pageHeight;
    Decoded decoded;
    decoded.delaysMs = all.get_array_int("delay");
    for (int i = 0; i < pages; ++i) {
        vips::VImage page = all.crop(0, i * pageHeight, all.width(), pageHeight);
        // Keeps the first three bands, so a file with transparency, which may load with an alpha
        // band, still yields three bytes a pixel and can be compared with the source pictures.
        page = page.extract_band(0, vips::VImage::option()->set("n", 3)).copy_memory();
        std::size_t size = 0;
        // The buffer returned belongs to the caller and comes from GLib's allocator, hence the
        // copy into the frame and the g_free after it.
        void* bytes = page.write_to_memory(&size);
        RgbPicture frame{page.width(), page.height(), {}};
        frame.rgb.assign(static_cast<std::uint8_t*>(bytes),
                         static_cast<std::uint8_t*>(bytes) + size);
        g_free(bytes);
        decoded.frames.push_back(std::move(frame));
    }
    return decoded;
}

// Standard output carries only text: one line with frame count, width and height, then one
// duration per frame, with -1 for a frame that states none. The pixels go to the file named by the
// second argument, so binary data never mixes with the numbers. DecodeWithPillow reads the values
// back in this order.
constexpr char kPillowDecoder[] = R"(import sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
with open(sys.argv[2], "wb") as out:
    print(im.n_frames, im.size[0], im.size[1])
    for frame in ImageSequence.Iterator(im):
        print(frame.info.get("duration", -1))
        out.write(frame.convert("RGB").tobytes())
)";

// Pillow, in a process of its own: frame count, size, each frame's duration and pixels.
Decoded DecodeWithPillow(const fs::path& path) {
    test::TempFolder work;
    const fs::path script = work.Write("decode.py", kPillowDecoder);
    const fs::path raw = work / "frames.raw";
    // Single quotes keep a path with spaces together as one argument when the shell splits the
    // command.
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' '" + raw.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
    // pclose waits for the decoder and gives its exit status, so the raw file is complete before
    // it is read below. A pipe that did not open counts as a failure as well. The expectation does
    // not stop the function: with no output the frame count stays 0, and the callers' check on the
    // number of frames ends their test.
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << "Pillow could not decode " << path << " (python3-pil installed?)";
    std::istringstream lines(text);
    int frames = 0, width = 0, height = 0;
    lines >> frames >> width >> height;
    const std::string pixels = test::ReadFile(raw);
    Decoded decoded;
    for (int i = 0; i < frames; ++i) {
        int duration = -1;
        lines >> duration;
        decoded.delaysMs.push_back(duration);
        RgbPicture frame{width, height, {}};
        const std::size_t size = std::size_t(width) * height * 3;
        // If the raw file is too short for frame i, its pixels are left empty rather than read
        // past the end. The comparison in the calling test then fails on its own.
        if (pixels.size() >= (i + 1) * size) {
            frame.rgb.assign(pixels.begin() + std::ptrdiff_t(i * size),
                             pixels.begin() + std::ptrdiff_t((i + 1) * size));
        }
        decoded.frames.push_back(std::move(frame));
    }
    return decoded;
}

// Collects the blocks of one kind in file order, as pointers into layout.blocks. The parameter
// would also bind to a temporary layout, whose blocks would be gone by the time the result is
// used, so callers keep the layout in a variable.
std::vector<const Block*> BlocksOf(const GifLayout& layout, Block::Kind kind) {
    std::vector<const Block*> found;
    for (const Block& block : layout.blocks) {
        if (block.kind == kind) found.push_back(&block);
    }
    return found;
}

// The delay takes bytes 1 and 2 of the extension's data, low byte first, in hundredths of a
// second; byte 0 holds the flags. 500 ms is stored as 50, so the bytes are 50 and 0. The casts
// keep a byte above 127 from turning negative where the element type is a signed char.
int DelayOf(const Block& graphicControl) {
    const auto& d = graphicControl.data;
    return std::uint8_t(d[1]) | (std::uint8_t(d[2]) << 8);
}

// ---- The file's layout -------------------------------------------------------------------

struct LayoutCase {
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    int pages;
    bool loop;
};

class GifWriterLayout : public testing::TestWithParam<LayoutCase> {};

// Checks the parsed layout and the raw bytes at computed offsets side by side. The gradients have
// a different seed on each page and so need different palettes, which is what makes the local
// tables after the first page predictable.
TEST_P(GifWriterLayout, FollowsTheFixedLayoutFieldByField) {
    const LayoutCase& c = GetParam();
    test::TempFolder folder;
    const fs::path path = folder / "anim.gif";
    WriteAnimatedGif(path.string(), PagesOf(Gradients(c.pages, 40, 30), 500), {40, 30, c.loop});

    const std::string bytes = test::ReadFile(path);
    const GifLayout layout = test::gif::WalkGif(bytes);
    EXPECT_EQ(layout.signature, "GIF89a");
    EXPECT_EQ(layout.width, 40);
    EXPECT_EQ(layout.height, 30);
    ASSERT_TRUE(layout.packed & 0x80) << "the first page's palette is the global table";
    // The low three bits n stand for 2 to the power n + 1 entries, which is 2 << n: 0 means 2
    // entries and 7 means 256.
    EXPECT_EQ(layout.globalTableEntries, 2 << (layout.packed & 0x07));
    EXPECT_TRUE(layout.endsWithTrailer);

    // The signature takes 6 bytes and the logical screen descriptor 7, then come three bytes per
    // table entry. With 256 entries the first block starts at 13 + 768 = 781.
    const std::size_t g = 13 + 3 * std::size_t(layout.globalTableEntries);
    std::size_t next = g;
    if (c.loop) {
        ASSERT_FALSE(layout.blocks.empty());
        const Block& loop = layout.blocks.front();
        EXPECT_EQ(loop.offset, g);
        // The loop extension is 19 bytes long: 3 for introducer, label and size, 11 for the
        // application's identifier and code, and 5 for the sub-block with the loop count and its
        // terminator. Whatever follows must therefore start at g + 19.
        EXPECT_EQ(bytes.substr(g, 19), test::gif::LoopBlock(0));
        next = g + 19;
    }
    EXPECT_EQ(BlocksOf(layout, Block::kApplication).size(), c.loop ? 1u : 0u);

    // Then one Graphic Control Extension and one full-canvas image per page, in order.
    const std::size_t first = c.loop ? 1 : 0;
    // An exact count, so that a stray comment or other extension block is noticed: three looping
    // pages make 1 + 2 * 3 = 7 blocks. It is an ASSERT because the loop below indexes by these
    // numbers.
    ASSERT_EQ(layout.blocks.size(), first + 2 * std::size_t(c.pages));
    EXPECT_EQ(layout.blocks[first].offset, next);
    for (int i = 0; i < c.pages; ++i) {
        const Block& control = layout.blocks[first + 2 * i];
        const Block& image = layout.blocks[first + 2 * i + 1];
        ASSERT_EQ(control.kind, Block::kGraphicControl);
        EXPECT_EQ(bytes.substr(control.offset, 3), std::string("\x21\xF9\x04", 3));
        EXPECT_EQ(DelayOf(control), 50);
        ASSERT_EQ(image.kind, Block::kImage);
        EXPECT_EQ(image.left, 0);
        EXPECT_EQ(image.top, 0);
        EXPECT_EQ(image.width, 40);
        EXPECT_EQ(image.height, 30);
        // Each page has a palette of its own; the first one's is the global table.
        EXPECT_EQ(image.localTableEntries > 0, i > 0) << "page " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, GifWriterLayout,
                         testing::Values(LayoutCase{"OnePageLooping", 1, true},
                                         LayoutCase{"ThreePagesLooping", 3, true},
                                         LayoutCase{"ThreePagesOnce", 3, false},
                                         LayoutCase{"FortyPagesLooping", 40, true},
                                         LayoutCase{"FortyPagesOnce", 40, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page whose palette equals the global table needs none of its own, and a count of 0 entries
// stands for no local table. This plain TEST can share the name of the parameterised suite, since
// that one is registered under its instance name as Pages/GifWriterLayout.
TEST(GifWriterLayout, IdenticalPagesShareTheGlobalTable) {
    test::TempFolder folder;
    const fs::path path = folder / "still.gif";
    const RgbPicture picture = Gradient(24, 16, 1);
    WriteAnimatedGif(path.string(), PagesOf({picture, picture, picture}, 100), {24, 16, true});
    const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
    const auto images = BlocksOf(layout, Block::kImage);
    ASSERT_EQ(images.size(), 3u);
    for (const Block* image : images) EXPECT_EQ(image->localTableEntries, 0);
}

// Milliseconds are cut down to hundredths, not rounded: 9 ms becomes 0, 10 ms becomes 1 and 1234
// ms becomes 123.
TEST(GifWriterLayout, DelayIsStoredInHundredths) {
    const std::vector<int> delaysMs = {0, 9, 10, 500, 1234, 2000};
    test::TempFolder folder;
    const fs::path path = folder / "delays.gif";
    std::vector<GifPageSource> pages;
    for (int delay : delaysMs) pages.push_back({[] { return Gradient(8, 8, 0); }, delay});
    WriteAnimatedGif(path.string(), pages, {8, 8, true});
    // The blocks point into the layout, which must outlive them.
    const auto layout = test::gif::WalkGif(test::ReadFile(path));
    const auto controls = BlocksOf(layout, Block::kGraphicControl);
    ASSERT_EQ(controls.size(), delaysMs.size());
    for (std::size_t i = 0; i < delaysMs.size(); ++i) {
        EXPECT_EQ(DelayOf(*controls[i]), delaysMs[i] / 10) << delaysMs[i] << " ms";
    }
}

// ---- Pages read back by two decoders ------------------------------------------------------

struct Decoder {
    const char* name;
    // A plain function pointer is enough, as both decoders take a path and return Decoded. Tests
    // reach it through GetParam() and so run once for each decoder.
    Decoded (*decode)(const fs::path&);
};

class GifWriterReadBack : public testing::TestWithParam<Decoder> {};

// The three pages differ in content, so a page shown in the wrong place is compared with another
// page's picture and drops below the limit. The delay must survive the trip from 700 ms to 70
// hundredths and back.
TEST_P(GifWriterReadBack, ShowsEveryPageWithItsDelayWithinQuantisationError) {
    test::TempFolder folder;
    const fs::path path = folder / "anim.gif";
    const std::vector<RgbPicture> pictures = Gradients(3, 64, 48);
    WriteAnimatedGif(path.string(), PagesOf(pictures, 700), {64, 48, true});

    const Decoded decoded = GetParam().decode(path);
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(decoded.delaysMs, std::vector<int>(3, 700));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(decoded.frames[i].width, 64);
        ASSERT_EQ(decoded.frames[i].height, 48);
        EXPECT_GT(Psnr(decoded.frames[i], pictures[i]), kQuantisedPsnr) << "page " << i + 1;
    }
}

TEST_P(GifWriterReadBack, SmallerPagesAreCentredOnBlack) {
    test::TempFolder folder;
    const fs::path path = folder / "bars.gif";
    // 41 - 20 = 21 and 31 - 10 = 21 columns and rows over: 10 before, 11 after.
    const std::vector<RgbPicture> pictures = {Gradient(20, 10, 2), Gradient(41, 7, 1),
                                              Solid(3, 31, 200, 180, 40)};
    WriteAnimatedGif(path.string(), PagesOf(pictures, 100), {41, 31, false});

    const Decoded decoded = GetParam().decode(path);
    ASSERT_EQ(decoded.frames.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const RgbPicture expected = OnCanvas(pictures[i], 41, 31);
        const RgbPicture& frame = decoded.frames[i];
        ASSERT_EQ(frame.rgb.size(), expected.rgb.size());
        for (std::size_t p = 0; p < expected.rgb.size(); p += 3) {
            // Black in the expected canvas means bar: gradients keep blue at 7 or more and the
            // solid page is not black. Bars must be exactly black in the decoded frame, although
            // the picture itself only has to come close.
            const bool bar =
                expected.rgb[p] == 0 && expected.rgb[p + 1] == 0 && expected.rgb[p + 2] == 0;
            if (bar) {
                // The bitwise OR of the three channels is 0 only when each of them is 0.
                ASSERT_EQ(frame.rgb[p] | frame.rgb[p + 1] | frame.rgb[p + 2], 0)
                    << "page " << i + 1 << " pixel " << p / 3 << " is not black";
            }
        }
        EXPECT_GT(Psnr(frame, expected), kQuantisedPsnr) << "page " << i + 1;
    }
}

// A picture of exactly colours colours, in bands.
RgbPicture Bands(int width, int height, int colours) {
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Maps the pixel's index evenly onto 0 to colours - 1. With 600 pixels and 256 colours
            // each band gets two or three pixels, so none is skipped. Red equals the band number,
            // which keeps the colours distinct as long as there are no more than 256 colours and
            // no more colours than pixels.
            const int band = (x + y * width) * colours / (width * height);
            picture.rgb.insert(picture.rgb.end(), {std::uint8_t(band), std::uint8_t(255 - band),
                                                   std::uint8_t(band * 7)});
        }
    }
    return picture;
}

// A page of at most 256 colours fits in a GIF palette as it is, so the comparison is exact, with
// no allowance for quantisation. The 200 and 256 colour pages check that this holds up to the
// limit.
TEST_P(GifWriterReadBack, PagesOfFewColoursKeepThemExactly) {
    test::TempFolder folder;
    const fs::path path = folder / "few.gif";
    const std::vector<RgbPicture> pictures = {Solid(30, 20, 150, 75, 3), Bands(30, 20, 2),
                                              Bands(30, 20, 200), Bands(30, 20, 256)};
    WriteAnimatedGif(path.string(), PagesOf(pictures, 100), {30, 20, true});

    const Decoded decoded = GetParam().decode(path);
    ASSERT_EQ(decoded.frames.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(decoded.frames[i].rgb, pictures[i].rgb) << "page " << i + 1;
    }
    // Each table no larger than its page needs: 2 (the smallest a GIF has), 2, 256, 256.
    const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
    EXPECT_EQ(layout.globalTableEntries, 2);
    // The first image uses the global table, checked above, so the local tables are looked at from
    // images[1] on.
    const auto images = BlocksOf(layout, Block::kImage);
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[1]->localTableEntries, 2);
    EXPECT_EQ(images[2]->localTableEntries, 256);
}

// This also covers the GifWriterReadBack test defined further down, with the scattered pixels:
// GoogleTest pairs tests with instances when it starts, not in source order.
INSTANTIATE_TEST_SUITE_P(Decoders, GifWriterReadBack,
                         testing::Values(Decoder{"libvips", DecodeWithVips},
                                         Decoder{"Pillow", DecodeWithPillow}),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the decoders with each other rather than with the source, so quantisation plays no part
// and the pixels must be equal. A stream that one decoder tolerates and the other reads
// differently shows up here.
TEST(GifWriterReadBack, BothDecodersSeeTheSamePixels) {
    test::TempFolder folder;
    const fs::path path = folder / "anim.gif";
    WriteAnimatedGif(path.string(), PagesOf(Gradients(4, 50, 20), 200), {50, 20, true});
    const Decoded byVips = DecodeWithVips(path);
    const Decoded byPillow = DecodeWithPillow(path);
    ASSERT_EQ(byVips.frames.size(), 4u);
    ASSERT_EQ(byPillow.frames.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(byVips.frames[i].rgb, byPillow.frames[i].rgb);
}

// ---- Pages on worker threads --------------------------------------------------------------

TEST(GifWriterPages, StayInOrderWhenEarlierPagesTakeLonger) {
    test::TempFolder folder;
    const fs::path path = folder / "order.gif";
    std::vector<GifPageSource> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back({[i] {
                             // Early pages finish last.
                             std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - i)));
                             // The colour carries the page's number: red rises from 0 to 210 and
                             // blue falls from 255 to 45. A page of one colour is stored exactly,
                             // so the first pixel alone tells which page it is. The delays above
                             // run from 40 ms for page 0 down to 5 ms for page 7.
                             return Solid(8, 8, std::uint8_t(30 * i), 0,
                                          std::uint8_t(255 - 30 * i));
                         },
                         100});
    }
    WriteAnimatedGif(path.string(), pages, {8, 8, true});
    const Decoded decoded = DecodeWithVips(path);
    ASSERT_EQ(decoded.frames.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(decoded.frames[i].rgb[0], 30 * i);
        EXPECT_EQ(decoded.frames[i].rgb[2], 255 - 30 * i);
    }
}

TEST(GifWriterPages, RendersEachPageOnceWithFewPagesInFlight) {
    constexpr int kPages = 12;
    // The mutex guards all the counters below, which the page callbacks change from the writer's
    // threads. The callbacks hold them by reference, so they are declared before the pages.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finished = 0, running = 0, mostRunning = 0, startedWhileFirstHeld = 0;
    std::vector<int> calls(kPages, 0);
    std::vector<GifPageSource> pages;
    for (int i = 0; i < kPages; ++i) {
        pages.push_back({[&, i] {
                             std::unique_lock lock(mutex);
                             ++calls[i];
                             ++started;
                             // A page counts as running from here until just before it returns,
                             // including the time page 0 spends waiting. With page 0 held, one
                             // other page at a time may run if the limit of 2 is kept.
                             mostRunning = std::max(mostRunning, ++running);
                             if (i == 0) {
                                 // Hold the first page until the pages allowed ahead of it
                                 // are done (bounded, should the writer run fewer workers), then
                                 // give any further ones time to start.
                                 changed.wait_for(lock, std::chrono::seconds(10),
                                                  [&] { return finished >= 2; });
                                 // Waiting releases the mutex, so other pages can enter and count
                                 // themselves meanwhile. Page 0 has not yet added itself to
                                 // finished, so the wait above ends once two other pages are done.
                                 changed.wait_for(lock, std::chrono::milliseconds(100));
                                 startedWhileFirstHeld = started;
                             }
                             --running;
                             ++finished;
                             changed.notify_all();
                             return Gradient(16, 12, i);
                         },
                         100});
    }
    test::TempFolder folder;
    WriteAnimatedGif((folder / "ahead.gif").string(), pages, {16, 12, true});
    EXPECT_EQ(calls, std::vector<int>(kPages, 1));
    EXPECT_LE(mostRunning, 2);
    // The 3 are page 0 itself and the two pages allowed ahead of it. A writer that went on
    // rendering while page 0 was held would start more of the 12 and pile up finished pages in
    // memory.
    EXPECT_LE(startedWhileFirstHeld, 3) << "pages ahead of the one being written are bounded";
}

// ---- Failures: the target is whole or untouched ---------------------------------------------

class GifWriterFailure : public testing::Test {
protected:
    // Every test here starts with an existing target of known content, so a failed write can be
    // told from one that truncated or replaced the file.
    void SetUp() override { target_ = folder_.Write("anim.gif", "previous content"); }
    // The target keeps what it held, and nothing else is left in the folder.
    void ExpectUntouched() {
        // Listing the folder as well as reading the target catches a temporary file left behind
        // after a failure.
        EXPECT_EQ(test::ReadFile(target_), "previous content");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"anim.gif"});
    }
    // Runs the writer, expects an ImagingError and returns its text for the user, after checking
    // that what() starts with the ten-character prefix. An exception of another type is not caught
    // here and fails the test, so this also requires errors from page callbacks to arrive as
    // ImagingError. If nothing is thrown, a failure is recorded and the text is empty.
    std::string ErrorOf(const std::vector<GifPageSource>& pages, GifSettings settings) {
        try {
            WriteAnimatedGif(target_.string(), pages, settings);
        } catch (const ImagingError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, 10), imaging::kErrorPrefix);
            return error.UserText();
        }
        ADD_FAILURE() << "no error";
        return "";
    }
    test::TempFolder folder_;
    fs::path target_;
};

// The pages are built before zero exists, so it is in place only for the write. A count of 1 means
// the writer gives up at the first write that takes no bytes instead of repeating it without end.
TEST_F(GifWriterFailure, AWriteThatTakesNothingIsAnError) {
    const auto pages = PagesOf({Solid(4, 4, 1, 2, 3)}, 100);
    test::ZeroWrites zero;
    EXPECT_FALSE(ErrorOf(pages, {4, 4, true}).empty());
    EXPECT_EQ(zero.Answered(), 1);
}

TEST_F(GifWriterFailure, NoPages) {
    EXPECT_FALSE(ErrorOf({}, {16, 16, true}).empty());
    ExpectUntouched();
}

// The single 1 x 1 page is valid, so only the canvas can cause the error. GIF stores each side in
// 16 bits, at most 65535, which rules out 70000.
TEST_F(GifWriterFailure, CanvasOutsideWhatGifHolds) {
    const auto pages = PagesOf({Solid(1, 1, 9, 9, 9)}, 100);
    EXPECT_FALSE(ErrorOf(pages, {0, 16, true}).empty());
    EXPECT_FALSE(ErrorOf(pages, {70000, 16, true}).empty());
    // Within GIF's limits, but each page in flight would take half a gigabyte.
    EXPECT_FALSE(ErrorOf(pages, {10000, 10000, true}).empty());
    ExpectUntouched();
}

// Messages count pages from 1: the page that is 17 wide on a canvas of 16 has index 1 and is named
// "page 2". The observer's pageFailed, in contrast, gets indices from 0.
TEST_F(GifWriterFailure, PageLargerThanTheCanvasIsNamed) {
    const auto pages = PagesOf({Solid(16, 16, 1, 2, 3), Solid(17, 16, 1, 2, 3)}, 100);
    EXPECT_NE(ErrorOf(pages, {16, 16, true}).find("page 2"), std::string::npos);
    ExpectUntouched();
}

// A 4 x 4 picture needs 4 * 4 * 3 = 48 bytes and this one has 10. The writer has to compare the
// size with the stated width and height before it reads any pixels.
TEST_F(GifWriterFailure, PageWithTooFewBytes) {
    RgbPicture broken = Solid(4, 4, 1, 2, 3);
    broken.rgb.resize(10);
    EXPECT_NE(ErrorOf(PagesOf({broken}, 100), {4, 4, true}).find("page 1"), std::string::npos);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, PageThatCannotBeRenderedPassesItsErrorOn) {
    std::vector<GifPageSource> pages = PagesOf(Gradients(8, 16, 16), 100);
    // An ImagingError keeps its text unchanged, while another exception, as below, is turned into
    // an ImagingError that contains the original message. The explicit return type is needed
    // because a lambda that only throws would otherwise return void.
    pages[4].render = []() -> RgbPicture { throw ImagingError("Cannot read \"x.jpg\"."); };
    EXPECT_EQ(ErrorOf(pages, {16, 16, true}), "Cannot read \"x.jpg\".");
    pages[4].render = []() -> RgbPicture { throw std::runtime_error("decoder broke"); };
    EXPECT_NE(ErrorOf(pages, {16, 16, true}).find("decoder broke"), std::string::npos);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, AnObserverCanHavePagesThatCannotBeRenderedLeftOut) {
    std::vector<GifPageSource> pages = PagesOf(Gradients(8, 16, 16), 100);
    // Leaving out page 0 is the harder case, since the first page written supplies the global
    // table: that role has to pass to the next page that renders.
    pages[0].render = []() -> RgbPicture { throw ImagingError("Cannot read \"a.jpg\"."); };
    pages[4].render = []() -> RgbPicture { throw ImagingError("Cannot read \"x.jpg\"."); };
    std::vector<std::pair<std::size_t, std::string>> leftOut;
    std::vector<std::size_t> done;
    GifSettings settings{16, 16, true};
    settings.observer.pageFailed = [&](std::size_t page, const std::string& reason) {
        leftOut.emplace_back(page, reason);
    };
    settings.observer.progress = [&](std::size_t n, std::size_t total) {
        EXPECT_EQ(total, 8u);
        done.push_back(n);
    };
    WriteAnimatedGif(target_.string(), pages, settings);
    EXPECT_EQ(leftOut, (std::vector<std::pair<std::size_t, std::string>>{
                           {0, "Cannot read \"a.jpg\"."}, {4, "Cannot read \"x.jpg\"."}}));
    // Progress counts pages dealt with, not pages written: it reaches 8 although only 6 frames end
    // up in the file, and it goes up by one without gaps.
    EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DecodeWithVips(target_).frames.size(), 6u);

    // With every page left out there is no file to make: the old one stays.
    folder_.Write("anim.gif", "previous content");
    for (GifPageSource& page : pages)
        page.render = []() -> RgbPicture { throw ImagingError("Cannot read."); };
    EXPECT_NE(ErrorOf(pages, settings).find("None of the pages"), std::string::npos);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, FolderThatDoesNotExist) {
    EXPECT_THROW(WriteAnimatedGif((folder_ / "none" / "a.gif").string(),
                                  PagesOf({Solid(2, 2, 0, 0, 0)}, 100), {2, 2, true}),
                 ImagingError);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, DiskFullWhileWriting) {
    const auto pages = PagesOf(Gradients(6, 64, 64), 100);
    {
        // The limit lasts only for the inner block, so it no longer applies when the folder is
        // checked below.
        test::FileSizeLimit limit(4096);
        EXPECT_FALSE(ErrorOf(pages, {64, 64, true}).empty());
    }
    ExpectUntouched();
}

TEST_F(GifWriterFailure, ReplacesTheTargetOnlyWhenWholeKeepingItsPermissions) {
    // Owner read and write plus group read is unlikely to be what a new file gets by default, so
    // finding it afterwards shows that the mode was taken over from the replaced file.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(target_, mode);
    WriteAnimatedGif(target_.string(), PagesOf(Gradients(2, 8, 8), 100), {8, 8, true});
    EXPECT_EQ(test::ReadFile(target_).substr(0, 6), "GIF89a");
    EXPECT_EQ(fs::status(target_).permissions(), mode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST(GifWriterFile, NewFileGetsTheModeOfNewFiles) {
    test::TempFolder folder;
    // New files are normally created with 0666 less the mask: 0666 without 027 is 0640, the mode
    // expected below. The mask belongs to the whole process, so it is put back right after the
    // write, before other tests create files.
    const mode_t mask = ::umask(027);
    WriteAnimatedGif((folder / "new.gif").string(), PagesOf({Solid(2, 2, 1, 1, 1)}, 100),
                     {2, 2, true});
    ::umask(mask);
    EXPECT_EQ(fs::status(folder / "new.gif").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- LZW coding: pages long enough to fill the string table many times -----------------------

// Pixels of colours colours scattered without order, so the coding restarts its table often.
RgbPicture Scattered(int width, int height, int colours) {
    RgbPicture picture{width, height, {}};
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes the number from bit 16 upwards, since the low bits of this kind of generator
        // repeat after short periods. The fixed start value gives the same picture on each run.
        // Red is c itself, so up to 256 colours stay distinct even where c * 3 wraps.
        const int c = int((state >> 16) % std::uint32_t(colours));
        picture.rgb.insert(picture.rgb.end(),
                           {std::uint8_t(c), std::uint8_t(c * 3), std::uint8_t(255 - c)});
    }
    return picture;
}

TEST_P(GifWriterReadBack, ScatteredPixelsOfEveryCodeSizeComeBackExactly) {
    // 2 and 3 colours take the smallest code size (2 bits), then 3, 4, 5 and 8 bits.
    for (int colours : {2, 3, 5, 16, 17, 256}) {
        test::TempFolder folder;
        const fs::path path = folder / "scattered.gif";
        const RgbPicture picture = Scattered(320, 240, colours);
        // The second page has two colours, so within one file the coder must start afresh with
        // another code size, not carry over the state of the page before.
        WriteAnimatedGif(path.string(), PagesOf({picture, Scattered(320, 240, 2)}, 100),
                         {320, 240, true});
        const Decoded decoded = GetParam().decode(path);
        ASSERT_EQ(decoded.frames.size(), 2u) << colours << " colours";
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would try to print two vectors of
        // 230400 bytes on a mismatch.
        EXPECT_TRUE(decoded.frames[0].rgb == picture.rgb) << colours << " colours";
    }
}

// ---- Quality settings: smaller files, and the PSNR they state is what a decoder shows -------

// Photo-like pages: a noisy gradient that stays, with a bright box that moves along a page.
RgbPicture Scene(int width, int height, int page) {
    RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The noise runs from -8 to 8 and depends only on x and y, not on the page. Outside
            // the box two pages are therefore identical pixel for pixel, which gives pixel reuse
            // something to work on.
            const int noise =
                int((std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u) % 17u) - 8;
            // The box is 20 by 20 pixels, in rows 10 to 29, and moves 8 pixels to the right per
            // page: columns 0 to 19 on page 0, 8 to 27 on page 1. It carries no noise.
            const bool box = x >= 8 * page && x < 8 * page + 20 && y >= 10 && y < 30;
            // Clamping comes before the cast: at the left edge 0 - 8 = -8 would otherwise wrap to
            // 248 and put bright specks in the dark part.
            const auto channel = [&](double value) {
                return std::uint8_t(std::clamp(int(value) + noise, 0, 255));
            };
            picture.rgb.push_back(box ? 250 : channel(255.0 * x / width));
            picture.rgb.push_back(box ? 240 : channel(255.0 * y / height));
            picture.rgb.push_back(box ? 20 : channel(128 + 100 * std::sin(0.05 * (x + y))));
        }
    }
    return picture;
}

std::vector<RgbPicture> Scenes(int count, int width, int height) {
    std::vector<RgbPicture> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(Scene(width, height, i));
    return pictures;
}

GifSettings WithQuality(int width, int height, GifQuality quality) {
    GifSettings settings{width, height, true};
    settings.quality = quality;
    return settings;
}

std::size_t DistinctColours(const RgbPicture& picture) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
        colours.insert(std::uint32_t(picture.rgb[i]) << 16 | picture.rgb[i + 1] << 8 |
                       picture.rgb[i + 2]);
    return colours.size();
}

struct QualityCase {
    const char* name;
    GifQuality quality;
};

class GifWriterQuality : public testing::TestWithParam<QualityCase> {};

// The test works out the PSNR from the decoded file and holds the writer's own figure to it. That
// figure is the mean of the pages' PSNR values, not the PSNR of the pooled error, which would
// differ when pages are unequally good. The default settings serve as the yardstick for size, and
// at least 5% must be saved.
TEST_P(GifWriterQuality, MakesASmallerFileWhosePsnrIsWhatADecoderShows) {
    const GifQuality quality = GetParam().quality;
    const std::vector<RgbPicture> scenes = Scenes(5, 96, 64);
    test::TempFolder folder;
    const imaging::GifResult lossless =
        WriteAnimatedGif((folder / "lossless.gif").string(), PagesOf(scenes, 100), {96, 64, true});
    const fs::path path = folder / "smaller.gif";
    const imaging::GifResult result =
        WriteAnimatedGif(path.string(), PagesOf(scenes, 100), WithQuality(96, 64, quality));

    EXPECT_EQ(result.bytes, fs::file_size(path));
    EXPECT_LT(result.bytes, lossless.bytes * 0.95);
    const Decoded decoded = DecodeWithVips(path);
    ASSERT_EQ(decoded.frames.size(), scenes.size());
    double psnrSum = 0;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        psnrSum += Psnr(decoded.frames[i], scenes[i]);
    }
    // Later pages may show colours of the pages before through their own.
    EXPECT_LE(DistinctColours(decoded.frames[0]), std::size_t(quality.colours));
    EXPECT_NEAR(result.psnr, psnrSum / double(scenes.size()), 0.01);
    EXPECT_GT(result.psnr, 20);
    EXPECT_EQ(decoded.delaysMs, std::vector<int>(scenes.size(), 100));
}

// The three numbers are colours, lossy and reuseDistance. 256, 0 and -1 are their values at
// strength 0, where nothing extra is given up, so the first three cases change one setting each
// and the last changes all of them together.
INSTANTIATE_TEST_SUITE_P(Settings, GifWriterQuality,
                         testing::Values(QualityCase{"FewerColours", {24, 0, -1}},
                                         QualityCase{"Lossy", {256, 400, -1}},
                                         QualityCase{"ReusedPixels", {256, 0, 10}},
                                         QualityCase{"AllAtOnce", {64, 600, 16}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriterQualityReuse, APageThatRepeatsTheOneBeforeIsAllTransparent) {
    test::TempFolder folder;
    const fs::path path = folder / "still.gif";
    const RgbPicture picture = Scene(64, 48, 0);
    const auto pages = PagesOf({picture, picture, picture}, 100);
    const imaging::GifResult whole =
        WriteAnimatedGif((folder / "whole.gif").string(), pages, {64, 48, true});
    // A reuse distance of 0 lets a pixel show through only where it equals the one before. That
    // loses nothing, which is why the PSNR below must match that of the file without reuse.
    const imaging::GifResult reused =
        WriteAnimatedGif(path.string(), pages, WithQuality(64, 48, {256, 0, 0}));

    const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
    const auto controls = BlocksOf(layout, Block::kGraphicControl);
    ASSERT_EQ(controls.size(), 3u);
    // Bit 0 of the extension's first data byte is the transparency flag: set when the image names
    // a palette index that leaves the earlier pixel visible.
    EXPECT_EQ(controls[0]->data[0] & 1, 0) << "the first page has nothing to show through";
    EXPECT_EQ(controls[1]->data[0] & 1, 1);
    EXPECT_EQ(controls[2]->data[0] & 1, 1);
    EXPECT_LT(reused.bytes, whole.bytes / 2);
    EXPECT_DOUBLE_EQ(reused.psnr, whole.psnr);
    const Decoded decoded = DecodeWithPillow(path);
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_TRUE(decoded.frames[2].rgb == decoded.frames[0].rgb);
}

// ---- A file that fits a number of bytes -------------------------------------------------------

// Pages that count how often they are rendered.
struct CountedScenes {
    // The sources capture this, so the object must stay where it was built for as long as its
    // pages are used. The counters are created at full size at once, because atomics cannot be
    // moved into a growing vector, and start at 0.
    explicit CountedScenes(int count) : renders(std::size_t(count)) {
        for (int i = 0; i < count; ++i) {
            pages.push_back({[this, i] {
                                 ++renders[std::size_t(i)];
                                 return Scene(96, 64, i);
                             },
                             200});
        }
    }
    // Atomic because the writer calls the sources from worker threads.
    std::vector<std::atomic<int>> renders;
    std::vector<GifPageSource> pages;
};

// Encodes in memory at a given strength, from the default quality and on the same 96 x 64 looping
// canvas that the tests pass to WriteAnimatedGifWithin. Only because these settings agree can the
// sizes be compared byte for byte.
std::size_t SizeAtStrength(const std::vector<GifPageSource>& pages, double strength) {
    const GifQuality quality = imaging::QualityAtStrength(GifQuality{}, strength);
    return imaging::EncodeAnimatedGif(pages, WithQuality(96, 64, quality)).bytes.size();
}

TEST(GifWriterWithin, StrengthTakesTheStepsInTurn) {
    struct Step {
        double strength;
        int colours, lossy, reuse;
    };
    // The strength spends one kind of loss after another: colours down to 128 by 0.25, lossy up to
    // 2000 by 0.6, reuse up to 32 by 0.8, then colours again down to 16. Halfway through the first
    // step, at 0.125, the count is 256 / sqrt(2) = 181 and not 192, so it falls by equal ratios.
    const Step steps[] = {{0, 256, 0, -1},      {0.125, 181, 0, -1},  {0.25, 128, 0, -1},
                          {0.6, 128, 2000, -1}, {0.7, 128, 2000, 16}, {0.8, 128, 2000, 32},
                          {1, 16, 2000, 32}};
    for (const Step& step : steps) {
        const GifQuality q = imaging::QualityAtStrength(GifQuality{}, step.strength);
        EXPECT_EQ(q.colours, step.colours) << step.strength;
        EXPECT_EQ(q.lossy, step.lossy) << step.strength;
        EXPECT_EQ(q.reuseDistance, step.reuse) << step.strength;
    }
    // A base that already loses keeps at least its own loss at every strength.
    const GifQuality base{100, 3000, 40};
    const GifQuality start = imaging::QualityAtStrength(base, 0);
    EXPECT_EQ(start.colours, 100);
    EXPECT_EQ(start.lossy, 3000);
    EXPECT_EQ(start.reuseDistance, 40);
    // Only the colours move here: 16 is stricter than the base's 100, while the strongest lossy of
    // 2000 and reuse of 32 are milder than the base's 3000 and 40, which therefore stay.
    const GifQuality strongest = imaging::QualityAtStrength(base, 1);
    EXPECT_EQ(strongest.colours, 16);
    EXPECT_EQ(strongest.lossy, 3000);
    EXPECT_EQ(strongest.reuseDistance, 40);
}

TEST(GifWriterWithin, ALimitTheFileAlreadyMeetsChangesNothing) {
    test::TempFolder folder;
    CountedScenes scenes(4);
    // The limit is exactly the size of the plain file, so a file as large as the limit still
    // counts as fitting. One encode must be enough, and its bytes must equal those of the plain
    // encoding.
    const std::vector<std::uint8_t> plain =
        imaging::EncodeAnimatedGif(PagesOf(Scenes(4, 96, 64), 200), {96, 64, true}).bytes;
    const fs::path path = folder / "fits.gif";
    const GifFit fit =
        imaging::WriteAnimatedGifWithin(path.string(), scenes.pages, {96, 64, true}, plain.size());
    EXPECT_TRUE(fit.fits);
    EXPECT_EQ(fit.encodes, 1);
    EXPECT_EQ(fit.bytes, plain.size());
    EXPECT_TRUE(test::ReadFile(path) == std::string(plain.begin(), plain.end()));
}

// A limit between the sizes at the ends of a step is met within that step, and no further.
TEST(GifWriterWithin, EachStepIsTakenOnlyAsFarAsNeeded) {
    const std::vector<GifPageSource> pages = PagesOf(Scenes(6, 96, 64), 200);
    struct Step {
        const char* name;
        double from, to;  // strengths at the step's ends
    };
    const Step steps[] = {{"colours", 0, 0.25}, {"lossy", 0.25, 0.6}, {"reuse", 0.6, 0.8}};
    for (const Step& step : steps) {
        const std::size_t over = SizeAtStrength(pages, step.from);
        const std::size_t under = SizeAtStrength(pages, step.to);
        // Without a real drop in size over the step, the midpoint would not separate a start that
        // is too large from an end that fits, and the checks below would prove nothing.
        ASSERT_LT(under, over) << step.name;
        const std::size_t limit = (over + under) / 2;

        test::TempFolder folder;
        CountedScenes scenes(6);
        const fs::path path = folder / "fit.gif";
        const GifFit fit =
            imaging::WriteAnimatedGifWithin(path.string(), scenes.pages, {96, 64, true}, limit);
        ASSERT_TRUE(fit.fits) << step.name;
        EXPECT_LE(fit.bytes, limit) << step.name;
        EXPECT_EQ(fit.bytes, fs::file_size(path)) << step.name;
        EXPECT_LE(fit.encodes, 6) << step.name;
        // Several encodes may be needed to find the strength, but each page is rendered only once,
        // so the rendered pages have to be kept from one encode to the next.
        for (const auto& renders : scenes.renders) EXPECT_EQ(renders, 1) << step.name;
        const GifQuality reached = fit.quality;
        const GifQuality before = imaging::QualityAtStrength(GifQuality{}, step.from);
        const GifQuality after = imaging::QualityAtStrength(GifQuality{}, step.to);
        // Colours fall as the strength grows, while lossy and reuse rise, hence the opposite
        // directions of the comparisons. In the lossy step, for instance, colours must be exactly
        // 128 and reuse exactly -1, as both are the same at either end.
        EXPECT_TRUE(reached.colours <= before.colours && reached.colours >= after.colours &&
                    reached.lossy >= before.lossy && reached.lossy <= after.lossy &&
                    reached.reuseDistance >= before.reuseDistance &&
                    reached.reuseDistance <= after.reuseDistance)
            << step.name << ": " << reached.colours << " colours, lossy " << reached.lossy
            << ", reuse " << reached.reuseDistance;

        const Decoded decoded = DecodeWithVips(path);
        ASSERT_EQ(decoded.frames.size(), 6u);
        EXPECT_EQ(decoded.delaysMs, std::vector<int>(6, 200));
        EXPECT_EQ(decoded.frames[0].width, 96);
        double psnrSum = 0;
        for (int i = 0; i < 6; ++i) psnrSum += Psnr(decoded.frames[i], Scene(96, 64, i));
        EXPECT_NEAR(fit.psnr, psnrSum / 6, 0.01) << step.name;
    }
}

TEST(GifWriterWithin, ALimitBeyondTheStrongestLossWritesNothing) {
    test::TempFolder folder;
    const fs::path path = folder.Write("anim.gif", "previous content");
    CountedScenes scenes(3);
    const GifFit fit =
        imaging::WriteAnimatedGifWithin(path.string(), scenes.pages, {96, 64, true}, 500);
    EXPECT_FALSE(fit.fits);
    // Two encodes settle it: the quality as given is too large, and so is the strongest loss, so
    // no strength in between is tried. The size reported is that of the strongest attempt, which
    // tells the caller how far off the limit is.
    EXPECT_EQ(fit.encodes, 2);
    EXPECT_EQ(fit.bytes, SizeAtStrength(PagesOf(Scenes(3, 96, 64), 200), 1));
    EXPECT_GT(fit.bytes, 500u);
    EXPECT_EQ(test::ReadFile(path), "previous content");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
