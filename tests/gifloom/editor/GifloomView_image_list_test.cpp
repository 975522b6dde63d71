// The image list: Add, Delete, dragging, the preview of the selected entry, and pictures
// taken over at start and from drops.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <filesystem>
#include <vips/vips8>

#include "framework/FileDialog.h"
#include "framework/resources.h"
#include "gifloom/document/GifloomDoc.h"
#include "tests/gifloom/editor/EditorFixture.h"
#include "tests/support/WatchedFifo.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Drives the image list with real clicks, drags, drops and start-up paths, then compares what must
// stay in step: the row texts, the path behind a row, the selected row, the picture in the preview
// and the enabled buttons. Start has to come before any access to the view, and pictures meant for
// start-up must be written before it. Message boxes are recorded in one growing list, so a test
// that counts them after earlier messages clears it first or compares the whole sequence.
class ImageList : public test::EditorTest {
protected:
    // Starts with count pictures a.png, b.png, ... added through Add, none selected after.
    void StartWith(int count) {
        Start();
        // Each picture is one pixel wider than the one before: a.png is 40, b.png 41, d.png 43.
        // The tests below use that width to tell which picture the preview has loaded, which a row
        // number alone can't show.
        for (int i = 0; i < count; ++i)
            Add(Picture(std::string(1, char('a' + i)) + ".png", 40 + i, 30));
        ASSERT_EQ(List().GetCount(), count);
    }
};

