// Divide GIF and the burst divide: the pieces, their files, their entries and the refusals.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QApplication>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "framework/resources.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/editor/EditorFixture.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Every pixel tells where it stands: red and green are x and y modulo 256, blue the
// 256-pixel block, so that a tile cut one pixel off compares unequal.
vips::VImage PositionPattern(int width, int height) {
    // xyz gives an image whose two bands hold each pixel's own x and y.
    const vips::VImage xy = vips::VImage::xyz(width, height);
    const vips::VImage x = xy[0];
    const vips::VImage y = xy[1];
    // At x 700, y 300 the blocks are 2 and 1, so blue is 2 * 64 + 1 * 16 = 144, with red 188 and
    // green 44. The largest picture used, 960 x 720, reaches 3 * 64 + 2 * 16 = 224, which still
    // fits a byte.
    const vips::VImage blue = (x / 256).floor() * 64 + (y / 256).floor() * 16;
    return (x % 256)
        .bandjoin(y % 256)
        .bandjoin(blue)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A GIF of the given pages.
std::string WriteGif(const fs::path& path, const std::vector<vips::VImage>& pages) {
    imaging::PictureEngine engine;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The pages go through files of their own, which stay beside the GIF as page0.png,
        // page1.png and so on.
        const fs::path page = path.parent_path() / ("page" + std::to_string(i) + ".png");
        imaging::PictureEngine picture;
        picture.LoadFromFile(test::Save(pages[i], page).string());
        // -1 appends, so the GIF's pages keep the order of the vector.
        engine.InsertPage(-1, picture.PictureHandle());
    }
    engine.SaveToFile(path.string(), 2, 8);
    return path.string();
}

// Pages that turn from side to side, so that no page shows what the one before shows.
std::string WriteGif(const fs::path& path, int pages) {
    std::vector<vips::VImage> turning;
    for (int i = 0; i < pages; ++i)
        turning.push_back(i % 2 == 0 ? test::TwoHalves(16, 12) : test::TwoHalves(16, 12).fliphor());
    return WriteGif(path, turning);
}

// While it lives no file can grow past bytes, as on a disk that is full.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default this signal ends the process. Ignored, it lets the write that goes past the
        // limit fail with an error the program can handle.
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. With the hard limit untouched, the destructor can raise
        // the soft one again without special rights.
        const rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal's old handling does, so no write can meet the low
        // limit while the signal could end the process. Both settings hold for the whole process,
        // so the object should live no longer than the command under test.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit old_{};
    void (*signal_)(int) = nullptr;
};

// Puts the picture to divide between two plain ones, so that the pieces' place in the list shows
// and a neighbour lost or moved is noticed. Tests then compare the entries' texts, the files
// behind them and the messages shown.
class Dividers : public test::EditorTest {
protected:
    // Starts with a.png, the given picture and b.png in the list, the picture selected.
    void StartAround(const std::string& path) {
        Start();
        Add(Picture("a.png", 40, 30));
        Add(path);
        Add(Picture("b.png", 40, 30));
        ClickEntry(1);
        boxes.shown.clear();
    }
    bool Enabled(int id) const { return Control(id)->isEnabled(); }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.shown) texts.push_back(box.text);
        return texts;
    }
    // Collects the divide's files in the working folder by the start of their names. A set makes
    // the comparison independent of the order in which the directory lists them.
    std::set<std::string> DividedPageFiles() const {
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(env.TempDir()))
            if (entry.path().filename().string().starts_with("Ani")) files.insert(entry.path());
        return files;
    }
    static imaging::RgbPicture Read(const std::string& path) {
        // Brings any picture file to plain RGB, so that pieces and references compare byte by byte
        // whatever form they were stored in.
        return test::ToRgb(vips::VImage::new_from_file(path.c_str()));
    }
};

