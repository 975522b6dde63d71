// The application object: idle passes, the document template, titles and message boxes.
#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>

#include "framework/Document.h"
#include "framework/FormView.h"
#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/SingleDocTemplate.h"
#include "framework/View.h"
#include "framework/command_line.h"
#include "framework/resources.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

using Log = std::vector<std::string>;

// Exercises CWinApp against small string and dialog tables: idle passes, the title, the arguments
// and the document template. FrameworkTest installs the tables before a test makes its app and
// clears them afterwards; SampleTemplate adds an app with a document, frame and view. The app, the
// event recorder and the document append to a Log, so the order of calls is checked as well as
// their number.
const StringResource kStrings[] = {
    {AFX_IDS_APP_TITLE, "Sample"},
    {7, "Seven"},
    {128, "Sample Window\nSample Doc\nSample\nSample Files (*.smp)\n.SMP\nSample.Document\nDoc"},
};
// Template 102 measures 4 by 8 units, one character cell, and is the yardstick for the size of
// 101.
const DialogTemplate kDialogs[] = {{101, 200, 100, "Sans Serif", 8}, {102, 4, 8, "Sans Serif", 8}};

class RecordingApp : public CWinApp {
public:
    explicit RecordingApp(long lastCount = 3) : lastCount_(lastCount) {}
    bool OnIdle(long count) override {
        log.push_back("idle " + std::to_string(count));
        // True asks for another pass. With the default of 3, passes 0, 1 and 2 ask for more and
        // pass 3 ends the run, which makes four entries.
        return count < lastCount_;
    }
    Log log;

private:
    long lastCount_;
};

class EventRecorder : public QObject {
public:
    explicit EventRecorder(Log& log) : log_(log) {}
    bool event(QEvent* e) override {
        // Other events go to the base class and leave no trace in the log.
        if (e->type() != QEvent::User) return QObject::event(e);
        log_.push_back("event");
        return true;
    }

private:
    // Refers to the app's own log, so a recorder is declared after its app and is destroyed before
    // it.
    Log& log_;
};

// Each turn handles what is pending and returns without waiting. Several turns are needed because
// one idle pass leads to the next.
void HandleEvents(int turns = 50) {
    for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
}

class FrameworkTest : public testing::Test {
protected:
    FrameworkTest() { AfxSetResources({kStrings, kDialogs, {}}); }
    // The tables are shared by the whole process; an empty set keeps later tests from leaning on
    // these.
    ~FrameworkTest() override { AfxSetResources({}); }
};

TEST_F(FrameworkTest, IdlePassesCountUpUntilDoneAndStartAgainAfterAnEvent) {
    RecordingApp app;
    EventRecorder recorder(app.log);
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));  // queued before start
    AfxWinInit(&app, "");
    HandleEvents();
    // The event that was already waiting comes ahead of the first idle pass.
    EXPECT_EQ(app.log, (Log{"event", "idle 0", "idle 1", "idle 2", "idle 3"}));

    app.log.clear();
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
    HandleEvents();
    // The new event sets the count back to 0; it does not carry on from 4.
    EXPECT_EQ(app.log, (Log{"event", "idle 0", "idle 1", "idle 2", "idle 3"}));
}

TEST_F(FrameworkTest, NoIdlePassRunsWhileAModalWindowHasItsOwnLoop) {
    RecordingApp app(1 << 30);  // always wants more
    AfxWinInit(&app, "");
    HandleEvents(5);
    // Passes must have been running before the dialog opens, or the equal sizes below would prove
    // nothing.
    ASSERT_FALSE(app.log.empty());

    QDialog dialog;
    std::size_t atStart = 0, atEnd = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    ticker.callOnTimeout([&] {
        // The first size is taken inside the dialog's loop, so passes made before it do not count.
        // The log must have the same length 49 ticks later.
        if (++ticks == 1) atStart = app.log.size();
        if (ticks == 50) {
            atEnd = app.log.size();
            dialog.accept();
        }
    });
    ticker.start();
    dialog.exec();
    ticker.stop();
    EXPECT_EQ(atEnd, atStart);

    const std::size_t afterModal = app.log.size();
    EventRecorder recorder(app.log);
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
    HandleEvents(5);
    // The event itself adds one entry, hence the + 1: a longer log needs at least one idle pass as
    // well.
    EXPECT_GT(app.log.size(), afterModal + 1);  // passes go on once something happens
}

TEST_F(FrameworkTest, TheTitleComesFromTheStringTableWhenTheAppHasNoName) {
    RecordingApp unnamed;
    AfxWinInit(&unnamed, "a b");
    EXPECT_EQ(unnamed.AppTitle(), "Sample");
    EXPECT_EQ(unnamed.CommandLine(), "a b");
    test::ScriptedMessageBoxes boxes;
    // The text is looked up by its number in the string table, and the caption is the app's title.
    AfxMessageBox(7, MB_OK);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Seven");
    EXPECT_EQ(boxes.shown[0].caption, "Sample");
}

// Qt's own options are Qt's: it applies them, and the program gets only what remains.
TEST(AfxWinMain, QtTakesItsOwnOptionsAndTheProgramTheRest) {
    // The probe runs as a process of its own because Qt takes its options while the application
    // object is made. The single quotes keep "b c.jpg" one argument, and the output must match
    // exactly, so stderr is thrown away.
    const std::string command = "env QT_QPA_PLATFORM=offscreen '" WINMAIN_PROBE
                                "' a.jpg -style Windows 'b c.jpg' -x 2>/dev/null </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
    EXPECT_EQ(out, "windows\na.jpg\nb c.jpg\n-x\n");
}

