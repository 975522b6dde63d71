// Gifloom's start-up through its real classes: the window, the hand-off, drops and closing.
#include "gifloom/shell/GifloomApp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "framework/DragListBox.h"
#include "framework/MessageBox.h"
#include "framework/resources.h"
#include "gifloom/resources/resource_ids.h"
#include "tests/gifloom/shell/StartedGifloom.h"
#include "tests/support/ScriptedMessageBoxes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Starts Gifloom in-process and checks its window, the list of names handed over, the clipboard
// form, the idle start-up, drops and closing. Names given at the start wait in the document's
// hand-off list until idle passes let the view take them over, so tests of the list look at it
// before calling RunUntilStarted, and tests of the view call that first. Message boxes are
// recorded by the fixture and compared afterwards. One test stands apart and runs the program as a
// child process.
class GifloomStart : public testing::Test {
protected:
    // The clipboard belongs to the application and outlives a test, so text set by one test would
    // still be there for the next.
    ~GifloomStart() override { QGuiApplication::clipboard()->clear(); }

    // Drops files on the main window as a file manager does, all in one drop.
    void Drop(test::StartedGifloom& gifloom, const Names& paths) {
        QList<QUrl> urls;
        for (const std::string& path : paths)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        // Lives on the stack, which is enough: sendEvent returns only after the event has been
        // handled, and both events are sent before this goes.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(gifloom.Frame(), &enter);
        // A failed ASSERT leaves only this helper; the calling test runs on and fails at its own
        // checks.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gifloom.Frame(), &drop);
    }

    // Looks at the temporary folder itself and not below it, and compares the ending with regard
    // to case.
    std::size_t FilesEndingIn(const std::string& end) const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(env.TempDir()))
            count += entry.path().string().ends_with(end);
        return count;
    }

    test::TempFolder pictures;
    // The fixture's members outlive the StartedGifloom that a test holds as a local, so its
    // closing still happens with this environment and the scripted boxes in place.
    test::IsolatedEnvironment env;
    test::ScriptedMessageBoxes boxes;
};

TEST_F(GifloomStart, ShowsTheFixedMainWindowWithTheEditorForm) {
    test::StartedGifloom gifloom("");
    ASSERT_TRUE(gifloom.started);
    CMainFrame* frame = gifloom.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "Lumicrate Animation Tool");
    EXPECT_EQ(frame->frameGeometry().size(), QSize(617, 511));
    // Equal smallest and largest sizes are what keep the window from being resized.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(frame->acceptDrops());
    ASSERT_NE(gifloom.View(), nullptr);
    EXPECT_EQ(gifloom.Doc()->Views(), std::vector<CView*>{gifloom.View()});
    EXPECT_EQ(gifloom.app.AppTitle(), "Gifloom");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(GifloomStart, NamesOnTheCommandLineAreHandedOverNotOpened) {
    const fs::path fpx = pictures.Write("scan.fpx", "fpx");
    // The quotes keep the name with the blank in one piece and are dropped, so the text yields
    // three names.
    test::StartedGifloom gifloom("a.bmp \"My Pictures/b c.jpg\" " + fpx.string());
    ASSERT_TRUE(gifloom.started);
    const Names& list = gifloom.Doc()->HandOffList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "a.bmp");
    EXPECT_EQ(list[1], "My Pictures/b c.jpg");
    // The FlashPix name is replaced by that of a working copy, which the document also registers;
    // the check below shows that the copy has the same content.
    EXPECT_EQ(list[2], gifloom.Doc()->WorkingCopyRegister().at(0));
    EXPECT_EQ(test::ReadFile(list[2]), "fpx");
    EXPECT_EQ(gifloom.Doc()->GetPathName(), "");  // the first name was not opened
}

TEST_F(GifloomStart, ProgramArgumentsAreHandedOverAsGiven) {
    // Arguments arrive already split, so quotes in them are part of the names. Even the unpaired
    // one in the third name must survive, where parsing as command-line text would change it.
    const Names arguments{"\"a\".jpg", "My Pictures/b c.jpg", "\"open", "x\"y z.gif"};
    test::StartedGifloom gifloom(arguments);
    ASSERT_TRUE(gifloom.started);
    EXPECT_EQ(gifloom.Doc()->HandOffList(), arguments);
}

// The program itself, on a display that nobody serves: a message and 1, never an abort.
TEST(GifloomProgram, ADisplayThatCannotBeReachedEndsWithAMessage) {
    // Removing the two variables leaves DISPLAY to decide where the program connects. Error output
    // is joined to standard output, since the pipe carries only the latter.
    const std::string command =
        "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:4097 '" GIFLOOM_PROGRAM
        "' a.jpg 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = pclose(pipe);
    // A process ended by a signal, as an abort is, fails here. If the shell reports it as an exit
    // code instead, that is 134 for SIGABRT and fails the next check.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, "gifloom: cannot open the display \":4097\"\n");
}

TEST_F(GifloomStart, TheClipboardFormReadsTheAnnouncedBytes) {
    QGuiApplication::clipboard()->setText("/p/a.jpg\r\n/p/b c.jpg\n\n/p/last.gif");
    // The 21 counts bytes of the clipboard text: 8 for the first name, 2 for its line end, 10 for
    // the second name and 1 for its line end. The last name lies beyond that and must not appear
    // in the list.
    test::StartedGifloom gifloom("/g 21 1");
    EXPECT_EQ(gifloom.Doc()->HandOffList(), (Names{"/p/a.jpg", "/p/b c.jpg"}));
    // Reading the names must not use up or change the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/p/a.jpg\r\n/p/b c.jpg\n\n/p/last.gif");
}