TEST_F(Dividers, DivideGifPutsEveryPageWhereTheGifStoodAsItIsShown) {
    StartAround(AnimatedGif("walk.gif"));
    ASSERT_TRUE(Enabled(IDC_DIVIDE_GIF));
    Click(IDC_DIVIDE_GIF);
    EXPECT_EQ(Entries(),
              (Names{"a.png", "walk.gif #001", "walk.gif #002", "walk.gif #003", "walk.gif #004",
                     "walk.gif #005", "walk.gif #006", "walk.gif #007", "b.png"}));
    // The GIF stood at 1 and its seven pages now fill 1 to 7, so the last page is selected and
    // b.png has moved to 8.
    EXPECT_EQ(List().GetCurSel(), 7);
    EXPECT_EQ(View().LastPreviewedIndex, 7);
    EXPECT_TRUE(Preview().RedrawEnabled());
    EXPECT_TRUE(Boxes().empty());
    // The pages are files of their own in the working folder, full pictures as a viewer
    // composes them, in page order behind the entries.
    ASSERT_EQ(View().CreatedFiles.size(), 7u);
    // The reference holds the composed pages one below the other, each 48 x 32: page 3, index 2,
    // starts at y 64.
    const vips::VImage reference = vips::VImage::new_from_file(
        test::Fixture("mixed_disposal_subframes_coalesced.png").c_str());
    for (int page = 0; page < 7; ++page) {
        const std::string file = PathOf(1 + page);
        EXPECT_EQ(file, View().CreatedFiles[static_cast<std::size_t>(page)]);
        EXPECT_EQ(fs::path(file).parent_path(), env.TempDir());
        EXPECT_TRUE(fs::path(file).filename().string().starts_with("Ani"));
        EXPECT_EQ(imaging::QueryFile(file).formatCode, 20);
        EXPECT_EQ(Read(file).rgb, test::ToRgb(reference.extract_area(0, page * 32, 48, 32)).rgb)
            << "page " << page + 1;
    }
    // A divided page is a still picture: it cannot be divided again.
    EXPECT_FALSE(Enabled(IDC_DIVIDE_GIF));
    // The user's file is only read; the pages go when the editor closes.
    EXPECT_TRUE(fs::exists(folder / "walk.gif"));
    // Copied, because the view and its list are gone after the reset.
    const std::vector<std::string> files = View().CreatedFiles;
    gifloom.reset();
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(Dividers, BurstDividesCutTheTableRectanglesInTileOrder) {
    struct Case {
        int button, width, height;
        std::vector<animation::TileRect> tiles;
    };
    // Dividing the smaller picture by nine leaves gaps: tiles 160 wide start at 48, 240 and 432,
    // so the first ends at 208, 32 short of the next, and the last ends at 592, 48 from the edge.
    // In the larger picture the tiles are 320 x 240 and touch.
    const std::vector<Case> cases = {
        {IDC_DIVIDE4,
         640,
         480,
         {{0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 320, 240}, {320, 240, 320, 240}}},
        // Only the upper-left 640 x 480 of the larger picture.
        {IDC_DIVIDE4,
         960,
         720,
         {{0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 320, 240}, {320, 240, 320, 240}}},
        {IDC_DIVIDE9,
         640,
         480,
         {{48, 36, 160, 120},
          {240, 36, 160, 120},
          {432, 36, 160, 120},
          {48, 180, 160, 120},
          {240, 180, 160, 120},
          {432, 180, 160, 120},
          {48, 324, 160, 120},
          {240, 324, 160, 120},
          {432, 324, 160, 120}}},
        {IDC_DIVIDE9,
         960,
         720,
         {{0, 0, 320, 240},
          {320, 0, 320, 240},
          {640, 0, 320, 240},
          {0, 240, 320, 240},
          {320, 240, 320, 240},
          {640, 240, 320, 240},
          {0, 480, 320, 240},
          {320, 480, 320, 240},
          {640, 480, 320, 240}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                     std::to_string(c.tiles.size()) + " tiles");
        const vips::VImage pattern = PositionPattern(c.width, c.height);
        StartAround(test::Save(pattern, folder / "burst.png").string());
        ASSERT_TRUE(Enabled(IDC_DIVIDE4));
        ASSERT_TRUE(Enabled(IDC_DIVIDE9));
        Click(c.button);
        Names expected{"a.png"};
        for (std::size_t k = 1; k <= c.tiles.size(); ++k) {
            char name[32];
            // At least three digits, filled with zeros: the first tile is #001.
            std::snprintf(name, sizeof name, "burst.png #%03zu", k);
            expected.push_back(name);
        }
        expected.push_back("b.png");
        EXPECT_EQ(Entries(), expected);
        // The tiles start at index 1, where the source was, so the last of n tiles has index n.
        EXPECT_EQ(List().GetCurSel(), static_cast<int>(c.tiles.size()));
        EXPECT_TRUE(Boxes().empty());
        for (std::size_t k = 0; k < c.tiles.size(); ++k) {
            const animation::TileRect& r = c.tiles[k];
            // Compared with the pattern in memory. As each pixel carries its position, a shifted
            // cut or two swapped tiles would differ.
            EXPECT_EQ(Read(PathOf(1 + static_cast<int>(k))).rgb,
                      test::ToRgb(pattern.extract_area(r.left, r.top, r.width, r.height)).rgb)
                << "tile " << k + 1;
        }
        // A tile is no burst picture.
        EXPECT_FALSE(Enabled(IDC_DIVIDE4));
        // The next round starts the program afresh and writes another picture under the same name.
        gifloom.reset();
        fs::remove(folder / "burst.png");
    }
}

TEST_F(Dividers, PicturesThatAreNotOfTheKindAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        int button;
        unsigned message;
    };
    const std::vector<Case> cases = {
        {"a GIF of one page", [this] { return WriteGif(folder / "one.gif", 1); }, IDC_DIVIDE_GIF,
         IDS_CANNOT_DIVIDE_GIF},
        {"a multi-page TIFF",
         [this] {
             const fs::path path = folder / "two.tif";
             test::TwoHalves(20, 20).write_to_file(path.c_str(),
                                                   vips::VImage::option()->set("page_height", 10));
             return path.string();
         },
         IDC_DIVIDE_GIF, IDS_CANNOT_DIVIDE_GIF},
        {"a still picture", [this] { return Picture("still.png", 40, 30); }, IDC_DIVIDE_GIF,
         IDS_CANNOT_DIVIDE_GIF},
        {"one pixel too wide", [this] { return Picture("wide.png", 641, 480); }, IDC_DIVIDE9,
         IDS_CANNOT_DIVIDE_BURST},
        {"one pixel too low", [this] { return Picture("low.png", 960, 719); }, IDC_DIVIDE4,
         IDS_CANNOT_DIVIDE_BURST},
        {"an animated GIF of a burst size",
         [this] {
             const vips::VImage frame = test::TwoHalves(640, 480);
             return WriteGif(folder / "burst.gif", {frame, frame.fliphor()});
         },
         IDC_DIVIDE4, IDS_CANNOT_DIVIDE_BURST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAround(c.make());
        EXPECT_FALSE(Enabled(c.button));
        const Names before = Entries();
        // The command can still arrive, as from the keyboard before the buttons follow.
        View().OnCommand(c.button, BN_CLICKED);
        EXPECT_EQ(Boxes(), Names{LoadString(c.message)});
        EXPECT_EQ(Entries(), before);
        EXPECT_TRUE(View().CreatedFiles.empty());
        gifloom.reset();
    }
}

TEST_F(Dividers, WithNothingSelectedTheDividersDoNothing) {
    Start();
    Add(AnimatedGif("walk.gif"));
    Add(Picture("burst.png", 640, 480));
    Click(IDC_TEST);  // the animation plays; no entry is selected
    ASSERT_EQ(List().GetCurSel(), LB_ERR);
    boxes.shown.clear();
    for (int id : {IDC_DIVIDE_GIF, IDC_DIVIDE4, IDC_DIVIDE9}) {
        EXPECT_FALSE(Enabled(id));
        // Sent directly, as the disabled buttons would take no click. Unlike a picture of the
        // wrong kind, a missing selection is passed over without a message.
        View().OnCommand(id, BN_CLICKED);
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(List().GetCount(), 2);
}

TEST_F(Dividers, AThousandPagesAreNumberedPastThreeDigits) {
    StartAround(WriteGif(folder / "long.gif", 1000));
    Click(IDC_DIVIDE_GIF);
    // 1000 pages take the GIF's one place between a.png and b.png: 1000 + 2. With a.png at 0, page
    // n stands at index n.
    ASSERT_EQ(List().GetCount(), 1002);
    EXPECT_EQ(List().GetText(1), "long.gif #001");
    EXPECT_EQ(List().GetText(999), "long.gif #999");
    // Three digits are the least, not the most: the number grows to four and nothing is cut off.
    EXPECT_EQ(List().GetText(1000), "long.gif #1000");
    EXPECT_EQ(List().GetCurSel(), 1000);
    EXPECT_EQ(View().CreatedFiles.size(), 1000u);
    EXPECT_TRUE(Boxes().empty());
}

// Save and Play at Set Size read every entry's file on the work control, the last one
// last; the divides still judge the selected picture by its own file.
TEST_F(Dividers, TheSelectedPictureIsJudgedByItsOwnFileAfterTheOthersWereRead) {
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"Save",
         [this] {
             dialogs.Script({(folder / "saved.gif").string()});
             Click(IDC_SAVE);
         }},
        {"Play at Set Size",
         [this] {
             EXPECT_TRUE(
                 WhileModal([this] { Click(IDC_PLAY_AT_SET_SIZE); }, [](QWidget&) {}).acted);
         }},
    };
    // Each case pairs a selected picture with a last one that would lead to another result. Judged
    // by the last file, the first case would give pieces 160 wide instead of 320, and the GIF
    // would be refused as a still picture.
    struct Case {
        const char* what;
        std::function<std::string()> selected, last;
        int button;
        int pieces;
        int pieceWidth;
    };
    const std::vector<Case> cases = {
        {"a large burst picture before a small one",
         [this] { return Picture("large.png", 960, 720); },
         [this] { return Picture("small.png", 640, 480); }, IDC_DIVIDE9, 9, 320},
        {"a small burst picture before a large one",
         [this] { return Picture("small.png", 640, 480); },
         [this] { return Picture("large.png", 960, 720); }, IDC_DIVIDE9, 9, 160},
        {"an animated GIF before a still picture", [this] { return AnimatedGif("walk.gif"); },
         [this] { return Picture("still.png", 40, 30); }, IDC_DIVIDE_GIF, 7, 48},
    };
    for (const auto& [command, run] : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + ", " + c.what);
            Start();
            Add(c.selected());
            Add(c.last());
            ClickEntry(0);
            boxes.shown.clear();
            run();
            // The command must leave the selection alone, or the divide below would work on
            // another entry.
            EXPECT_EQ(List().GetCurSel(), 0);
            EXPECT_TRUE(Enabled(c.button));
            Click(c.button);
            EXPECT_TRUE(Boxes().empty()) << Boxes().front();
            // The pieces replace the selected picture, and the one other entry remains: 9 + 1 = 10
            // for a burst.
            ASSERT_EQ(List().GetCount(), c.pieces + 1);
            EXPECT_EQ(imaging::QueryFile(PathOf(0)).width, c.pieceWidth);
            gifloom.reset();
            // The names come back in the next round, and AnimatedGif cannot copy onto a file that
            // exists.
            for (const auto& entry : fs::directory_iterator(folder.path()))
                fs::remove(entry.path());
        }
    }
}

