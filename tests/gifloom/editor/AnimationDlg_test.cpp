// The "Animation" dialog, opened with Play at Set Size: its size around the animation, the
// animation it assembles and plays, and the editor left as it was.
#include "gifloom/editor/AnimationDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <tuple>

#include "framework/MessageBox.h"
#include "framework/SliderCtrl.h"
#include "framework/resources.h"
#include "gifloom/editor/GifloomView.h"
#include "platform/metrics.h"
#include "tests/gifloom/editor/EditorFixture.h"

namespace {

// What the dialog looked like once it was on screen.
struct Seen {
    // Stays false when no dialog came up. The tests assert it first, because the other fields then
    // hold only their defaults.
    bool opened = false;
    QWidget* owner = nullptr;
    std::string title;
    QSize outer;
    QSize client;
    QRect player;
    bool playerVisible = false;
    QPoint play, stop, cancel;
    bool playing = false;
    bool loops = false;
    int pages = 0;
    // Starts as the opposite of what the tests expect, so a dialog that was never looked at cannot
    // pass for one that paused the preview.
    bool previewPlaying = true;
    std::size_t boxes = 0;  // message boxes shown by then
};

class AnimationDialog : public test::EditorTest {
protected:
    // The pictures differ in width: three of them are p0.png to p2.png, made with 40, 50 and 60 by
    // 30.
    void StartWith(int pictures) {
        Start();
        for (int i = 0; i < pictures; ++i)
            Add(Picture("p" + std::to_string(i) + ".png", 40 + 10 * i, 30));
    }
    // The numbers go in as text through the edit fields, so the view receives them the way it
    // would from a user.
    void UseCustomSize(int width, int height) {
        Click(IDC_RULE_CUSTOM);
        TypeAndLeave(IDC_WIDTH, std::to_string(width));
        TypeAndLeave(IDC_HEIGHT, std::to_string(height));
    }

    // Clicks Play at Set Size; once the dialog is the modal window, notes what it shows,
    // runs act on it, and closes it with Esc.
    Seen PlayAtSetSize(const std::function<void(CAnimationDlg&)>& act = {}) {
        Seen seen;
        // The click below does not return while the modal dialog is open, so the timer is set
        // first and fires inside the dialog's own event loop. It captures locals by reference, so
        // it must have run before this function returns.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CAnimationDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // The look comes before act, so what act changes does not show in the returned values.
            seen = Look(*dialog);
            if (act) act(*dialog);
            // Esc goes to the widget with the focus, as a real key press would, and to the dialog
            // itself only when nothing has the focus.
            QWidget* focused = dialog->focusWidget();
            QTest::keyClick(focused ? focused : dialog, Qt::Key_Escape);
            // If Esc was swallowed, the dialog is ended by force; otherwise the click would never
            // return and the test run would hang.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "Esc did not close the dialog";
                dialog->EndDialog(IDCANCEL);
            }
        });
        Click(IDC_PLAY_AT_SET_SIZE);
        QApplication::processEvents();  // the timer, had no dialog opened
        return seen;
    }

    // Must run while the dialog is on screen, since the frame size, the visibility and the playing
    // state are taken live from its widgets.
    Seen Look(CAnimationDlg& dialog) const {
        Seen seen;
        seen.opened = true;
        seen.owner = dialog.parentWidget();
        seen.title = dialog.windowTitle().toStdString();
        // frameGeometry includes the window frame and size() does not; the difference between the
        // two is the decoration used in the size test.
        seen.outer = dialog.frameGeometry().size();
        seen.client = dialog.size();
        seen.player = dialog.Player->geometry();
        seen.playerVisible = dialog.Player->isVisible();
        seen.play = dialog.GetDlgItem(IDC_PLAY)->pos();
        seen.stop = dialog.GetDlgItem(IDC_STOP)->pos();
        seen.cancel = dialog.GetDlgItem(IDCANCEL)->pos();
        seen.playing = dialog.Player->Playing();
        seen.loops = dialog.Player->LoopPlayback();
        seen.pages = dialog.Player->PageCount();
        seen.previewPlaying = Preview().Playing();
        // The count at this moment separates a message shown before the dialog appeared from one
        // shown later.
        seen.boxes = boxes.shown.size();
        return seen;
    }

    static const DialogTemplate& Template() { return *FindDialogTemplate(IDD_ANIMATION); }
};

// Where the player and the buttons go for a dialog of outer size X x Y and an animation
// of w x h.
void ExpectLayout(const Seen& seen, int X, int Y, int w, int h) {
    EXPECT_EQ(seen.outer, QSize(X, Y));
    // The player is 4 pixels larger than the animation each way and is roughly centred by integer
    // division. For 330 x 250 and 16 x 16: (330 - 16 + 4) / 2 - 8 = 151 and (250 - 16 + 4) / 2 -
    // 32 = 87.
    EXPECT_EQ(seen.player, QRect((X - w + 4) / 2 - 8, (Y - h + 4) / 2 - 32, w + 4, h + 4));
    EXPECT_TRUE(seen.playerVisible);
    // The buttons hang from the bottom edge, at 193 for a height of 250. Play and Stop keep their
    // distance from the left edge, while Cancel follows the right one.
    EXPECT_EQ(seen.play, QPoint(8, Y - 57));
    EXPECT_EQ(seen.stop, QPoint(110, Y - 57));
    EXPECT_EQ(seen.cancel, QPoint(X - 112, Y - 57));
}

