// The animated GIF writer: the file's layout, pages read back by two decoders, the workers'
// order, and failures that leave the target whole or untouched.
#include "gifloom/imaging/gif/gif_writer.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include "gifloom/imaging/common/picture_limits.h"
#include "platform/worker_count.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ZeroWrites.h"

#include "tests/gifloom/imaging/gif/gif_test_pages.h"

namespace {

using namespace test::gifpages;

// ---- The file's layout -------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    // Number of source pages, and so of images expected in the file.
    int pages;
    std::optional<std::uint16_t> loopCount;  // none: no loop block
};

class GifWriterLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(GifWriterLayout, FollowsTheFixedLayoutFieldByField) {
    const LayoutCase& c = GetParam();
    test::TempFolder folder;
    const fs::path path = folder / "anim.gif";
    // The gradients differ from page to page, so their palettes differ too; the check on local
    // tables at the end depends on that.
    WriteAnimatedGif(path.string(), PagesOf(Gradients(c.pages, 40, 30), 500),
                     {40, 30, c.loopCount});

    const std::string bytes = test::ReadFile(path);
    const GifLayout layout = test::gif::WalkGif(bytes);
    EXPECT_EQ(layout.signature, "GIF89a");
    EXPECT_EQ(layout.width, 40);
    EXPECT_EQ(layout.height, 30);
    ASSERT_TRUE(layout.packed & 0x80) << "the first page's palette is the global table";
    // The low three bits hold n for a table of 2 to the power n + 1 entries: n = 0 means 2 and n =
    // 7 means 256.
    EXPECT_EQ(layout.globalTableEntries, 2 << (layout.packed & 0x07));
    EXPECT_TRUE(layout.endsWithTrailer);

    // The signature takes 6 bytes and the screen descriptor 7, followed by three bytes per palette
    // entry. With 256 entries the first block starts at 13 + 768 = 781.
    const std::size_t g = 13 + 3 * std::size_t(layout.globalTableEntries);
    std::size_t next = g;
    if (c.loopCount) {
        ASSERT_FALSE(layout.blocks.empty());
        const Block& loop = layout.blocks.front();
        EXPECT_EQ(loop.offset, g);
        // Compares the loop extension whole: 3 bytes of introducer, label and length, 11 of
        // application name, then 5 with the count, 19 in all.
        EXPECT_EQ(bytes.substr(g, 19), test::gif::LoopBlock(*c.loopCount));
        next = g + 19;
    }
    EXPECT_EQ(BlocksOf(layout, Block::kApplication).size(), c.loopCount ? 1u : 0u);

