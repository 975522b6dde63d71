// The animation: Test and Stop in the preview, the buttons that follow them, and Save.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "framework/SliderCtrl.h"
#include "framework/resources.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/format_codes.h"
#include "gifloom/imaging/engine/query_file.h"
#include "tests/gifloom/editor/EditorFixture.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"

namespace {

namespace fs = std::filesystem;

// Drives the editor's form through its controls and checks what becomes of the list's pictures
// when an animation is tested, stopped or saved. StartWith puts the pictures into the list,
// settings may follow, and Test or Save then reads the pictures' files again, so a test can remove
// or damage a file in between. Message boxes and file dialogs are recorded in boxes.shown and
// dialogs.shown, which grow through a test unless it clears them. The Save tests build on the same
// fixture and check the written file by reading it back.
class Animation : public test::EditorTest {
protected:
    // Files are numbered in list order, which lets a test reach one by name: {{40, 30}, {60, 30}}
    // gives p0.png of 40x30 and p1.png of 60x30.
    void StartWith(std::initializer_list<std::pair<int, int>> sizes) {
        Start();
        int i = 0;
        for (const auto& [w, h] : sizes) Add(Picture("p" + std::to_string(i++) + ".png", w, h));
        // Counts of dialogs.shown in the tests begin with the command under test, not with what
        // adding the pictures left there.
        dialogs.shown.clear();
    }
    // With the custom rule the size comes from the two fields and no longer from the first
    // picture, so it is known even when no picture can be read.
    void UseCustomSize(int width, int height) {
        Click(IDC_RULE_CUSTOM);
        TypeAndLeave(IDC_WIDTH, std::to_string(width));
        TypeAndLeave(IDC_HEIGHT, std::to_string(height));
    }
    bool Enabled(int id) const { return Control(id)->isEnabled(); }
    // A leftover is recognised by the leading dot of its name. Only dir itself is searched, not
    // its subfolders.
    std::vector<std::string> TempFilesIn(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path());
        return names;
    }
};

TEST_F(Animation, TestAssemblesOnceAndThenOnlyRestarts) {
    StartWith({{40, 30}, {60, 30}, {50, 50}});
    Click(IDC_TEST);
    EXPECT_EQ(Preview().PageCount(), 3);
    EXPECT_TRUE(Preview().Playing());
    EXPECT_FALSE(View().RebuildNeeded);
    EXPECT_EQ(List().GetCurSel(), -1);
    // The generation serves as a mark of this assembly: if it is the same after the next Test, the
    // pages were reused, and if it differs, they were made anew.
    const auto assembled = Preview().Engine().Generation();

    Click(IDC_STOP);
    EXPECT_FALSE(Preview().Playing());
    Click(IDC_TEST);
    EXPECT_TRUE(Preview().Playing());
    EXPECT_EQ(Preview().Engine().Generation(), assembled);  // not assembled again

    // Any change of a setting asks for a new assembly.
    Click(IDC_STOP);
    // Repeat is on at the start, so this one click turns it off. That both calls for a new
    // assembly and shows up in LoopPlayback.
    Click(IDC_REPEAT);
    Click(IDC_TEST);
    EXPECT_NE(Preview().Engine().Generation(), assembled);
    EXPECT_FALSE(Preview().LoopPlayback());
}

TEST_F(Animation, StopIsTheOnlyOneOfTestAndStopWhilePlaying) {
    StartWith({{40, 30}, {60, 30}});
    Click(IDC_TEST);
    EXPECT_FALSE(Enabled(IDC_TEST));
    EXPECT_TRUE(Enabled(IDC_STOP));
    EXPECT_TRUE(Enabled(IDC_SAVE));
    EXPECT_TRUE(Enabled(IDC_PLAY_AT_SET_SIZE));
    EXPECT_FALSE(Enabled(IDC_DELETE));
    Click(IDC_STOP);
    EXPECT_TRUE(Enabled(IDC_TEST));
    EXPECT_FALSE(Enabled(IDC_STOP));
    ClickEntry(0);  // back to one picture
    // The preview now shows a single entry in place of the animation, so the next Test has to
    // assemble instead of only restarting.
    EXPECT_TRUE(View().RebuildNeeded);
    EXPECT_TRUE(Enabled(IDC_DELETE));
    EXPECT_FALSE(Enabled(IDC_STOP));
}

