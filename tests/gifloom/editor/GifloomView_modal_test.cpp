// Commands that reach the form while a modal window is open, as assistive technology sends
// them past Qt's blocking of the mouse and keyboard.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <functional>

#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/ProgressIndicator.h"
#include "tests/gifloom/editor/EditorFixture.h"

namespace {

using Names = std::vector<std::string>;

// Every push button of the form.
constexpr int kButtons[] = {IDC_ADD,  IDC_DELETE, IDC_DIVIDE4,          IDC_DIVIDE9, IDC_DIVIDE_GIF,
                            IDC_TEST, IDC_STOP,   IDC_PLAY_AT_SET_SIZE, IDC_SAVE,    IDC_EXIT};

class ModalWindows : public test::EditorTest {
protected:
    // Real message boxes and file dialogs in place of the scripted ones, for its lifetime.
    struct RealWindows {
        RealWindows()
            : boxes(SetMessageBoxResponder(nullptr)), dialogs(SetFileDialogResponder(nullptr)) {}
        ~RealWindows() {
            SetMessageBoxResponder(boxes);
            SetFileDialogResponder(dialogs);
        }
        MessageBoxResponder* boxes;
        FileDialogResponder* dialogs;
    };

    void Drop(const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gifloom->Frame(), &drop);
    }
};

// A button pressed behind a modal window is refused: no command runs under the window's
// loop, the main window stays (it owns the modal window), and nothing opens over it. A
// value changed meanwhile reaches the editor once the window has closed.
TEST_F(ModalWindows, ButtonsPressedMeanwhileAreRefusedAndChangedValuesWait) {
    struct Case {
        const char* window;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"the \"Animation\" dialog", [this] { Click(IDC_PLAY_AT_SET_SIZE); }},
        {"the Save dialog", [this] { Click(IDC_SAVE); }},
        {"the Add dialog", [this] { Click(IDC_ADD); }},
        // A still picture is refused with a message box.
        {"a message box", [this] { View().OnCommand(IDC_DIVIDE_GIF, BN_CLICKED); }},
        {"the progress indicator",
         [this] {
             CProgressIndicator progress(gifloom->Frame(), "Working: %1 of %2", 3);
             QTest::qSleep(600);
             progress.Step(1);  // shows it
             QTest::qSleep(50);
             progress.Step(2);  // lets the program answer while it works
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Start();
        Add(Picture("burst.png", 640, 480));
        Add(Picture("still.png", 40, 30));
        ClickEntry(0);
        ASSERT_TRUE(Control(IDC_DELETE)->isEnabled());
        const Names before = Entries();
        const bool repeat = View().Repeat;
        RealWindows real;
        const ModalRun run = WhileModal(c.open, [&](QWidget& modal) {
            for (int id : kButtons) {
                if (Control(id)->isEnabled()) Press({id});
            }
            Toggle(IDC_REPEAT);
            Drop(Picture("dropped.png", 40, 30));
            gifloom->Frame()->close();
            EXPECT_EQ(QApplication::activeModalWidget(), &modal);
            EXPECT_EQ(Entries(), before);
            EXPECT_EQ(View().Repeat, repeat);  // waits for the window to close
        });
        EXPECT_TRUE(run.acted);
        EXPECT_EQ(run.othersOpened, 0);
        ASSERT_NE(gifloom->Frame(), nullptr);
        EXPECT_TRUE(gifloom->Frame()->isVisible());
        EXPECT_EQ(Entries(), before);
        EXPECT_TRUE(View().CreatedFiles.empty());
        EXPECT_EQ(View().Repeat, !repeat);
        EXPECT_TRUE(View().RebuildNeeded);
        // The form answers again.
        Click(IDC_DELETE);
        EXPECT_EQ(List().GetCount(), 1);
        gifloom.reset();
    }
}

}  // namespace