TEST_F(GifloomStart, AnUpperCaseGIsThePlainForm) {
    QGuiApplication::clipboard()->setText("/p/a.jpg");
    // The 8 would be the right length for the clipboard text, so only the capital letter makes
    // these three words plain names.
    test::StartedGifloom gifloom("/G 8 1");
    EXPECT_EQ(gifloom.Doc()->HandOffList(), (Names{"/G", "8", "1"}));
}

TEST_F(GifloomStart, TheIdleHookStartsTheViewOnceItIsShown) {
    test::StartedGifloom gifloom("a.bmp");
    ASSERT_TRUE(gifloom.View()->StartupPending);  // nothing ran before the first idle pass
    gifloom.RunUntilStarted();
    EXPECT_FALSE(gifloom.View()->StartupPending);
    // Later passes neither set it again nor stop asking for more until the last count.
    EXPECT_TRUE(gifloom.app.OnIdle(0));
    EXPECT_TRUE(gifloom.app.OnIdle(999));
    EXPECT_FALSE(gifloom.app.OnIdle(1000));
    EXPECT_FALSE(gifloom.View()->StartupPending);
    // The editor took the list over; the missing picture was reported by its name and left
    // out.
    EXPECT_TRUE(gifloom.Doc()->HandOffList().empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "a.bmp: No such file or directory");
    EXPECT_EQ(gifloom.View()->ImageList->GetCount(), 0);
}

TEST_F(GifloomStart, DroppedFilesArriveOneByOneAndMoviesAreRefused) {
    const fs::path picture = pictures.path() / "a.png";
    fs::copy_file(test::Fixture("mixed_disposal_subframes_coalesced.png"), picture);
    const fs::path fpx = pictures.Write("b.fpx", "fpx");
    // The ending is in capitals, so the refusal may not depend on case.
    const fs::path movie = pictures.Write("c.MPEG", "movie");
    test::StartedGifloom gifloom("");
    gifloom.RunUntilStarted();

    // The boxes come in the order of the dropped files: the PNG raises none, the movie the first
    // and the FlashPix file the second.
    Drop(gifloom, {picture.string(), movie.string(), fpx.string()});
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, LoadString(IDS_MOVIE_REFUSED));
    EXPECT_EQ(boxes.shown[0].caption, "Gifloom");
    // The FlashPix picture's working copy is made; the editor cannot read it yet.
    ASSERT_EQ(gifloom.Doc()->WorkingCopyRegister().size(), 1u);
    EXPECT_NE(boxes.shown[1].text.find(gifloom.Doc()->WorkingCopyRegister()[0]), std::string::npos);
    EXPECT_EQ(gifloom.View()->ImageList->GetCount(), 1);
    EXPECT_EQ(gifloom.View()->PathTable, Names{picture.string()});
    EXPECT_TRUE(gifloom.Doc()->HandOffList().empty());
    // The document's path becomes this fixed text and not the name of a dropped file, and the
    // window title does not follow it.
    EXPECT_EQ(gifloom.Doc()->GetPathName(), "DummyString");
    EXPECT_EQ(gifloom.Frame()->windowTitle(), "Lumicrate Animation Tool");
}

TEST_F(GifloomStart, TheSameFileDroppedAgainIsTakenAgain) {
    const fs::path fpx = pictures.Write("b.fpx", "fpx");
    test::StartedGifloom gifloom("");
    gifloom.RunUntilStarted();
    Drop(gifloom, {fpx.string(), fpx.string()});  // each drop is taken over before the next
    Drop(gifloom, {fpx.string()});
    // Two copies come from the first drop and one from the second, so a path seen before is not
    // skipped as a duplicate.
    EXPECT_EQ(gifloom.Doc()->WorkingCopyRegister().size(), 3u);
    EXPECT_EQ(boxes.shown.size(), 3u);  // each copy reaches the editor, which cannot read it yet
}

TEST_F(GifloomStart, ClosingDeletesTheWorkingCopiesWithoutAsking) {
    const fs::path fpx = pictures.Write("b.fpx", "fpx");
    test::StartedGifloom gifloom(fpx.string() + " " + fpx.string());
    gifloom.RunUntilStarted();
    // A copy of the register, because the document is gone after Close.
    const Names copies = gifloom.Doc()->WorkingCopyRegister();
    ASSERT_EQ(copies.size(), 2u);
    gifloom.Close();
    EXPECT_EQ(gifloom.app.MainWnd(), nullptr);
    EXPECT_EQ(gifloom.Doc(), nullptr);
    for (const std::string& copy : copies) EXPECT_FALSE(fs::exists(copy)) << copy;
    EXPECT_EQ(FilesEndingIn(".fpx"), 0u);
    EXPECT_EQ(FilesEndingIn(".tmp"), 2u);  // the placeholders keep their numbers taken
    // Only the copies may be deleted, never the user's own file.
    EXPECT_TRUE(fs::exists(fpx));
    // The boxes shown may only be those about the FlashPix files; a question asked on closing
    // would fail here.
    for (const auto& box : boxes.shown) EXPECT_NE(box.text.find("FlashPix"), std::string::npos);
}

}  // namespace