TEST(CommandLineText, QuotesWhatWouldOtherwiseSplit) {
    const char* args[] = {"a.bmp", "b c.jpg", "", "x\"y", "tab\there"};
    std::vector<char*> argv;
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    // A space, a tab or an empty argument brings quotes, the last because it would otherwise
    // vanish. A quote mark inside a word does not, and is written as it is.
    EXPECT_EQ(CommandLineText(argv), "a.bmp \"b c.jpg\" \"\" x\"y \"tab\there\"");
    EXPECT_EQ(CommandLineText({}), "");
}

// A document that records what the template asks of it.
class SampleDoc : public CDocument {
public:
    bool OnNewDocument() override {
        calls.push_back("new");
        return newResult && CDocument::OnNewDocument();
    }
    bool OnOpenDocument(const std::string& path) override {
        calls.push_back("open " + path);
        // A path ending in ".bad" plays a file that cannot be opened. The base class is not
        // called, so the paths need not exist.
        return !path.ends_with(".bad");
    }
    bool SaveModified() override {
        calls.push_back("save?");
        // False makes the template keep the present document and the frame refuse to close.
        return saveResult;
    }
    Log calls;
    bool newResult = true;
    bool saveResult = true;
};

class SampleView : public CFormView {
public:
    SampleView() : CFormView(101) {}
    void OnInitialUpdate() override {
        // The cast is checked because this view is also used with a FailingDoc and with no
        // document, where there is no such log.
        if (auto* doc = dynamic_cast<SampleDoc*>(GetDocument())) doc->calls.push_back("update");
    }
};

class SampleTemplate : public FrameworkTest {
protected:
    SampleTemplate() {
        AfxWinInit(&app, "");
        // String 128 supplies the frame's title from its first part, "Sample Window".
        app.AddDocTemplate(new CSingleDocTemplate(
            128, RuntimeClass<SampleDoc>(), RuntimeClass<CFrameWnd>(), RuntimeClass<SampleView>()));
    }
    // A null document stays null through the cast, so tests can use this after the frame has
    // closed.
    SampleDoc* Doc() const { return static_cast<SampleDoc*>(app.DocTemplate()->Document()); }

    RecordingApp app;
};

TEST_F(SampleTemplate, MakesTheTrioOnceAndOpensEachFileWithAnInitialUpdate) {
    CCommandLineInfo info;
    // A default CCommandLineInfo asks for a new document, which gives the "new" and "update" that
    // begin the log.
    ASSERT_TRUE(app.ProcessShellCommand(info));
    CFrameWnd* frame = app.MainWnd();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "Sample Window");

    EXPECT_NE(app.OpenDocumentFile("/p/one.smp"), nullptr);
    EXPECT_EQ(app.OpenDocumentFile("/p/one.smp"), Doc());  // already the document's file
    EXPECT_EQ(app.OpenDocumentFile("/p/two.bad"), nullptr);
    Doc()->saveResult = false;
    EXPECT_EQ(app.OpenDocumentFile("/p/three.smp"), nullptr);
    // Opening one.smp a second time adds nothing, not even the save question. The failed two.bad
    // has no "update" after it, and the refused save stops three.smp before its "open".
    EXPECT_EQ(Doc()->calls, (Log{"new", "update", "save?", "open /p/one.smp", "update", "save?",
                                 "open /p/two.bad", "save?"}));
    EXPECT_EQ(app.MainWnd(), frame);
    EXPECT_EQ(Doc()->GetPathName(), "/p/one.smp");
    EXPECT_EQ(frame->windowTitle(), "one.smp - Sample Window");  // the default style
}

TEST_F(FrameworkTest, ADocumentThatCannotStartLeavesNoWindow) {
    struct FailingDoc : CDocument {
        bool OnNewDocument() override { return false; }
    };
    RecordingApp app;
    AfxWinInit(&app, "");
    app.AddDocTemplate(new CSingleDocTemplate(
        128, RuntimeClass<FailingDoc>(), RuntimeClass<CFrameWnd>(), RuntimeClass<SampleView>()));
    CCommandLineInfo info;
    EXPECT_FALSE(app.ProcessShellCommand(info));
    EXPECT_EQ(app.MainWnd(), nullptr);
    EXPECT_EQ(app.DocTemplate()->Document(), nullptr);
    // Qt destroys objects given to deleteLater when this event is delivered. No event loop runs
    // here, so it is sent by hand before the app goes out of scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SampleTemplate, ClosingTheFrameAsksTheDocumentFirst) {
    app.OnFileNew();
    Doc()->saveResult = false;
    // QWidget::close returns false when the window refuses the close event, here because
    // SaveModified said no.
    EXPECT_FALSE(app.MainWnd()->close());
    EXPECT_NE(Doc(), nullptr);
    Doc()->saveResult = true;
    EXPECT_TRUE(app.MainWnd()->close());
    // The document and main window are already gone from the app's view here, before the deferred
    // deletions below are delivered.
    EXPECT_EQ(Doc(), nullptr);
    EXPECT_EQ(app.MainWnd(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FrameworkTest, FormsMeasureDialogUnitsByTheirFont) {
    const QSize base = DialogSizeInPixels(kDialogs[1]);  // 4 x 8 units: one character cell
    EXPECT_GT(base.width(), 0);
    EXPECT_GT(base.height(), base.width());
    const QSize form = DialogSizeInPixels(kDialogs[0]);
    // A horizontal unit is a quarter of the cell's width and a vertical one an eighth of its
    // height. A cell of 8 by 16 pixels would make this form 400 by 200.
    EXPECT_EQ(form, QSize(200 * base.width() / 4, 100 * base.height() / 8));

    SampleView view;
    CFrameWnd frame;
    ASSERT_TRUE(view.Create(&frame));
    EXPECT_EQ(view.GetTotalSize(), form);
    EXPECT_EQ(view.Form()->size(), form);
}

}  // namespace