TEST_F(Animation, AnAnimationThatPlaysOnceKeepsItsButtonsAsTheyWere) {
    StartWith({{40, 30}, {60, 30}});
    Click(IDC_REPEAT);  // once
    Click(IDC_TEST);
    // Two pages of 100 ms take 200 ms, so after 400 ms the single run is over. Playing must still
    // hold then, and Stop stays enabled until it is pressed.
    QTest::qWait(400);  // a page interval of 0 shows each page for 100 ms
    EXPECT_TRUE(Preview().Playing());
    EXPECT_TRUE(Enabled(IDC_STOP));
}

TEST_F(Animation, TestFitsTheAnimationIntoThePreview) {
    StartWith({{40, 30}});
    // The room in the preview is asked for, not assumed, and before Test, because the expected
    // size below is worked out from it.
    const int cw = static_cast<int>(Preview().ViewWidth());
    const int ch = static_cast<int>(Preview().ViewHeight());
    UseCustomSize(640, 480);
    Click(IDC_TEST);
    const animation::PixelSize fit = animation::FitWithin({640, 480}, {cw, ch});
    EXPECT_EQ(Preview().CanvasWidth(), fit.width);
    EXPECT_EQ(Preview().CanvasHeight(), fit.height);
    Click(IDC_STOP);
    UseCustomSize(40, 30);  // small enough: kept
    Click(IDC_TEST);
    EXPECT_EQ(Preview().CanvasWidth(), 40);
    EXPECT_EQ(Preview().CanvasHeight(), 30);
}

TEST_F(Animation, APictureGoneSinceItWasAddedIsReportedAndLeftOutOfTest) {
    StartWith({{40, 30}, {60, 30}, {50, 50}});
    fs::remove(folder / "p1.png");
    Click(IDC_TEST);
    // One box for the one missing file: of three entries two become pages, and the order to
    // assemble is not given up.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    EXPECT_EQ(Preview().PageCount(), 2);
    EXPECT_EQ(List().GetCount(), 3);  // it stays in the list
}

TEST_F(Animation, AFirstPictureGoneEndsTestWithTheErrorAndTheNextTestTriesAgain) {
    StartWith({{40, 30}, {60, 30}});
    const std::string first = (folder / "p0.png").string();
    // Renamed and not deleted, so that the same entry can be read again for the second Test.
    fs::rename(first, first + ".away");  // the first picture sets the size
    Click(IDC_TEST);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("p0.png"), std::string::npos) << boxes.shown[0].text;
    // The failed assembly must leave the preview able to redraw and RebuildNeeded set; otherwise
    // the next Test would only restart pages that were never completed.
    EXPECT_TRUE(Preview().RedrawEnabled());
    EXPECT_TRUE(View().RebuildNeeded);
    fs::rename(first + ".away", first);
    Click(IDC_TEST);
    EXPECT_EQ(Preview().PageCount(), 2);
    // Still the one box of the first attempt: the second Test had nothing to report.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(Animation, APictureWhoseDataIsCorruptBehindAGoodHeaderIsReportedAndLeftOutOfTest) {
    StartWith({{40, 30}, {60, 30}});
    // The damaged picture comes last, so the size still comes from p0.png and only its own page is
    // lost.
    AddAndCorrupt("noise.png");
    Click(IDC_TEST);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("noise.png"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(Preview().PageCount(), 2);
    EXPECT_EQ(List().GetCount(), 3);
    EXPECT_TRUE(Preview().Playing());
}