TEST_F(AnimationDialog, ASmallAnimationGetsTheSmallestDialog) {
    StartWith(1);
    UseCustomSize(16, 16);
    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.title, "Animation");
    EXPECT_EQ(seen.owner, gifloom->Frame());
    ExpectLayout(seen, 330, 250, 16, 16);
    // The same rectangle in plain numbers, so that a slip in the formula of ExpectLayout would not
    // go unnoticed.
    EXPECT_EQ(seen.player, QRect(151, 87, 20, 20));
    EXPECT_TRUE(boxes.shown.empty());
}

// An animation size; one side or both beyond what the smallest dialog holds.
struct SizeCase {
    int width, height;
};

// GoogleTest finds this by argument-dependent lookup and prints a case as "640x480" instead of its
// raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height;
}

class AnimationDialogSize : public AnimationDialog, public testing::WithParamInterface<SizeCase> {};

TEST_P(AnimationDialogSize, KeepsTheTemplatesRoomAroundThePlayer) {
    const auto [w, h] = GetParam();
    StartWith(1);
    UseCustomSize(w, h);
    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    // The dialog's outer size and the player's size as the template makes them.
    const QSize decoration = seen.outer - seen.client;
    const QSize dialog = DialogSizeInPixels(Template()) + decoration;
    // The player's rectangle in dialog units, turned into pixels by the template's own scale; only
    // its size matters here.
    const QSize player = DialogUnitsToPixels(Template(), 7, 7, 325, 274).size();
    // The dialog keeps the template's room around the player: each pixel by which the animation
    // outgrows the template's player widens the dialog by one. Below 330 x 250 the minimum takes
    // over, for each side separately.
    const int X = std::max(w - player.width() + dialog.width() + 4, 330);
    const int Y = std::max(h - player.height() + dialog.height() + 4, 250);
    ExpectLayout(seen, X, Y, w, h);
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnimationDialogSize,
                         testing::Values(SizeCase{640, 480}, SizeCase{500, 16}, SizeCase{16, 400}));