TEST_F(Dividers, AFailureMidwayKeepsThePagesMadeSoFarBesideTheSource) {
    // The third page is noise, whose file cannot be small even as a palette (four times
    // the limit in index bytes alone): the disk fills there.
    const vips::VImage flat = test::TwoHalves(128, 96);
    const vips::VImage noise =
        (vips::VImage::gaussnoise(128, 96) * std::vector<double>{1, 3, 5})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    StartAround(WriteGif(folder / "full.gif", {flat, flat.fliphor(), noise, flat}));
    ASSERT_TRUE(Enabled(IDC_DIVIDE_GIF));
    {
        FileSizeLimit full(4096);
        Click(IDC_DIVIDE_GIF);
    }
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].find("Cannot write"), 0u) << Boxes()[0];
    EXPECT_EQ(Entries(),
              (Names{"a.png", "full.gif (AnimeGif)", "full.gif #001", "full.gif #002", "b.png"}));
    EXPECT_EQ(List().GetCurSel(), 3);
    EXPECT_EQ(View().LastPreviewedIndex, 3);
    EXPECT_TRUE(Preview().RedrawEnabled());
    // The file reserved for the page that failed is the editor's too, and goes with it; no
    // other file of the divide stays in the working folder, whatever was written beyond it.
    ASSERT_EQ(View().CreatedFiles.size(), 3u);
    const std::vector<std::string> files = View().CreatedFiles;
    EXPECT_EQ(DividedPageFiles(), std::set<std::string>(files.begin(), files.end()));
    gifloom.reset();
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& entry : fs::directory_iterator(env.TempDir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Ani")) << entry.path();
}

}  // namespace
