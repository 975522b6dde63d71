// GIF pages decoded one at a time: every page as a reference coalescing shows it, in any
// order and from several threads; forged and damaged files refused or survived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/gifloom/imaging/raw_gif.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using imaging::PictureEngine;
using imaging::RgbPicture;

RgbPicture Page(const PictureEngine& engine, int page) {
    return engine.RenderPage(page, engine.PageWidthOf(page), engine.PageHeightOf(page));
}

// ImageMagick's -coalesce of gif, each frame flattened onto black as the engine renders.
std::vector<RgbPicture> Coalesced(const fs::path& gif, const fs::path& folder) {
    const fs::path pattern = folder / "ref-%04d.png";
    const std::string command =
        "convert '" + gif.string() + "' -coalesce '" + pattern.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<RgbPicture> frames;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ref-%04d.png", i);
        if (!fs::exists(folder / name)) break;
        frames.push_back(test::ToRgb(vips::VImage::new_from_file((folder / name).c_str())));
    }
    return frames;
}

class GifFramesTest : public ::testing::Test {
protected:
    test::IsolatedEnvironment isolated;
    test::TempFolder folder;
};

// The fixture has sub-frame rectangles at offsets, every disposal, local tables and
// transparency; ImageMagick rewrites it interlaced three times over, 21 frames, so that
// composing runs past checkpoints and jumps back to them.
TEST_F(GifFramesTest, EveryPageEqualsAReferenceCoalescingInAnyOrderAndFromTwoThreads) {
    const fs::path fixture = test::Fixture("mixed_disposal_subframes.gif");
    const fs::path interlaced = folder / "interlaced.gif";
    const std::string make = "convert '" + fixture.string() + "' '" + fixture.string() + "' '" +
                             fixture.string() + "' -interlace GIF '" + interlaced.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(imaging::IndexGif(interlaced.string()).frames[1].interlaced);

    for (const fs::path& gif : {fixture, interlaced}) {
        const fs::path refs = folder / gif.stem();
        fs::create_directory(refs);
        PictureEngine engine;  // starts the picture library
        const std::vector<RgbPicture> reference = Coalesced(gif, refs);
        engine.LoadFromFile(gif.string());
        ASSERT_EQ(engine.PageCount(), static_cast<int>(reference.size())) << gif;
        for (int page = 0; page < engine.PageCount(); ++page)
            EXPECT_EQ(Page(engine, page).rgb, reference[page].rgb) << gif << " page " << page;
        for (int page = engine.PageCount() - 1; page >= 0; page -= 3)
            EXPECT_EQ(Page(engine, page).rgb, reference[page].rgb) << gif << " back to " << page;

        // Two threads on one file, one in order and one jumping about.
        PictureEngine other;
        other.LoadFromFile(gif.string());
        const int count = other.PageCount();
        std::vector<int> wrong(2, 0);
        std::thread jumping([&] {
            for (int i = 0; i < 3 * count; ++i) {
                const int page = (i * 7) % count;
                wrong[1] += Page(other, page).rgb != reference[page].rgb;
            }
        });
        for (int page = 0; page < count; ++page)
            wrong[0] += Page(other, page).rgb != reference[page].rgb;
        jumping.join();
        EXPECT_EQ(wrong, std::vector<int>({0, 0})) << gif;
    }
}

TEST_F(GifFramesTest, InterlacedRowsLandWhereTheNonInterlacedOnesDo) {
    test::RawFrame frame;
    frame.left = 1, frame.top = 2, frame.width = 5, frame.height = 11;
    for (int i = 0; i < 5 * 11; ++i) frame.indices.push_back(static_cast<std::uint8_t>(i * 4));
    const std::string table = test::RampTable();
    const fs::path plain = folder.Write("plain.gif", test::RawGif(8, 14, table, {frame}));
    frame.interlaced = true;
    const fs::path interlaced = folder.Write("interlaced.gif", test::RawGif(8, 14, table, {frame}));
    PictureEngine a, b;
    a.LoadFromFile(plain.string());
    b.LoadFromFile(interlaced.string());
    const RgbPicture expected = Page(a, 0);
    EXPECT_EQ(Page(b, 0).rgb, expected.rgb);
    // Screen (3, 5) is the frame's row 3, column 2: index 4 * (3 * 5 + 2) = 68.
    EXPECT_EQ(test::PixelAt(expected, 3, 5), 0x44BBDCu);
}

TEST_F(GifFramesTest, ForgedOrEmptyFilesAreRefusedFromTheirWalk) {
    test::RawFrame huge;
    huge.width = huge.height = 1;
    huge.indices = {0};
    std::string forged = test::RawGif(100, 100, test::RampTable(), {huge});
    const std::size_t descriptor = forged.find('\x2C', 13 + 768);
    forged[descriptor + 5] = forged[descriptor + 6] = forged[descriptor + 7] =
        forged[descriptor + 8] = '\xFF';  // 65535 x 65535 pixels in a few bytes
    // Frames of no pixels cost a dozen bytes each, and each would be a page to divide.
    const std::vector<test::RawFrame> tooMany(imaging::kMaxGifFrames + 1, test::RawFrame{});
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"forged.gif", forged, "more than its"},
        {"empty.gif", test::RawGif(10, 10, test::RampTable(), {}), "holds no frame"},
        {"many.gif", test::RawGif(16, 16, test::RampTable(), tooMany), "more than 65535 frames"},
    };
    for (const Case& c : cases) {
        const fs::path path = folder.Write(c.name, c.bytes);
        PictureEngine engine;
        try {
            engine.LoadFromFile(path.string());
            ADD_FAILURE() << c.name << " was loaded";
        } catch (const imaging::ImagingError& error) {
            EXPECT_NE(error.UserText().find(c.says), std::string::npos) << error.UserText();
            EXPECT_NE(error.UserText().find(c.name), std::string::npos) << error.UserText();
        }
    }
}

// Garbage in the LZW data of any frame ends that frame early; it never crashes or hangs.
TEST_F(GifFramesTest, DamagedFrameDataIsDrawnAsFarAsItGoes) {
    const std::string gif = test::ReadFile(test::Fixture("mixed_disposal_subframes.gif"));
    for (std::size_t at = 40; at + 4 < gif.size(); at += 7) {
        std::string damaged = gif;
        damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
        damaged[at + 2] = static_cast<char>(0xFF);
        const fs::path path = folder.Write("damaged.gif", damaged);
        PictureEngine engine;
        try {
            engine.LoadFromFile(path.string());
            for (int page = 0; page < engine.PageCount(); ++page)
                EXPECT_EQ(Page(engine, page).rgb.size(),
                          std::size_t(engine.PageWidthOf(page)) * engine.PageHeightOf(page) * 3);
        } catch (const imaging::ImagingError& error) {
            EXPECT_NE(error.UserText(), "");
        }
    }
}

// A page copied into another engine keeps only its file's frame source, which outlives the
// engine that loaded it.
TEST_F(GifFramesTest, APageCopiedElsewhereOutlivesTheEngineThatLoadedIt) {
    const fs::path gif = test::Fixture("mixed_disposal_subframes.gif");
    PictureEngine work;
    RgbPicture expected;
    {
        PictureEngine preview;
        preview.LoadFromFile(gif.string());
        expected = Page(preview, 4);
        preview.SetActivePage(4);
        work.SetPictureHandle(preview.PictureHandle());
    }
    EXPECT_EQ(Page(work, 0).rgb, expected.rgb);
    EXPECT_EQ(work.PageDelay(), 500);
}

}  // namespace
