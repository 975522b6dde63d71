// Tests of CLead, the imaging control: painting, redraw, playing, and the editor's use.
#include "gifloom/imaging/control/Lead.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "gifloom/imaging/common/ImagingError.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/gifloom/imaging/raw_gif.h"
#include "tests/support/TempFolder.h"

namespace {

// While not 0, every operator new of at least this many bytes fails as it does when memory
// runs out. libvips and Qt allocate pixels with malloc, so only the engine's own pixel
// buffers (the RGB of a rendered page) are refused.
std::atomic<std::size_t> refuseFrom{0};

class RefuseAllocationsFrom {
public:
    explicit RefuseAllocationsFrom(std::size_t bytes) { refuseFrom = bytes; }
    ~RefuseAllocationsFrom() { refuseFrom = 0; }
};

}  // namespace

void* operator new(std::size_t size) {
    const std::size_t limit = refuseFrom;
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
// The library's temporary buffers (std::stable_sort's) come from the no-throw form and go
// back through the sized delete above: both must be ours, or the two allocators meet.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    const std::size_t limit = refuseFrom;
    if (limit != 0 && size >= limit) return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace {

namespace fs = std::filesystem;

// Runs the event loop until done() holds or a generous bound passes (not a timing check).
bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QRgb At(CLead& lead, int x, int y) {
    return lead.grab().toImage().pixel(x, y) & 0xFFFFFF;
}

class LeadTest : public ::testing::Test {
protected:
    LeadTest() {
        lead.resize(200, 150);
        lead.show();
        background = lead.palette().color(lead.backgroundRole()).rgb() & 0xFFFFFF;
    }
    std::string Picture(int width, int height, const std::string& name) {
        return test::Save(test::TwoHalves(width, height), folder / name).string();
    }

    test::IsolatedEnvironment isolated;
    test::TempFolder folder;
    CLead lead;
    QRgb background = 0;
};

TEST_F(LeadTest, PaintsThePictureScaledIntoTheViewRectAndClip) {
    ASSERT_EQ(lead.LoadFromFile(Picture(400, 200, "wide.png"), 0, 0, -1), 0);
    EXPECT_EQ(lead.ViewWidth(), 200.0f);
    EXPECT_EQ(lead.ViewHeight(), 150.0f);
    lead.SetViewRect(0, 0, 156, 78);
    lead.SetViewClip(0, 0, 156, 78);
    EXPECT_EQ(At(lead, 10, 40), 0xFF0000u);
    EXPECT_EQ(At(lead, 150, 40), 0x0000FFu);
    EXPECT_EQ(At(lead, 170, 40), background);  // right of the view rectangle
    EXPECT_EQ(At(lead, 10, 100), background);  // below it

    lead.SetViewClip(0, 0, 60, 78);
    EXPECT_EQ(At(lead, 10, 40), 0xFF0000u);
    EXPECT_EQ(At(lead, 100, 40), background);  // cut by the clip
}

TEST_F(LeadTest, KeepsThePictureOnScreenWhileRedrawIsOff) {
    lead.LoadFromFile(Picture(200, 150, "first.png"));
    EXPECT_EQ(At(lead, 10, 10), 0xFF0000u);
    lead.SetRedrawEnabled(false);
    lead.LoadFromFile(Picture(200, 150, "second.png"));
    lead.CropPicture(100, 0, 100, 150);  // now all blue
    EXPECT_EQ(At(lead, 10, 10), 0xFF0000u);
    lead.SetRedrawEnabled(true);
    EXPECT_EQ(At(lead, 10, 10), 0x0000FFu);
    lead.SetPictureHandle(0);
    EXPECT_EQ(At(lead, 10, 10), background);
}

TEST_F(LeadTest, PlaysEachPageForItsDelayAndStopsOnTheLastUnlessLooping) {
    CLead work;  // hidden: does the work, never paints
    for (int i = 0; i < 3; ++i) {
        work.LoadFromFile(Picture(40 + 10 * i, 30, "p" + std::to_string(i) + ".png"));
        work.SetPageDelay(30);
        lead.InsertPage(-1, work.PictureHandle());
    }
    lead.SetCanvasWidth(60);
    lead.SetCanvasHeight(30);
    lead.SetLoopPlayback(false);
    lead.SetPlaying(true);
    EXPECT_EQ(lead.ShownPage(), 0);
    // The 40-wide first page stands in the middle of the 60-wide canvas, on black.
    EXPECT_EQ(At(lead, 5, 15), 0x000000u);
    EXPECT_EQ(At(lead, 15, 15), 0xFF0000u);
    EXPECT_TRUE(WaitUntil([&] { return lead.ShownPage() == 2; }));
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(lead.ShownPage(), 2);         // it stays there
    EXPECT_TRUE(lead.Playing());            // as its caller set it
    EXPECT_EQ(At(lead, 5, 15), 0xFF0000u);  // the last page fills the canvas

    lead.SetLoopPlayback(true);
    lead.SetPlaying(true);
    bool sawLast = false;
    EXPECT_TRUE(WaitUntil([&] {
        sawLast = sawLast || lead.ShownPage() == 2;
        return sawLast && lead.ShownPage() == 0;
    }));
    EXPECT_TRUE(lead.Playing());
    lead.SetPlaying(false);
    EXPECT_FALSE(lead.Playing());
}

TEST_F(LeadTest, PlaysALoadedAnimatedGifWithItsOwnDelays) {
    lead.LoadFromFile(test::Fixture("mixed_disposal_subframes.gif").string());
    lead.SetViewRect(0, 0, 96, 64);
    lead.SetPlayStartSetting(0);
    lead.SetPlayModeSetting(8);
    lead.SetLoopPlayback(false);
    lead.SetPlaying(true);
    EXPECT_TRUE(WaitUntil([&] { return lead.ShownPage() == 6; }));
    EXPECT_TRUE(lead.Playing());
}

TEST_F(LeadTest, QueryFileFillsTheFileInformationAndErrorsCarryThePrefix) {
    lead.QueryFile(test::Fixture("mixed_disposal_subframes.gif").string(), 2);
    EXPECT_EQ(lead.FilePageCount(), 7);
    EXPECT_EQ(lead.FileWidth(), 48.0f);
    EXPECT_EQ(lead.FileHeight(), 32.0f);
    EXPECT_EQ(lead.FileFormatCode(), 2);
    try {
        lead.LoadFromFile((folder / "gone.jpg").string());
        FAIL() << "no error";
    } catch (const imaging::ImagingError& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, 10), imaging::kErrorPrefix);
    }
}