TEST_F(ImageList, AddAppendsWhenNothingIsSelectedAndInsertsAfterTheSelection) {
    Start();
    Add(Picture("a.png", 40, 30));
    EXPECT_EQ(Entries(), Names{"a.png"});
    EXPECT_EQ(List().GetCurSel(), 0);
    Add(Picture("b.png", 40, 30));
    Add(Picture("c.png", 40, 30));
    // Each Add leaves its new entry selected, so without this click on b.png the next picture
    // would follow c.png. With row 1 selected, d.png lands in row 2 and c.png moves down to row 3.
    ClickEntry(1);
    Add(Picture("d.png", 40, 30));
    EXPECT_EQ(Entries(), (Names{"a.png", "b.png", "d.png", "c.png"}));
    EXPECT_EQ(List().GetCurSel(), 2);
    EXPECT_EQ(PathOf(2), (folder / "d.png").string());
    EXPECT_EQ(View().LastPreviewedIndex, 2);
    ClickEntry(2);
    Add(Picture("e.png", 40, 30));  // entry 2 selected: the new one goes to 3
    EXPECT_EQ(List().GetCurSel(), 3);
    EXPECT_EQ(List().GetText(3), "e.png");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ImageList, TheAddDialogOffersStillPictures) {
    Start();
    Click(IDC_ADD);  // the script is empty: cancelled
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].open);
    EXPECT_EQ(dialogs.shown[0].filter, LoadString(IDS_ADD_FILTER));
    EXPECT_EQ(List().GetCount(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

// The real dialog: each filter's patterns once, after its name.
TEST_F(ImageList, TheAddDialogShowsEachPatternListOnce) {
    Start();
    // Without a responder the real file dialog opens. The scripted one is kept here and put back
    // before the assertions, so the rest of the test runs with it again.
    FileDialogResponder* scripted = SetFileDialogResponder(nullptr);
    QStringList filters;
    const ModalRun run = WhileModal([this] { Click(IDC_ADD); },
                                    [&](QWidget& modal) {
                                        // The filters are copied while the dialog is open, because
                                        // the dialog can be gone once the modal run returns.
                                        if (auto* dialog = qobject_cast<QFileDialog*>(&modal))
                                            filters = dialog->nameFilters();
                                    });
    SetFileDialogResponder(scripted);
    EXPECT_TRUE(run.acted);
    EXPECT_EQ(filters,
              QStringList({"Still Images (*.jpg *.fpx *.bmp *.gif *.tif)", "All Format (*)"}));
    EXPECT_EQ(List().GetCount(), 0);
}

TEST_F(ImageList, MoviesAreRefusedByName) {
    Start();
    // None of these files is written, so the refusal rests on the extension alone, in any mix of
    // upper and lower case. A check that opened the file first would report a missing file
    // instead.
    for (const char* name : {"CLIP.Mpeg", "movie.qt", "x.AvI", "a.MPE", "b.mov", "c.MPG"}) {
        boxes.shown.clear();
        Add((folder / name).string());
        ASSERT_EQ(boxes.shown.size(), 1u) << name;
        EXPECT_EQ(boxes.shown[0].text, LoadString(IDS_MOVIE_REFUSED));
        EXPECT_EQ(boxes.shown[0].caption, "Gifloom");
    }
    EXPECT_EQ(List().GetCount(), 0);
    boxes.shown.clear();
    // Only the last extension decides: "mpeg" in the middle of the name doesn't make a picture a
    // movie.
    Add(Picture("a.mpeg.jpg", 40, 30));
    EXPECT_EQ(Entries(), Names{"a.mpeg.jpg"});
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ImageList, PicturesThatCannotBeReadAreNotAdded) {
    Start();
    Add((folder / "missing.jpg").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              (folder / "missing.jpg").string() + ": No such file or directory");
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    EXPECT_EQ(boxes.shown[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));

    boxes.shown.clear();
    // This file exists and has a picture's extension, so it passes the checks on name and presence
    // and fails when its content is read.
    Add(folder.Write("notes.jpg", "these are words, not a picture").string());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    EXPECT_NE(boxes.shown[0].text.find("notes.jpg"), std::string::npos) << boxes.shown[0].text;
    // Searching backwards from position 0 can match only at the very start, so npos means the text
    // doesn't begin with the prefix. The same text further in would not fail the test.
    EXPECT_EQ(boxes.shown[0].text.rfind("[imaging]", 0), std::string::npos);  // prefix cut
    EXPECT_EQ(List().GetCount(), 0);
    // A refused picture must leave no path behind. This differs from Delete, which takes the row
    // away but keeps its path in the table.
    EXPECT_TRUE(View().PathTable.empty());
}

TEST_F(ImageList, AnAnimatedGifIsNamedSoAndPlaysInThePreview) {
    Start();
    Add(AnimatedGif("walk.gif"));
    EXPECT_EQ(Entries(), Names{"walk.gif (AnimeGif)"});
    EXPECT_TRUE(Preview().Playing());
    EXPECT_EQ(Preview().PageCount(), 7);

    Add(Picture("still.gif", 40, 30));
    EXPECT_EQ(List().GetText(1), "still.gif");
    // Previewing the still picture has to stop the animation that was playing for the entry before
    // it.
    EXPECT_FALSE(Preview().Playing());
}

TEST_F(ImageList, ThePreviewShowsSmallPicturesAtTheirSizeAndShrinksLargeOnes) {
    Start();
    const float width = Preview().ViewWidth(), height = Preview().ViewHeight();
    Add(Picture("small.png", 40, 30));
    EXPECT_EQ(Preview().ViewRect(), QRectF(0, 0, 40, 30));
    Add(Picture("wide.png", 2000, 100));
    EXPECT_EQ(Preview().ViewRect().width(), static_cast<int>(width));
    // The scale comes from the width already cut to a whole number, and the height is cut again.
    // With a view 250 wide, 250 / 2000 is 0.125, and 100 * 0.125 = 12.5 gives a height of 12.
    // Rounding in another order could differ by a pixel.
    EXPECT_EQ(Preview().ViewRect().height(),
              static_cast<int>(100 * (static_cast<int>(width) / 2000.0f)));
    Add(Picture("tall.png", 100, 2000));
    EXPECT_EQ(Preview().ViewRect().height(), static_cast<int>(height));
    // The shrunk picture starts at the view's top left corner; it isn't centred.
    EXPECT_EQ(Preview().ViewRect().topLeft(), QPointF(0, 0));
    EXPECT_TRUE(View().RebuildNeeded);
}

// A phone's portrait photo: stored lying on its side with the EXIF tag that turns it (6, a
// quarter turn clockwise). The list and the preview show it upright, at its upright size.
TEST_F(ImageList, APhotoTaggedToTurnIsShownUpright) {
    Start();
    // Band 0 of the coordinate image holds each pixel's x, so comparing it with 12 paints the left
    // quarter of the 48 columns red and the rest blue.
    const vips::VImage x = vips::VImage::xyz(48, 24)[0];
    vips::VImage stored =
        (x < 12)
            .ifthenelse(std::vector<double>{255, 0, 0}, std::vector<double>{0, 0, 255})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    stored.set(VIPS_META_ORIENTATION, 6);
    const std::string path = (folder / "portrait.jpg").string();
    stored.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 95));
    Add(path);
    ASSERT_EQ(List().GetText(0), "portrait.jpg");
    // The stored 48 x 24 picture must be measured after the turn, as 24 x 48.
    EXPECT_EQ(Preview().ViewRect(), QRectF(0, 0, 24, 48));
    // The stored left columns (red) are the upright top rows, as the widget draws them.
    const QImage shown = Preview().grab().toImage();
    // Column 12 is the middle of the 24. Row 4 lies in the red band, rows 0 to 11, and row 40 well
    // inside the blue one. The limits of 200 and 60 leave room for what JPEG compression does to
    // pure colours.
    EXPECT_GT(qRed(shown.pixel(12, 4)), 200);
    EXPECT_LT(qBlue(shown.pixel(12, 4)), 60);
    EXPECT_GT(qBlue(shown.pixel(12, 40)), 200);
    EXPECT_LT(qRed(shown.pixel(12, 40)), 60);
}