TEST_F(Animation, TheTestAnimationIsDrawnAtItsOwnSizeNotInThePreviewedPicturesPlace) {
    StartWith({{40, 30}, {60, 30}});
    ClickEntry(0);
    ASSERT_FALSE(Preview().ViewRect().isEmpty());  // the single picture's place
    Click(IDC_TEST);
    // An empty rectangle means that no place is prescribed. Were the one from ClickEntry left
    // standing, the animation would be drawn into the 40x30 picture's place.
    EXPECT_TRUE(Preview().ViewRect().isEmpty());
}

class Save : public Animation {
protected:
    // The answer has to be scripted before the click, since the dialog asks for it during the
    // click. The path comes back whether or not the save succeeded.
    std::string SaveAs(const std::string& path) {
        dialogs.Script({path});
        Click(IDC_SAVE);
        return path;
    }
    // NETSCAPE2.0 is the identifier of the GIF extension block that carries the loop count, and it
    // stands in the file as plain bytes.
    static bool HasLoopBlock(const std::string& path) {
        return test::ReadFile(path).find("NETSCAPE2.0") != std::string::npos;
    }
};

TEST_F(Save, WritesEveryPageAtTheAnimationSizeWithTheLoopBlockWhenRepeating) {
    StartWith({{400, 100}, {100, 100}, {50, 50}});
    UseCustomSize(400, 100);
    const std::string out = SaveAs((folder / "out.gif").string());
    EXPECT_TRUE(boxes.shown.empty());
    const imaging::FileInfo info = imaging::QueryFile(out);
    EXPECT_EQ(info.pageCount, 3);
    EXPECT_EQ(info.width, 400);
    EXPECT_EQ(info.height, 100);
    EXPECT_TRUE(HasLoopBlock(out));
    // Every page touches the frame: equal ratios keep 400x100, squares become 100x100,
    // centred between black bars.
    imaging::PictureEngine pages;
    pages.LoadFromFile(out);
    // Counts the pixels that are not black in the top and bottom rows and halves the sum. A page
    // filling the frame gives (400 + 400) / 2 = 400, a centred 100x100 square (100 + 100) / 2 =
    // 100. The 50x50 picture reaches both rows only when doubled; left at its own size it would
    // give 0.
    const auto drawnColumns = [&pages](int page) {
        const imaging::RgbPicture picture = pages.RenderPage(page, 400, 100);
        int drawn = 0;
        for (int y : {0, 99})
            for (int x = 0; x < 400; ++x) drawn += test::PixelAt(picture, x, y) != 0;
        return drawn / 2;
    };
    EXPECT_EQ(drawnColumns(0), 400);
    EXPECT_EQ(drawnColumns(1), 100);
    EXPECT_EQ(drawnColumns(2), 100);  // enlarged
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

TEST_F(Save, WithoutRepeatTheFileHasNoLoopBlock) {
    StartWith({{40, 30}, {60, 30}});
    Click(IDC_REPEAT);
    const std::string out = SaveAs((folder / "once.gif").string());
    EXPECT_FALSE(HasLoopBlock(out));
    EXPECT_EQ(imaging::QueryFile(out).pageCount, 2);
    EXPECT_EQ(imaging::QueryFile(out).width, 20);  // half the first picture, the default
}

// The user's own names as the system allows them: the longest, and a symbolic link, which
// is written through so that the file it names gets the animation and the link stays.
TEST_F(Save, NamesOfTheLongestLengthAndSymbolicLinksAreSavedToWithoutRepeat) {
    StartWith({{40, 30}, {60, 30}});
    Click(IDC_REPEAT);
    // 251 letters and ".gif" make 255 bytes, the usual limit for one file name on Linux. A
    // temporary name made by lengthening this one would not be accepted.
    const std::string longest = SaveAs((folder / (std::string(251, 'n') + ".gif")).string());
    // The text after << is evaluated only when the expectation fails, so shown[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_FALSE(HasLoopBlock(longest));
    EXPECT_EQ(imaging::QueryFile(longest).pageCount, 2);

    const std::filesystem::path real = folder.Write("real/anim.gif", "old");
    // The link's target is relative and is resolved from the folder the link stands in, not from
    // the working directory.
    std::filesystem::create_symlink("real/anim.gif", folder / "link.gif");
    SaveAs((folder / "link.gif").string());
    EXPECT_TRUE(boxes.shown.empty());
    // Renaming a finished file onto the link's own name would put a plain file in the link's
    // place, which this check would catch.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.gif"));
    EXPECT_FALSE(HasLoopBlock(real.string()));
    EXPECT_EQ(imaging::QueryFile(real.string()).pageCount, 2);
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

TEST_F(Save, TheDialogOffersUntitledFirstAndThenTheLastName) {
    StartWith({{40, 30}});
    Click(IDC_SAVE);  // cancelled: nothing written
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(dialogs.shown[0].open);
    EXPECT_EQ(dialogs.shown[0].fileName, "Untitled.gif");
    EXPECT_EQ(dialogs.shown[0].defaultExtension, "gif");
    EXPECT_EQ(dialogs.shown[0].filter, LoadString(IDS_SAVE_FILTER));
    // The cancelled dialog left no name behind; this save does, and the next dialog offers it with
    // its full path.
    const std::string out = SaveAs((folder / "a.gif").string());
    Click(IDC_SAVE);
    EXPECT_EQ(dialogs.shown.back().fileName, out);
}

TEST_F(Save, AReadOnlyTargetIsRefusedAndTheDialogComesAgain) {
    StartWith({{40, 30}});
    const fs::path target = folder.Write("old.gif", "the old file");
    // On POSIX systems a rename over a file needs write permission for the folder, not for the
    // file, so the missing write bits alone would not stop a replacement.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
    // The first answer is refused and brings the dialog back; the second, nullopt, cancels it and
    // ends the exchange.
    dialogs.Script({target.string(), std::nullopt});
    Click(IDC_SAVE);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadString(IDS_READ_ONLY_EXISTS));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].fileName, target.string());
    EXPECT_EQ(test::ReadFile(target), "the old file");
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