TEST_F(LeadTest, ShownControlFindsACorruptPictureOnLoadHiddenOneWhenItIsUsed) {
    const std::string whole = test::ReadFile(test::Save(
        (vips::VImage::gaussnoise(300, 200) * std::vector<double>{1, 0.5, 0.25})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
        folder / "whole.jpg"));
    const std::string cut = folder.Write("cut.jpg", whole.substr(0, whole.size() / 2)).string();
    EXPECT_THROW(lead.LoadFromFile(cut), imaging::ImagingError);
    EXPECT_EQ(lead.PageCount(), 0);

    CLead work;  // hidden: loading reads the header only
    work.LoadFromFile(cut);
    work.ResizePicture(30, 20);
    EXPECT_THROW(work.SaveToFile((folder / "page.png").string(), 20, 24), imaging::ImagingError);
}

TEST_F(LeadTest, CheckingPagesRemovesAndReportsThoseThatCannotBeDrawn) {
    const std::string broken = Picture(300, 200, "broken.png");
    CLead work;  // hidden: loading reads the header only
    for (const std::string& path : {Picture(40, 30, "a.png"), broken, Picture(50, 30, "c.png")}) {
        work.LoadFromFile(path);
        lead.InsertPage(-1, work.PictureHandle());
    }
    const std::string whole = test::ReadFile(broken);
    folder.Write("broken.png", whole.substr(0, whole.size() / 2));
    std::vector<std::string> reasons;
    lead.CheckPages([&](const std::string& reason) { reasons.push_back(reason); });
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("broken.png"), std::string::npos) << reasons[0];
    ASSERT_EQ(lead.PageCount(), 2);
    EXPECT_EQ(lead.Engine().PageWidthOf(0), 40);
    EXPECT_EQ(lead.Engine().PageWidthOf(1), 50);
}

// The editor catches ImagingError only: running out of memory has to reach it as one.
TEST_F(LeadTest, OperationsReportRunningOutOfMemoryAsImagingError) {
    const std::string picture = Picture(400, 200, "wide.png");
    const auto expectOutOfMemory = [](const std::function<void()>& operation) {
        RefuseAllocationsFrom refuse(32 << 10);
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const imaging::ImagingError& e) {
            EXPECT_EQ(e.UserText(), "Out of memory.");
        }
    };
    // On screen the load draws the picture at once, and fails with no page left.
    expectOutOfMemory([&] { lead.LoadFromFile(picture); });
    EXPECT_EQ(lead.PageCount(), 0);

    CLead work;
    work.LoadFromFile(picture);
    const std::string saved = (folder / "page.png").string();
    expectOutOfMemory([&] { work.SaveToFile(saved, 20, 24); });
    EXPECT_FALSE(fs::exists(saved));
    work.SaveToFile(saved, 20, 24);  // the control is still whole
    EXPECT_TRUE(fs::exists(saved));
}