    // Then one Graphic Control Extension and one full-canvas image per page, in order.
    const std::size_t first = c.loopCount ? 1 : 0;
    // Three looping pages give 1 + 2 * 3 = 7 blocks. The exact count rules out comments or other
    // extensions, and it has to hold before the loop below indexes the blocks.
    ASSERT_EQ(layout.blocks.size(), first + 2 * std::size_t(c.pages));
    // The first page's control block follows the palette or the loop block directly, with no bytes
    // between.
    EXPECT_EQ(layout.blocks[first].offset, next);
    for (int i = 0; i < c.pages; ++i) {
        const Block& control = layout.blocks[first + 2 * i];
        const Block& image = layout.blocks[first + 2 * i + 1];
        ASSERT_EQ(control.kind, Block::kGraphicControl);
        // Extension introducer, graphic control label and the fixed length of 4.
        EXPECT_EQ(bytes.substr(control.offset, 3), std::string("\x21\xF9\x04", 3));
        // The pages' 500 ms in hundredths of a second.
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

// A loop count of 0 stands for looping without end and differs from no count, where the loop block
// is left out altogether. 65535 is the largest value the 16-bit field holds.
INSTANTIATE_TEST_SUITE_P(Pages, GifWriterLayout,
                         testing::Values(LayoutCase{"OnePageLooping", 1, 0},
                                         LayoutCase{"ThreePagesLooping", 3, 0},
                                         LayoutCase{"ThreePagesTwiceMore", 3, 2},
                                         LayoutCase{"ThreePagesLoopCountOf65535", 3, 65535},
                                         LayoutCase{"ThreePagesOnce", 3, std::nullopt},
                                         LayoutCase{"FortyPagesLooping", 40, 0},
                                         LayoutCase{"FortyPagesOnce", 40, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriterLayout, PagesOfTheFirstPagesColoursShareTheGlobalTable) {
    test::TempFolder folder;
    const fs::path path = folder / "turning.gif";
    const RgbPicture picture = Gradient(16, 16, 1);  // 256 pixels: kept in its own colours
    RgbPicture turned = picture;                     // the same colours, upside down
    for (int y = 0; y < 16; ++y)
        std::copy_n(&picture.rgb[std::size_t(15 - y) * 16 * 3], 16 * 3,
                    &turned.rgb[std::size_t(y) * 16 * 3]);
    WriteAnimatedGif(path.string(), PagesOf({picture, turned, picture}, 100), {16, 16, 0});
    const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
    const auto images = BlocksOf(layout, Block::kImage);
    ASSERT_EQ(images.size(), 3u);
    for (const Block* image : images) EXPECT_EQ(image->localTableEntries, 0);
    const Decoded decoded = DecodeWithVips(path);
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_TRUE(decoded.frames[1].rgb == turned.rgb);
    EXPECT_TRUE(decoded.frames[2].rgb == picture.rgb);
}

TEST(GifWriterLayout, DelayIsStoredInHundredths) {
    const std::vector<int> delaysMs = {0, 9, 10, 500, 1234, 2000};
    test::TempFolder folder;
    const fs::path path = folder / "delays.gif";
    std::vector<GifPageSource> pages;
    for (std::size_t i = 0; i < delaysMs.size(); ++i)
        pages.push_back({[i] { return Gradient(8, 8, int(i)); }, delaysMs[i]});
    WriteAnimatedGif(path.string(), pages, {8, 8, 0});
    // The blocks point into the layout, which must outlive them.
    const auto layout = test::gif::WalkGif(test::ReadFile(path));
    const auto controls = BlocksOf(layout, Block::kGraphicControl);
    ASSERT_EQ(controls.size(), delaysMs.size());
    for (std::size_t i = 0; i < delaysMs.size(); ++i) {
        EXPECT_EQ(DelayOf(*controls[i]), delaysMs[i] / 10) << delaysMs[i] << " ms";
    }
}

// ---- Pages read back by two decoders ------------------------------------------------------

class GifWriterReadBack : public testing::TestWithParam<Decoder> {};

TEST_P(GifWriterReadBack, ShowsEveryPageWithItsDelayWithinQuantisationError) {
    test::TempFolder folder;
    const fs::path path = folder / "anim.gif";
    const std::vector<RgbPicture> pictures = Gradients(3, 64, 48);
    WriteAnimatedGif(path.string(), PagesOf(pictures, 700), {64, 48, 0});

    const Decoded decoded = GetParam().decode(path);
    ASSERT_EQ(decoded.frames.size(), 3u);
    // Stored as 70 hundredths; both decoders give the delay back in milliseconds.
    EXPECT_EQ(decoded.delaysMs, std::vector<int>(3, 700));
    for (int i = 0; i < 3; ++i) {
        // The sizes are asserted first because Psnr reads both pictures to the length of the
        // first.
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
    // The three pages cover the different margins. The first has bars on all sides; the second
    // fills the width, with 12 rows above and below; the third fills the height, with 19 columns
    // on either side.
    WriteAnimatedGif(path.string(), PagesOf(pictures, 100), {41, 31, std::nullopt});

    const Decoded decoded = GetParam().decode(path);
    ASSERT_EQ(decoded.frames.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const RgbPicture expected = OnCanvas(pictures[i], 41, 31);
        const RgbPicture& frame = decoded.frames[i];
        ASSERT_EQ(frame.rgb.size(), expected.rgb.size());
        for (std::size_t p = 0; p < expected.rgb.size(); p += 3) {
            // Black in the expected picture marks a bar. The pictures cannot be mistaken for one:
            // the gradients' blue is at least 7 and the solid page is bright.
            const bool bar =
                expected.rgb[p] == 0 && expected.rgb[p + 1] == 0 && expected.rgb[p + 2] == 0;
            if (bar) {
                // The bitwise OR is zero when all three channels are, so the bars must be exactly
                // black. The tolerance of the PSNR check below would let a slightly grey bar pass.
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
            // Multiplying before dividing spreads the bands evenly over the pixels, from 0 to
            // colours - 1. At 30 by 20 with 256 colours the last pixel gives 599 * 256 / 600 =
            // 255. There must be at least as many pixels as colours, or some bands are skipped.
            const int band = (x + y * width) * colours / (width * height);
            // Red alone tells the bands apart for up to 256 colours, so it does no harm that the
            // blue value wraps past 255.
            picture.rgb.insert(picture.rgb.end(), {std::uint8_t(band), std::uint8_t(255 - band),
                                                   std::uint8_t(band * 7)});
        }
    }
    return picture;
}

TEST_P(GifWriterReadBack, PagesOfFewColoursKeepThemExactly) {
    test::TempFolder folder;
    const fs::path path = folder / "few.gif";
    const std::vector<RgbPicture> pictures = {Solid(30, 20, 150, 75, 3), Bands(30, 20, 2),
                                              Bands(30, 20, 200), Bands(30, 20, 256)};
    WriteAnimatedGif(path.string(), PagesOf(pictures, 100), {30, 20, 0});

    const Decoded decoded = GetParam().decode(path);
    ASSERT_EQ(decoded.frames.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Exact equality, unlike the gradient tests: a page of up to 256 colours has room for them
        // all in its palette, so nothing may be rounded.
        EXPECT_EQ(decoded.frames[i].rgb, pictures[i].rgb) << "page " << i + 1;
    }
    // Each table no larger than its page needs: 2 (the smallest a GIF has), 2, 256, 256.
    const GifLayout layout = test::gif::WalkGif(test::ReadFile(path));
    // The first page has a single colour, yet the smallest table has two entries.
    EXPECT_EQ(layout.globalTableEntries, 2);
    const auto images = BlocksOf(layout, Block::kImage);
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[1]->localTableEntries, 2);
    // Table sizes are powers of two, so 200 colours need 256 entries.
    EXPECT_EQ(images[2]->localTableEntries, 256);
}

// A screen's page: a dark ground with short one-pixel lines, a few hundred colours in all
// and each of them rare, as the edges of letters are.
RgbPicture ThinLines(int width, int height, int colours) {
    RgbPicture picture = Solid(width, height, 16, 16, 24);
    constexpr int kLength = 8;
    for (int c = 0; c < colours; ++c) {
        const int perRow = width / (2 * kLength);
        const int x = (c % perRow) * 2 * kLength, y = 1 + 2 * (c / perRow);
        const std::uint32_t hash = std::uint32_t(c + 1) * 2654435761u;
        for (int i = 0; i < kLength; ++i) {
            std::uint8_t* at = &picture.rgb[(std::size_t(y) * width + std::size_t(x + i)) * 3];
            at[0] = std::uint8_t(hash >> 8), at[1] = std::uint8_t(hash >> 16),
            at[2] = std::uint8_t(hash >> 24);
        }
    }
    return picture;
}

TEST(GifWriterReadBack, ThinLinesOfAFewHundredRareColoursKeepMostOfThem) {
    test::TempFolder folder;
    const fs::path path = folder / "lines.gif";
    constexpr int kColours = 300, kLinePixels = kColours * 8;
    const RgbPicture lines = ThinLines(320, 240, kColours);
    WriteAnimatedGif(path.string(), PagesOf({lines}, 100), {320, 240, 0});
    const Decoded decoded = DecodeWithPillow(path);
    ASSERT_EQ(decoded.frames.size(), 1u);
    // 255 entries for 301 colours: the ground and most lines keep their colour exactly.
    // Chosen from a sample of the rows, the palette had the ground's colour alone (20.8 dB).
    int wrong = 0;
    for (std::size_t i = 0; i < lines.rgb.size(); i += 3)
        wrong += !std::equal(&lines.rgb[i], &lines.rgb[i] + 3, &decoded.frames[0].rgb[i]);
    EXPECT_LT(wrong, kLinePixels / 2);
    EXPECT_GT(Psnr(decoded.frames[0], lines), 45.0);
}

// The lambda turns each decoder's name into the test's suffix, so a failure tells which decoder
// saw it.
INSTANTIATE_TEST_SUITE_P(Decoders, GifWriterReadBack, testing::ValuesIn(kDecoders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriterReadBack, BothDecodersSeeTheSamePixels) {
    test::TempFolder folder;
    const fs::path path = folder / "anim.gif";
    WriteAnimatedGif(path.string(), PagesOf(Gradients(4, 50, 20), 200), {50, 20, 0});
    const Decoded byVips = DecodeWithVips(path);
    const Decoded byPillow = DecodeWithPillow(path);
    ASSERT_EQ(byVips.frames.size(), 4u);
    ASSERT_EQ(byPillow.frames.size(), 4u);
    // Compares the decoders with each other instead of with the source, so no allowance for
    // quantisation is needed and the pixels must be equal. A file that the two read differently
    // fails here even if both results are close to the source.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(byVips.frames[i].rgb, byPillow.frames[i].rgb);
}

// ---- Pages on worker threads --------------------------------------------------------------

TEST(GifWriterPages, StayInOrderWhenEarlierPagesTakeLonger) {
    test::TempFolder folder;
    const fs::path path = folder / "order.gif";
    std::vector<GifPageSource> pages;
    for (int i = 0; i < 8; ++i) {
        // Captures i by value, as the loop variable is gone by the time a worker renders the page.
        // The sleeps run from 40 ms for page 0 down to 5 ms for page 7.
        pages.push_back({[i] {
                             // Early pages finish last.
                             std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - i)));
                             return Solid(8, 8, std::uint8_t(30 * i), 0,
                                          std::uint8_t(255 - 30 * i));
                         },
                         100});
    }
    WriteAnimatedGif(path.string(), pages, {8, 8, 0});
    const Decoded decoded = DecodeWithVips(path);
    ASSERT_EQ(decoded.frames.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // Solid pages keep their colour exactly, and red and blue encode the page number, so the
        // first pixel is enough to recognise a page: page 3 has red 90 and blue 165.
        EXPECT_EQ(decoded.frames[i].rgb[0], 30 * i);
        EXPECT_EQ(decoded.frames[i].rgb[2], 255 - 30 * i);
    }
}

// The run's worker count for one test, and the machine's again after it.
class WithWorkers {
public:
    explicit WithWorkers(int count) { SetWorkerCount(count); }
    ~WithWorkers() { SetWorkerCount(MachineWorkers()); }
};

class GifWriterWorkers : public testing::TestWithParam<int> {};

TEST_P(GifWriterWorkers, RenderEachPageOnceWithOneMorePageInFlightThanWorkers) {
    const int workers = GetParam();
    const WithWorkers count(workers);
    constexpr int kPages = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finished = 0, running = 0, mostRunning = 0, startedWhileFirstHeld = 0;
    std::vector<int> calls(kPages, 0);
    std::set<std::thread::id> threads;
    std::vector<GifPageSource> pages;
    for (int i = 0; i < kPages; ++i) {
        pages.push_back({[&, i] {
                             std::unique_lock lock(mutex);
                             ++calls[i];
                             ++started;
                             threads.insert(std::this_thread::get_id());
                             mostRunning = std::max(mostRunning, ++running);
                             if (i == 0 && workers > 1) {
                                 // Hold the first page until the pages allowed ahead of it
                                 // are done (bounded, should the writer run fewer workers),
                                 // then give any further ones time to start.
                                 changed.wait_for(lock, std::chrono::seconds(10),
                                                  [&] { return finished >= workers; });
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
    WriteAnimatedGif((folder / "ahead.gif").string(), pages, {16, 12, 0});
    EXPECT_EQ(calls, std::vector<int>(kPages, 1));
    EXPECT_LE(mostRunning, workers);
    EXPECT_LE(startedWhileFirstHeld, workers + 1)
        << "pages ahead of the one being written are bounded";
    if (workers == 1) {
        EXPECT_EQ(threads, std::set{std::this_thread::get_id()}) << "no thread is started";
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, GifWriterWorkers, testing::Values(1, 2, 4));

TEST(GifWriterPages, PagesInFlightStayWithinTheMemoryBudgetWhateverTheWorkers) {
    const WithWorkers count(kMaxWorkers);
    // A canvas of 2^26 pixels: a few pages' worth of the budget, so fewer workers than asked.
    GifSettings big{8192, 8192, 0};
    EXPECT_GE(PageWorkers(100, big), 1);
    EXPECT_LT(PageWorkers(100, big), 4);
    EXPECT_EQ(PageWorkers(3, GifSettings{16, 16, 0}), 3) << "no more workers than pages";
    EXPECT_EQ(PageWorkers(1000, GifSettings{16, 16, 0}), kMaxWorkers);
}

struct CostCase {
    const char* name;
    // Relative cost of each page, in page order; the cases use 0 for a cost that is not known.
    std::vector<std::uint64_t> costs;
    // A set, because two workers start the first two pages and either may record itself first.
    std::set<int> firstTwoStarted;
};

// GoogleTest finds this function by argument lookup and prints the name in its messages instead of
// the raw members.
void PrintTo(const CostCase& c, std::ostream* os) {
    *os << c.name;
}

class GifWriterCosts : public testing::TestWithParam<CostCase> {};

TEST_P(GifWriterCosts, AFarCostlierPageStartsAheadAndTheFileKeepsPageOrder) {
    const CostCase& c = GetParam();
    const WithWorkers count(2);
    std::mutex mutex;
    std::vector<int> started;
    std::vector<GifPageSource> pages;
    for (int i = 0; i < int(c.costs.size()); ++i) {
        pages.push_back({[&, i] {
                             {
                                 std::lock_guard lock(mutex);
                                 started.push_back(i);
                             }
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             return Solid(8, 8, std::uint8_t(20 * i), 0, 0);
                         },
                         100, c.costs[std::size_t(i)]});
    }
    test::TempFolder folder;
    const fs::path path = folder / "costs.gif";
    WriteAnimatedGif(path.string(), pages, {8, 8, 0});
    ASSERT_EQ(started.size(), c.costs.size()) << "every page rendered once";
    EXPECT_EQ(std::set<int>(started.begin(), started.begin() + 2), c.firstTwoStarted);
    const Decoded decoded = DecodeWithVips(path);
    ASSERT_EQ(decoded.frames.size(), c.costs.size());
    for (int i = 0; i < int(c.costs.size()); ++i) EXPECT_EQ(decoded.frames[i].rgb[0], 20 * i);
}

// A page far costlier than the rest starts alongside page 0: 90 against 10 moves page 5 forward,
// and of 30 and 60 the costlier goes first. Twice the cost, 20 against 10, is not enough. A known
// cost of 70 changes nothing while the other pages' costs are unknown, as there is nothing to
// compare it with.
INSTANTIATE_TEST_SUITE_P(
    Pages, GifWriterCosts,
    testing::Values(CostCase{"Unknown", {0, 0, 0, 0, 0, 0}, {0, 1}},
                    CostCase{"Equal", {5, 5, 5, 5, 5, 5}, {0, 1}},
                    CostCase{"LastFarCostlier", {10, 10, 10, 10, 10, 90}, {0, 5}},
                    CostCase{"CostliestOfSeveralGoesFirst", {10, 30, 10, 60, 10, 10}, {0, 3}},
                    CostCase{"NextUnknown", {0, 0, 0, 70, 0, 0}, {0, 1}},
                    CostCase{"NotFarEnough", {10, 10, 10, 10, 10, 20}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures: the target is whole or untouched ---------------------------------------------

class GifWriterFailure : public testing::Test {
protected:
    // Every test starts with an existing file as its target, so a failed write has something to
    // damage.
    void SetUp() override { target_ = folder_.Write("anim.gif", "previous content"); }
    // The target keeps what it held, and nothing else is left in the folder.
    void ExpectUntouched() {
        EXPECT_EQ(test::ReadFile(target_), "previous content");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            names.push_back(entry.path().filename().string());
        }
        // Comparing the whole list of names also catches a temporary file left behind under
        // whatever name.
        EXPECT_EQ(names, std::vector<std::string>{"anim.gif"});
    }
    // Runs a write that must fail and returns the text meant for the user. Just ImagingError is
    // caught, so an exception of another type leaves the helper and fails the test.
    std::string ErrorOf(const std::vector<GifPageSource>& pages, GifSettings settings) {
        try {
            WriteAnimatedGif(target_.string(), pages, settings);
        } catch (const ImagingError& error) {
            // The full message carries the prefix, 10 characters long; the text returned below
            // comes without it, as the exact comparisons in the tests show.
            EXPECT_EQ(std::string(error.what()).substr(0, 10), imaging::kErrorPrefix);
            return error.UserText();
        }
        // A write that succeeds is recorded as a failure here, and the empty text then fails the
        // callers' own checks too.
        ADD_FAILURE() << "no error";
        return "";
    }
    test::TempFolder folder_;
    fs::path target_;
};

TEST_F(GifWriterFailure, AWriteThatTakesNothingIsAnError) {
    const auto pages = PagesOf({Solid(4, 4, 1, 2, 3)}, 100);
    test::ZeroWrites zero;
    EXPECT_FALSE(ErrorOf(pages, {4, 4, 0}).empty());
    // A count of one shows that the writer gave up at the first write that took no bytes; trying
    // again could go on for ever.
    EXPECT_EQ(zero.Answered(), 1);
}

TEST_F(GifWriterFailure, NoPagesOrMoreThanAGifIsReadBackWith) {
    EXPECT_FALSE(ErrorOf({}, {16, 16, 0}).empty());
    // Refused before any page is drawn.
    const std::vector<GifPageSource> tooMany(imaging::kMaxGifFrames + 1,
                                             {[]() -> RgbPicture { throw ImagingError("drawn"); }});
    // The pages in this list throw an error reading "drawn" when rendered. Getting the message
    // about the page count instead proves that none was, and that the check comes first.
    EXPECT_EQ(ErrorOf(tooMany, {16, 16, 0}),
              "An animation of more than 65535 pages cannot be saved as GIF.");
    ExpectUntouched();
}

TEST_F(GifWriterFailure, CanvasOutsideWhatGifHolds) {
    const auto pages = PagesOf({Solid(1, 1, 9, 9, 9)}, 100);
    // Width and height are 16-bit fields in a GIF, so 70000 cannot be stored, and a width of 0
    // leaves nothing to show.
    EXPECT_FALSE(ErrorOf(pages, {0, 16, 0}).empty());
    EXPECT_FALSE(ErrorOf(pages, {70000, 16, 0}).empty());
    // Within GIF's limits, but each page in flight would take half a gigabyte.
    EXPECT_FALSE(ErrorOf(pages, {10000, 10000, 0}).empty());
    ExpectUntouched();
}

TEST_F(GifWriterFailure, PageLargerThanTheCanvasIsNamed) {
    const auto pages = PagesOf({Solid(16, 16, 1, 2, 3), Solid(17, 16, 1, 2, 3)}, 100);
    // The first page fills the 16 by 16 canvas exactly and is accepted; the second is one column
    // too wide. Messages count pages from 1, so index 1 is "page 2".
    EXPECT_NE(ErrorOf(pages, {16, 16, 0}).find("page 2"), std::string::npos);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, PageWithTooFewBytes) {
    RgbPicture broken = Solid(4, 4, 1, 2, 3);
    // A 4 by 4 picture needs 4 * 4 * 3 = 48 bytes. The writer must compare the length with the
    // stated size before it reads any pixels.
    broken.rgb.resize(10);
    EXPECT_NE(ErrorOf(PagesOf({broken}, 100), {4, 4, 0}).find("page 1"), std::string::npos);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, PageThatCannotBeRenderedPassesItsErrorOn) {
    std::vector<GifPageSource> pages = PagesOf(Gradients(8, 16, 16), 100);
    // The fifth of eight pages fails, when earlier ones may already have been coded. The text of
    // an ImagingError reaches the caller unchanged.
    pages[4].render = []() -> RgbPicture { throw ImagingError("Cannot read \"x.jpg\"."); };
    EXPECT_EQ(ErrorOf(pages, {16, 16, 0}), "Cannot read \"x.jpg\".");
    // An exception of another type has to arrive as an ImagingError too, with its own message
    // inside; otherwise ErrorOf would not catch it.
    pages[4].render = []() -> RgbPicture { throw std::runtime_error("decoder broke"); };
    EXPECT_NE(ErrorOf(pages, {16, 16, 0}).find("decoder broke"), std::string::npos);
    ExpectUntouched();
}

// A far costlier page starts before the pages ahead of it; when it fails, those pages are
// never started, and the writer must still end with its failure rather than wait for them.
TEST_F(GifWriterFailure, AFailedPageStartedAheadEndsTheFile) {
    const WithWorkers count(2);
    std::vector<GifPageSource> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back({[] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(30));
                             return Solid(8, 8, 1, 2, 3);
                         },
                         100, 10});
    }
    pages.back() = {[]() -> RgbPicture { throw ImagingError("Cannot read \"last.jpg\"."); },
                    100, 1000};
    std::promise<std::string> error;
    std::future<std::string> ended = error.get_future();
    std::thread writer([&] { error.set_value(ErrorOf(pages, {8, 8, 0})); });
    if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the writer still waits for pages that were never started\n");
        std::_Exit(1);
    }
    writer.join();
    EXPECT_EQ(ended.get(), "Cannot read \"last.jpg\".");
    ExpectUntouched();
}

TEST_F(GifWriterFailure, AnObserverCanHavePagesThatCannotBeRenderedLeftOut) {
    std::vector<GifPageSource> pages = PagesOf(Gradients(8, 16, 16), 100);
    pages[0].render = []() -> RgbPicture { throw ImagingError("Cannot read \"a.jpg\"."); };
    pages[4].render = []() -> RgbPicture { throw ImagingError("Cannot read \"x.jpg\"."); };
    std::vector<std::pair<std::size_t, std::string>> leftOut;
    std::vector<std::size_t> done;
    GifSettings settings{16, 16, 0};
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
    EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DecodeWithVips(target_).frames.size(), 6u);

    // With every page left out there is no file to make: the old one stays.
    folder_.Write("anim.gif", "previous content");
    for (GifPageSource& page : pages)
        page.render = []() -> RgbPicture { throw ImagingError("Cannot read."); };
    EXPECT_EQ(ErrorOf(pages, settings), "No picture could be read.");
    ExpectUntouched();
}

TEST_F(GifWriterFailure, FolderThatDoesNotExist) {
    // Calls the writer directly because ErrorOf writes to target_. The check that follows also
    // shows that the missing folder was not created.
    EXPECT_THROW(WriteAnimatedGif((folder_ / "none" / "a.gif").string(),
                                  PagesOf({Solid(2, 2, 0, 0, 0)}, 100), {2, 2, 0}),
                 ImagingError);
    ExpectUntouched();
}

TEST_F(GifWriterFailure, DiskFullWhileWriting) {
    const auto pages = PagesOf(Gradients(6, 64, 64), 100);
    {
        // The limit lasts for this inner scope, so it is lifted before the folder is examined. Six
        // full palettes alone would take 6 * 768 = 4608 bytes, more than the 4096 allowed, so the
        // write breaks off partway.
        test::FileSizeLimit limit(4096);
        EXPECT_FALSE(ErrorOf(pages, {64, 64, 0}).empty());
    }
    ExpectUntouched();
}

TEST_F(GifWriterFailure, ReplacesTheTargetOnlyWhenWholeKeepingItsPermissions) {
    // Mode 0640, set explicitly so that the test does not depend on the mode the file happened to
    // be created with.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(target_, mode);
    WriteAnimatedGif(target_.string(), PagesOf(Gradients(2, 8, 8), 100), {8, 8, 0});
    EXPECT_EQ(test::ReadFile(target_).substr(0, 6), "GIF89a");
    // The new content must carry the old file's mode. A file that is written beside the target and
    // renamed over it would otherwise bring a mode of its own.
    EXPECT_EQ(fs::status(target_).permissions(), mode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST(GifWriterFile, NewFileGetsTheModeOfNewFiles) {
    test::TempFolder folder;
    // With mask 027 a new file's usual 0666 becomes 0640, the mode expected below. A temporary
    // file created as 0600 would fail here unless its mode were adjusted. The mask belongs to the
    // whole process, so the old one is put back right after the write, before the check.
    const mode_t mask = ::umask(027);
    WriteAnimatedGif((folder / "new.gif").string(), PagesOf({Solid(2, 2, 1, 1, 1)}, 100),
                     {2, 2, 0});
    ::umask(mask);
    EXPECT_EQ(fs::status(folder / "new.gif").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