TEST_F(Save, AFailedSaveLeavesTheOldFileAsItWas) {
    StartWith({{40, 30}, {60, 30}});
    const fs::path target = folder.Write("old.gif", "the old file");
    fs::remove(folder / "p0.png");  // the first picture sets the size: it cannot be read now
    SaveAs(target.string());
    // Must stop the test here, as back() on an empty list is undefined.
    ASSERT_FALSE(boxes.shown.empty());
    // Only the last box is compared, which leaves room for an earlier one about the picture
    // itself.
    EXPECT_EQ(boxes.shown.back().text, LoadString(IDS_COULD_NOT_SAVE));
    EXPECT_EQ(test::ReadFile(target), "the old file");
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

TEST_F(Save, AFolderThatDoesNotExistIsReportedAndNothingIsWritten) {
    StartWith({{40, 30}});
    dialogs.Script({(folder / "no such folder" / "a.gif").string()});
    Click(IDC_SAVE);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadString(IDS_COULD_NOT_SAVE));
}

TEST_F(Save, APictureGoneSinceItWasAddedIsSkippedAndTheOthersSaved) {
    StartWith({{40, 30}, {60, 30}, {50, 50}});
    // The last picture is removed, not the first, so the animation's size can still be found.
    fs::remove(folder / "p2.png");
    const std::string out = SaveAs((folder / "out.gif").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("p2.png"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(imaging::QueryFile(out).pageCount, 2);
    EXPECT_EQ(List().GetCount(), 3);
}

TEST_F(Save, APictureWhoseDataIsCorruptBehindAGoodHeaderIsReportedAndLeftOut) {
    StartWith({{40, 30}, {60, 30}});
    AddAndCorrupt("noise.png");
    // Shows that the picture was in the list before the save. Without it, a picture refused on
    // adding would also give two pages and one of the checks below would prove nothing.
    ASSERT_EQ(List().GetCount(), 3);
    dialogs.shown.clear();

    const std::string out = SaveAs((folder / "out.gif").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("noise.png"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(imaging::QueryFile(out).pageCount, 2);
    EXPECT_EQ(List().GetCount(), 3);
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

// A JPEG damaged inside its data is refused by name as one cut short is: when it is added,
// whose preview reads it, and, damaged only after it was added, at Test and at Save, each
// time, the other pictures made.
TEST_F(Save, AJpegDamagedInsideItsDataIsRefusedByNameAsOneCutShortIs) {
    StartWith({{40, 30}, {60, 30}});
    const std::string whole = test::ReadFile(test::Save(test::Busy(96, 64), folder / "whole.jpg"));
    const std::pair<const char*, std::string> refusals[] = {
        {"cut.jpg", whole.substr(0, whole.size() / 2)},
        {"damaged.jpg", test::InvertedInTheMiddle(whole)},
    };
    for (const auto& [name, bytes] : refusals) {
        // Cleared for each file, so that the one box expected belongs to this refusal.
        boxes.shown.clear();
        Add(folder.Write(name, bytes).string());
        ASSERT_EQ(boxes.shown.size(), 1u) << name;
        EXPECT_NE(boxes.shown[0].text.find(std::string(name) + "\" is truncated or corrupt ("),
                  std::string::npos)
            << boxes.shown[0].text;
        EXPECT_EQ(List().GetCount(), 2);
    }

    boxes.shown.clear();
    const fs::path photo = folder.Write("photo.jpg", whole);
    Add(photo.string());
    ASSERT_EQ(List().GetCount(), 3);
    // The entry keeps its path while the bytes behind it change, so the damage can only be found
    // when Test reads the file again.
    folder.Write("photo.jpg", test::InvertedInTheMiddle(whole));
    Click(IDC_TEST);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("photo.jpg\" is truncated or corrupt (Corrupt JPEG data"),
              std::string::npos)
        << boxes.shown[0].text;
    EXPECT_EQ(Preview().PageCount(), 2);
    Click(IDC_STOP);

    const std::string out = SaveAs((folder / "out.gif").string());
    // The boxes were not cleared after Test: the first is from there, the second shows that Save
    // reads the file and reports it anew.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown[1].text.find("photo.jpg"), std::string::npos) << boxes.shown[1].text;
    EXPECT_EQ(imaging::QueryFile(out).pageCount, 2);
    EXPECT_EQ(List().GetCount(), 3);
}

TEST_F(Save, WhenNoPictureCanBeLoadedEachIsReportedAndNothingIsWritten) {
    StartWith({{40, 30}, {60, 30}});
    UseCustomSize(64, 48);  // the size needs no picture
    const fs::path target = folder.Write("old.gif", "the old file");
    fs::remove(folder / "p0.png");
    fs::remove(folder / "p1.png");
    SaveAs(target.string());
    // With the size fixed at 64x48 the work gets as far as the pictures: one box for each of the
    // two, then one for the save that had no page to write.
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_NE(boxes.shown[0].text.find("p0.png"), std::string::npos) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[1].text.find("p1.png"), std::string::npos) << boxes.shown[1].text;
    EXPECT_EQ(boxes.shown[2].text, LoadString(IDS_COULD_NOT_SAVE));
    EXPECT_EQ(test::ReadFile(target), "the old file");
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

// The pictures are read whole before the new file takes the old one's place.
TEST_F(Save, OneOfTheListsOwnPicturesMayBeSavedOver) {
    StartWith({{40, 30}, {60, 30}});
    const std::string first = (folder / "p0.png").string();
    SaveAs(first);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_EQ(imaging::QueryFile(first).pageCount, 2);
    // The name still ends in .png, but the format is told from the content. Two pages show that
    // p0.png was read before it was replaced.
    EXPECT_EQ(imaging::QueryFile(first).formatCode, imaging::kFormatGif);
    EXPECT_TRUE(TempFilesIn(folder.path()).empty());
}

TEST_F(Save, NothingHappensWithAnEmptyList) {
    Start();
    // Called directly, not through the button, so that OnSave itself has to return before it opens
    // a dialog.
    View().OnSave();
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