// An exception out of an event handler would end the program.
TEST_F(LeadTest, APageThatCannotBeDrawnShowsNothing) {
    lead.LoadFromFile(Picture(400, 200, "wide.png"));
    {
        RefuseAllocationsFrom refuse(32 << 10);
        lead.SetViewRect(0, 0, 180, 90);  // a size not drawn yet
        EXPECT_EQ(At(lead, 10, 10), background);
    }
    lead.SetViewRect(0, 0, 180, 90);
    EXPECT_EQ(At(lead, 10, 10), 0xFF0000u);
}

TEST_F(LeadTest, AssemblesSavesAndDividesThroughControlsAsTheEditorDoes) {
    CLead work, output;
    output.SetPictureHandle(0);
    work.SetPictureHandle(0);
    const std::string pictures[] = {Picture(100, 100, "a.png"), Picture(400, 100, "b.jpg"),
                                    Picture(50, 50, "c.png")};
    const int sizes[][2] = {{100, 100}, {400, 100}, {100, 100}};  // into a 400x100 frame
    for (int i = 0; i < 3; ++i) {
        work.LoadFromFile(pictures[i], 0, 0, -1);
        work.ConvertColors(24, 4, 0, 0);
        work.ResizePicture(sizes[i][0], sizes[i][1], 0);
        work.SetPageDelay(500);
        work.SetPageModeSetting(2);
        output.InsertPage(-1, work.PictureHandle());
    }
    output.SetPlayStartSetting(0);
    output.SetCanvasWidth(400);
    output.SetCanvasHeight(100);
    output.SetLoopPlayback(true);
    const std::string gif = (folder / "out.gif").string();
    output.SaveToFile(gif, 2, 8, 255, 0);

    CLead preview;
    preview.QueryFile(gif, 2);
    EXPECT_EQ(preview.FilePageCount(), 3);
    EXPECT_EQ(preview.FileWidth(), 400.0f);
    EXPECT_EQ(preview.FileHeight(), 100.0f);

    // Divide GIF: each page through the work control into a file of its own.
    preview.LoadFromFile(gif);
    work.SetExtractSetting(0);
    for (short page = 0; page < 3; ++page) {
        preview.SetActivePage(page);
        work.SetPictureHandle(preview.PictureHandle());
        const std::string file = (folder / ("Ani" + std::to_string(page) + ".tmp")).string();
        work.SaveToFile(file, 20, 24, -5, 0);
        work.QueryFile(file, 2);
        EXPECT_EQ(work.FilePageCount(), 1);
        EXPECT_EQ(work.FileFormatCode(), 20);
        EXPECT_EQ(work.FileWidth(), 400.0f);
    }
    EXPECT_EQ(preview.PageCount(), 3);
}

// A page index is not cut to 16 bits: the divide walks every page of a longer animation.
TEST_F(LeadTest, PagesPast32767AreReachedByTheirIndex) {
    constexpr int kPages = 32769;
    std::vector<test::RawFrame> frames(kPages);
    for (int i = 0; i < kPages; ++i) {
        test::RawFrame& frame = frames[static_cast<std::size_t>(i)];
        frame.width = frame.height = 1;
        frame.indices = {static_cast<std::uint8_t>(i == kPages - 1)};
    }
    const fs::path gif =
        folder.Write("long.gif", test::RawGif(1, 1, std::string("\0\0\0\xff\xff\xff", 6), frames));
    ASSERT_EQ(lead.LoadFromFile(gif.string()), 0);
    ASSERT_EQ(lead.PageCount(), kPages);
    EXPECT_NO_THROW(lead.SetActivePage(kPages - 1));
    EXPECT_EQ(lead.ActivePage(), kPages - 1);
    CLead work;
    work.SetPictureHandle(lead.PictureHandle());
    const std::string page = (folder / "last.png").string();
    ASSERT_EQ(work.SaveToFile(page, 20, 24, -5, 0), 0);
    EXPECT_EQ(test::ToRgb(vips::VImage::new_from_file(page.c_str())).rgb,
              (std::vector<std::uint8_t>{255, 255, 255}));  // the last page, the only white one
}

}  // namespace
