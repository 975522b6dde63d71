// Long work of the editor under the wait cursor from start to end, and its message boxes
// over the main window.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "gifloom/editor/AnimationDlg.h"
#include "tests/gifloom/editor/EditorFixture.h"

namespace {

// The cursor the program shows over its windows: its override cursor, none for the arrow
// of each window's own.
std::optional<Qt::CursorShape> ShownCursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (!cursor) return std::nullopt;
    return cursor->shape();
}

// Answers every box with OK and notes the cursor that was up when it came.
class CursorAtEachBox : public MessageBoxResponder {
public:
    CursorAtEachBox() : previous_(SetMessageBoxResponder(this)) {}
    ~CursorAtEachBox() override { SetMessageBoxResponder(previous_); }
    int Answer(const MessageBoxRequest& request) override {
        texts.push_back(request.text);
        cursors.push_back(ShownCursor());
        return IDOK;
    }
    std::vector<std::string> texts;
    std::vector<std::optional<Qt::CursorShape>> cursors;

private:
    MessageBoxResponder* previous_;
};

// For its lifetime, accepts each real message box as it opens, noting where it stood and
// the cursor over it, and closes the "Animation" dialog once it is up, as Esc would.
struct ModalCloser {
    ModalCloser() {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back(box->frameGeometry());
                cursors.push_back(ShownCursor());
                box->accept();
            } else if (auto* dialog = dynamic_cast<CAnimationDlg*>(modal)) {
                dialog->EndDialog(IDCANCEL);
            }
        });
        poll.start();
    }
    QTimer poll;
    std::vector<QRect> boxes;
    std::vector<std::optional<Qt::CursorShape>> cursors;
};

class WaitCursor : public test::EditorTest {
protected:
    // Two pictures, the second of which fails only when its pixels are drawn: the last of
    // the work, when every page is read.
    void StartWithACorruptPicture() {
        Start();
        Add(Picture("good.png", 40, 30));
        AddAndCorrupt("noise.png");
        dialogs.shown.clear();
    }
};

// Test, Play at Set Size and Save read the pictures as their pages are drawn or written,
// after the assembly: the wait cursor stays up until that is done too, and goes then.
TEST_F(WaitCursor, StaysUpUntilTheLastPictureIsRead) {
    const struct {
        const char* command;
        std::function<void()> run;
    } cases[] = {
        {"Test", [this] { Click(IDC_TEST); }},
        {"Play at Set Size",
         [this] {
             ModalCloser closer;
             Click(IDC_PLAY_AT_SET_SIZE);
         }},
        {"Save",
         [this] {
             dialogs.Script({(folder / "out.gif").string()});
             Click(IDC_SAVE);
         }},
    };
    StartWithACorruptPicture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A Test after a Test only plays again; a change of the list makes it assemble.
        View().RebuildNeeded = true;
        CursorAtEachBox boxes;
        c.run();
        QApplication::processEvents();
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("noise.png"), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(boxes.cursors[0], Qt::WaitCursor);
        EXPECT_EQ(ShownCursor(), std::nullopt);
    }
}

// A real box opens centred over the main window, wherever the window stands, also when the
// dialog that asks is not on screen yet; over the box the arrow shows, though the work
// behind it still waits.
TEST_F(WaitCursor, MessageBoxesOpenOverTheMainWindowWithTheArrow) {
    StartWithACorruptPicture();
    QWidget* frame = gifloom->Frame();
    frame->move(400, 300);
    QApplication::processEvents();
    const MessageBoxResponder* scripted = SetMessageBoxResponder(nullptr);
    const struct {
        const char* command;
        int button;
    } cases[] = {{"Test", IDC_TEST}, {"Play at Set Size", IDC_PLAY_AT_SET_SIZE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        View().RebuildNeeded = true;
        std::vector<QRect> boxes;
        std::vector<std::optional<Qt::CursorShape>> cursors;
        {
            ModalCloser closer;
            Click(c.button);
            boxes = closer.boxes;
            cursors = closer.cursors;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(frame->frameGeometry().contains(boxes[0].center()))
            << "box at " << boxes[0].x() << "," << boxes[0].y() << "; window at " << frame->x()
            << "," << frame->y();
        EXPECT_EQ(cursors[0], Qt::ArrowCursor);
        EXPECT_EQ(ShownCursor(), std::nullopt);
    }
    SetMessageBoxResponder(const_cast<MessageBoxResponder*>(scripted));
}

}  // namespace