TEST_F(ImageList, SelectingThePreviewedEntryAgainDoesNotReloadIt) {
    StartWith(2);
    ClickEntry(0);
    // The generation changes when another picture is loaded, so an equal number after the second
    // click shows that the engine kept what it had.
    const auto generation = Preview().Engine().Generation();
    ClickEntry(0);
    EXPECT_EQ(Preview().Engine().Generation(), generation);
    EXPECT_EQ(View().LastPreviewedIndex, 0);
    ClickEntry(1);
    EXPECT_NE(Preview().Engine().Generation(), generation);
}

TEST_F(ImageList, DeletingTheLastOfFiveSelectsAndPreviewsTheNewLast) {
    StartWith(5);
    ClickEntry(4);
    Click(IDC_DELETE);
    EXPECT_EQ(Entries(), (Names{"a.png", "b.png", "c.png", "d.png"}));
    EXPECT_EQ(List().GetCurSel(), 3);
    EXPECT_EQ(View().LastPreviewedIndex, 3);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 43);  // d.png
    EXPECT_EQ(View().PathTable.size(), 5u);            // the path stays behind
}

TEST_F(ImageList, DeletingPreviewsTheEntryThatMovesIntoTheSameIndex) {
    StartWith(3);
    // The selected and previewed row is 1 both before and after the delete. A preview that
    // compared row numbers alone would skip the load and go on showing b.png, 41 wide.
    ClickEntry(1);
    Click(IDC_DELETE);
    EXPECT_EQ(Entries(), (Names{"a.png", "c.png"}));
    EXPECT_EQ(List().GetCurSel(), 1);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 42);  // c.png, although the index is the same
    // The deleted path stays in the table, so a lookup by row number would find b.png here. Each
    // row has to keep hold of its own path.
    EXPECT_EQ(PathOf(1), (folder / "c.png").string());
}

TEST_F(ImageList, DeletingTheOnlyEntryLeavesNothing) {
    StartWith(1);
    // No click on the list is needed first, as Add has left the entry selected.
    Click(IDC_DELETE);
    EXPECT_EQ(List().GetCount(), 0);
    EXPECT_EQ(List().GetCurSel(), -1);
    EXPECT_EQ(Preview().PageCount(), 0);
    EXPECT_EQ(View().LastPreviewedIndex, -1);
    EXPECT_FALSE(Control(IDC_DELETE)->isEnabled());
    Click(IDC_DELETE);  // nothing selected: nothing happens
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ImageList, APictureGoneSinceItWasAddedIsReportedAndRemoved) {
    StartWith(3);
    // The file goes away after it was listed. The loss shows when the click on its row makes the
    // preview read it.
    fs::remove(folder / "b.png");
    ClickEntry(1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    EXPECT_EQ(Entries(), (Names{"a.png", "c.png"}));
    EXPECT_EQ(List().GetCurSel(), 1);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 42);  // the next one is previewed
    EXPECT_EQ(List().InsertMark(), -1);
}