TEST_F(AnimationDialog, ALargerAnimationThanTheScreenIsAnnouncedFirst) {
    // On a wider screen no message would be due, so the test stops here rather than fail for a
    // misleading reason.
    ASSERT_LT(GetSystemMetrics(SM_CXSCREEN), 1280);  // the offscreen screen is 800 x 600
    StartWith(1);
    UseCustomSize(1280, 1024);
    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    // Seen from inside the open dialog, the message has already been shown; the next check makes
    // sure that no other followed.
    EXPECT_EQ(seen.boxes, 1u);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Window size exceeds the screen\nPress ESC when quit");
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    EXPECT_EQ(boxes.shown[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    // The dialog is made larger than the screen all the same; Esc closed it.
    EXPECT_GT(seen.outer.width(), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GT(seen.outer.height(), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(seen.player.size(), QSize(1284, 1028));
}

TEST_F(AnimationDialog, AssemblesEveryEntryAndLoopsAsRepeatSays) {
    StartWith(3);
    const Seen repeating = PlayAtSetSize();
    ASSERT_TRUE(repeating.opened);
    EXPECT_EQ(repeating.pages, 3);
    EXPECT_TRUE(repeating.playing);
    EXPECT_TRUE(repeating.loops);

    // Repeat is on at the start, as the first run shows, so one click turns it off for the second.
    Click(IDC_REPEAT);
    const Seen once = PlayAtSetSize();
    ASSERT_TRUE(once.opened);
    EXPECT_EQ(once.pages, 3);
    EXPECT_TRUE(once.playing);
    EXPECT_FALSE(once.loops);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AnimationDialog, PlayAndStopStartAndStopThePlayer) {
    StartWith(2);
    std::vector<bool> playing;
    PlayAtSetSize([&](CAnimationDlg& dialog) {
        // The dialog opens playing, so the first Stop has something to stop. The second Play in a
        // row must leave the player running and not toggle it.
        for (int id : {IDC_STOP, IDC_PLAY, IDC_PLAY, IDC_STOP}) {
            QTest::mouseClick(qobject_cast<QPushButton*>(dialog.GetDlgItem(id)), Qt::LeftButton);
            playing.push_back(dialog.Player->Playing());
        }
        EXPECT_EQ(dialog.Player->PageCount(), 2);  // neither assembles anything
    });
    EXPECT_EQ(playing, (std::vector<bool>{false, true, true, false}));
}

class AnimationDialogPreview : public AnimationDialog, public testing::WithParamInterface<bool> {};

TEST_P(AnimationDialogPreview, PausesDuringTheDialogAndThenPlaysAsBefore) {
    const bool playingBefore = GetParam();
    StartWith(2);
    Click(IDC_TEST);
    if (!playingBefore) Click(IDC_STOP);
    ASSERT_EQ(Preview().Playing(), playingBefore);
    // The generation is noted before the dialog opens; the same value afterwards shows that the
    // preview was paused and resumed without being assembled anew.
    const auto assembled = Preview().Engine().Generation();

    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    // Whether or not the preview was playing, it must be still while the dialog is open; its
    // earlier state counts only after closing.
    EXPECT_FALSE(seen.previewPlaying);
    EXPECT_EQ(Preview().Playing(), playingBefore);
    EXPECT_EQ(Preview().Engine().Generation(), assembled);  // its pages untouched
    EXPECT_FALSE(View().RebuildNeeded);
}

INSTANTIATE_TEST_SUITE_P(PlayingBefore, AnimationDialogPreview, testing::Bool());

TEST_F(AnimationDialog, LeavesTheListAndTheSettingsAsTheyWere) {
    StartWith(3);
    ClickEntry(1);
    // The selection, the size, Repeat and the speed are all set by hand first, so that a dialog
    // restoring defaults would be noticed.
    UseCustomSize(200, 100);
    Click(IDC_REPEAT);
    View().SpeedSlider->SetPos(5);
    const std::vector<std::string> entries = Entries();
    const std::vector<std::string> paths{PathOf(0), PathOf(1), PathOf(2)};
    // v refers to the live view, while make_tuple copies the values. The later tuple therefore
    // compares the current settings with this snapshot.
    const CGifloomView& v = View();
    const auto settings = std::make_tuple(v.Repeat, v.CustomWidth, v.CustomHeight, v.SizeRule,
                                          v.SizeMultiplier, v.PageInterval, v.RebuildNeeded);

    // Without a dialog the settings would be unchanged for the wrong reason, so its opening is
    // asserted.
    ASSERT_TRUE(PlayAtSetSize().opened);
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ((std::vector<std::string>{PathOf(0), PathOf(1), PathOf(2)}), paths);
    EXPECT_EQ(List().GetCurSel(), 1);
    EXPECT_EQ(std::make_tuple(v.Repeat, v.CustomWidth, v.CustomHeight, v.SizeRule, v.SizeMultiplier,
                              v.PageInterval, v.RebuildNeeded),
              settings);
    EXPECT_EQ(Edit(IDC_WIDTH)->text(), "200");
    EXPECT_EQ(Edit(IDC_HEIGHT)->text(), "100");
}

TEST_F(AnimationDialog, WithAnEmptyListNothingOpens) {
    Start();
    // The handler is called directly, so the result rests on its own check of the list and not on
    // the state of the button.
    View().OnPlayAtSetSize();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AnimationDialog, APictureGoneSinceItWasAddedIsReportedAndLeftOut) {
    StartWith(3);
    // The first picture stays, so the size can still be computed; only the page for p1.png is
    // lost.
    std::filesystem::remove(folder / "p1.png");
    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.pages, 2);
    EXPECT_TRUE(seen.playing);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    // The missing picture is left out of the animation only; its entry stays in the editor's list.
    EXPECT_EQ(List().GetCount(), 3);
}

TEST_F(AnimationDialog, APictureWhoseDataIsCorruptBehindAGoodHeaderIsReportedAndLeftOut) {
    StartWith(2);
    AddAndCorrupt("noise.png");
    // Clears whatever adding the picture may have shown, so that the count below covers the dialog
    // alone.
    boxes.shown.clear();
    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    // The good header is not enough for a page: the two sound pictures give the pages, and the
    // third is named in the message.
    EXPECT_EQ(seen.pages, 2);
    EXPECT_TRUE(seen.playing);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("noise.png"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].caption, "LumicrateAnimationTool");
    EXPECT_EQ(List().GetCount(), 3);
}

// The first picture sets the size; when it cannot be read the set-up ends at the size
// computation, but the dialog opens for the user to close.
TEST_F(AnimationDialog, ASizeThatCannotBeComputedIsReportedAndTheDialogStillOpens) {
    StartWith(2);
    // Unlike the loss of a later picture, this one stops the set-up before any page is made,
    // although p1.png can still be read.
    std::filesystem::remove(folder / "p0.png");
    const Seen seen = PlayAtSetSize();
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.boxes, 1u);
    EXPECT_EQ(seen.pages, 0);
    EXPECT_FALSE(seen.playing);
    // The client size is compared because the template describes the dialog without its window
    // frame.
    EXPECT_EQ(seen.client, DialogSizeInPixels(Template()));  // not resized
    // The total is still one after closing, so the failure is reported once and not again for each
    // picture.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

}  // namespace