TEST_F(ImageList, DraggingAnEntryChangesTheOrderAndKeepsEachPath) {
    StartWith(4);
    const QRect first = List().visualItemRect(List().item(0));
    const QRect third = List().visualItemRect(List().item(2));
    QWidget* viewport = List().viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, first.center());
    // The pointer moves down in steps of two pixels and stays just inside the third row. Near that
    // row's lower edge the drop belongs after it, not before it.
    for (int y = first.center().y(); y <= third.bottom() - 1; y += 2) {
        // A move during a drag has no changed button but reports the left one as held. Without the
        // held button the list would see a plain hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(first.center().x(), y),
                         viewport->mapToGlobal(QPointF(first.center().x(), y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // The mark counts gaps in the order before the move, so 3 is the gap between c.png and d.png.
    // Once a.png is taken out of row 0, the rows above the gap move up and it ends in row 2.
    EXPECT_EQ(List().InsertMark(), 3);
    QTest::mouseRelease(viewport, Qt::LeftButton, {},
                        QPoint(first.center().x(), third.bottom() - 1));
    QApplication::processEvents();
    EXPECT_EQ(Entries(), (Names{"b.png", "c.png", "a.png", "d.png"}));
    // Text and path must travel together; moving just the text would leave a row that opens
    // another picture.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fs::path(PathOf(i)).filename().string(), List().GetText(i));
    EXPECT_EQ(List().GetCurSel(), 2);
    EXPECT_EQ(View().LastPreviewedIndex, 2);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 40);  // a.png, where it now stands
}

TEST_F(ImageList, ButtonsFollowTheListAndTheSelectedFile) {
    Start();
    // These buttons need an entry, a chosen file or a running animation, so with an empty list
    // they are all off.
    for (int id : {IDC_DIVIDE_GIF, IDC_DIVIDE9, IDC_DIVIDE4, IDC_DELETE, IDC_TEST, IDC_STOP,
                   IDC_PLAY_AT_SET_SIZE, IDC_SAVE})
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    EXPECT_TRUE(Control(IDC_ADD)->isEnabled());
    EXPECT_TRUE(Control(IDC_EXIT)->isEnabled());

    // At 640 x 480 both divide buttons are on; the next picture, one pixel wider, turns them off
    // again.
    Add(Picture("burst.jpg", 640, 480));
    EXPECT_TRUE(Control(IDC_DIVIDE4)->isEnabled());
    EXPECT_TRUE(Control(IDC_DIVIDE9)->isEnabled());
    EXPECT_FALSE(Control(IDC_DIVIDE_GIF)->isEnabled());
    EXPECT_TRUE(Control(IDC_DELETE)->isEnabled());
    EXPECT_FALSE(Control(IDC_STOP)->isEnabled());

    Add(Picture("wide.jpg", 641, 480));
    EXPECT_FALSE(Control(IDC_DIVIDE4)->isEnabled());
    EXPECT_FALSE(Control(IDC_DIVIDE9)->isEnabled());

    Add(AnimatedGif("walk.gif"));
    EXPECT_TRUE(Control(IDC_DIVIDE_GIF)->isEnabled());
    EXPECT_FALSE(Control(IDC_DIVIDE4)->isEnabled());
}

TEST_F(ImageList, PicturesHandedOverAtStartArriveInOrderTheLastSelected) {
    const std::string a = Picture("a.png", 40, 30), b = Picture("b.png", 41, 30),
                      c = Picture("c.png", 42, 30);
    Start(a + " " + b + " " + c);
    EXPECT_EQ(Entries(), (Names{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(List().GetCurSel(), 2);
    EXPECT_EQ(View().LastPreviewedIndex, 2);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 42);
    // Paths taken over must leave the list, or a later pass over it would add the same pictures
    // twice.
    EXPECT_TRUE(gifloom->Doc()->HandOffList().empty());
}

TEST_F(ImageList, APictureThatCannotBeReadAtStartIsReportedAndLeftOut) {
    const std::string a = Picture("a.png", 40, 30);
    Start(a + " " + (folder / "gone.png").string());
    EXPECT_EQ(Entries(), Names{"a.png"});
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(List().GetCurSel(), 0);
}

// Each picture follows the one before it, whichever was refused between them.
TEST_F(ImageList, APictureRefusedAtStartLeavesTheOthersInTheirOrder) {
    const std::string a = Picture("a.png", 40, 30), b = Picture("b.png", 41, 30),
                      c = Picture("c.png", 42, 30), d = Picture("d.png", 43, 30);
    // The path of bad.png was never written to, so it is refused between a.png and b.png. An
    // insert position counted from the handed-over paths, not from the rows added, would be off by
    // one from there on.
    Start(a + " " + (folder / "bad.png").string() + " " + b + " " + c + " " + d);
    EXPECT_EQ(Entries(), (Names{"a.png", "b.png", "c.png", "d.png"}));
    EXPECT_EQ(List().GetCurSel(), 3);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 43);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// With the last entry selected, a picture that is refused leaves the selection where it
// was, and the buttons go with the selection.
TEST_F(ImageList, APictureRefusedLeavesTheSelectionAndTheButtonsWithIt) {
    // Both ways in are given the same bad file, and the same checks follow, so that they can't
    // drift apart.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> ways = {
        {"Add", [this](const std::string& path) { Add(path); }},
        {"drop", [this](const std::string& path) { gifloom->app.OpenDocumentFile(path); }},
    };
    for (const auto& [way, give] : ways) {
        SCOPED_TRACE(way);
        Start();
        Add(Picture("a.png", 40, 30));
        // This size turns the divide buttons on. If the refusal lost the selection or its button
        // states, the checks below would find them off.
        Add(Picture("burst.png", 640, 480));
        ASSERT_EQ(List().GetCurSel(), 1);
        boxes.shown.clear();
        give(folder.Write("notes.png", "these are words, not a picture").string());
        EXPECT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(Entries(), (Names{"a.png", "burst.png"}));
        EXPECT_EQ(List().GetCurSel(), 1);
        for (int id : {IDC_DELETE, IDC_DIVIDE4, IDC_DIVIDE9})
            EXPECT_TRUE(Control(id)->isEnabled()) << id;
        EXPECT_FALSE(Control(IDC_DIVIDE_GIF)->isEnabled());
        // The next round starts an editor of its own, so this one is taken down first.
        gifloom.reset();
    }
}

TEST_F(ImageList, ADroppedFileJoinsAfterTheSelectedEntryAndBecomesSelected) {
    StartWith(3);
    ClickEntry(0);
    const std::string dropped = Picture("dropped.png", 50, 30);
    gifloom->app.OpenDocumentFile(dropped);
    EXPECT_EQ(Entries(), (Names{"a.png", "dropped.png", "b.png", "c.png"}));
    EXPECT_EQ(List().GetCurSel(), 1);
    EXPECT_EQ(Preview().Engine().PictureWidth(), 50);
    EXPECT_EQ(gifloom->Doc()->GetPathName(), "DummyString");
    // Row 1 is selected by now, so the second copy goes into row 2 and the count rises from 4 to
    // 5. Duplicates are allowed.
    gifloom->app.OpenDocumentFile(dropped);  // the same file again is taken again
    EXPECT_EQ(List().GetCount(), 5);
    EXPECT_EQ(List().GetCurSel(), 2);
    EXPECT_TRUE(gifloom->Doc()->HandOffList().empty());
}

// A named pipe among the pictures is opened without waiting for a writer and refused as no
// picture, whichever way it arrives; a FlashPix name gets no working copy read from it.
TEST_F(ImageList, APipeIsRefusedAsNoPictureAtStartByAddAndByDrop) {
    const test::WatchedFifo started(folder / "started.png"), startedFpx(folder / "started.fpx"),
        added(folder / "added.jpg"), dropped(folder / "dropped.fpx");
    const std::string a = Picture("a.png", 40, 30);
    // Collects the texts of all boxes so far in order. They are not cleared between the steps, so
    // the second comparison repeats the first two refusals and adds two.
    auto refusals = [&] {
        std::vector<std::string> texts;
        for (const auto& box : boxes.shown) texts.push_back(box.text);
        return texts;
    };
    auto notAPicture = [](const test::WatchedFifo& pipe) {
        return "\"" + pipe.string() + "\" is not a picture file.";
    };

    Start(started.string() + " " + a + " " + startedFpx.string());
    EXPECT_EQ(refusals(), (Names{notAPicture(started), notAPicture(startedFpx)}));
    Add(added.string());
    gifloom->app.OpenDocumentFile(dropped.string());
    EXPECT_EQ(refusals(), (Names{notAPicture(started), notAPicture(startedFpx), notAPicture(added),
                                 notAPicture(dropped)}));
    EXPECT_EQ(Entries(), Names{"a.png"});
    // Opening a pipe for reading in the usual blocking way would hold the program until a writer
    // came.
    for (const test::WatchedFifo* pipe : {&started, &startedFpx, &added, &dropped})
        EXPECT_FALSE(pipe->Waited()) << pipe->string();
}

}  // namespace
