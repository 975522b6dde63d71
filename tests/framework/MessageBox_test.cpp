// The message-box facility: routing to a responder, the real window, and the terminal form.
#include "framework/MessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <sstream>

#include "tests/support/ScriptedMessageBoxes.h"

namespace {

// Follows ShowMessageBox down two routes and tries the terminal responder by itself. With a
// ScriptedMessageBoxes in scope the call is answered from a script and the request recorded;
// without one a real QMessageBox opens and has to be answered from inside its own modal loop. The
// terminal cases call Answer directly on string streams. In the first test the script holds a
// single answer, IDNO, and the MB_OK box after it still gets IDOK.
TEST(MessageBox, ResponderRecordsEachBoxAndAnswersFromItsScript) {
    test::ScriptedMessageBoxes boxes{IDNO};
    EXPECT_EQ(ShowMessageBox(nullptr, "Continue?", "lumireset", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "Done.", "lumireset", MB_OK), IDOK);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "Continue?");
    EXPECT_EQ(boxes.shown[0].caption, "lumireset");
    EXPECT_EQ(boxes.shown[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
}

TEST(MessageBox, WindowShowsTextCaptionButtonsAndIcon) {
    QMessageBox* seen = nullptr;
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // ShowMessageBox blocks until the box is answered, so the click is queued beforehand and runs
    // inside the modal loop. The values are copied out here because the box need not outlive the
    // call.
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(seen, nullptr);
        text = seen->text();
        caption = seen->windowTitle();
        icon = seen->icon();
        seen->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ShowMessageBox(nullptr, "Clear cache?", "lumireset", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(text, "Clear cache?");
    EXPECT_EQ(caption, "lumireset");
    EXPECT_EQ(icon, QMessageBox::Question);
}

struct TerminalCase {
    unsigned type;
    const char* typed;
    int answer;
};

class TerminalMessageBoxesTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalMessageBoxesTest, AnswersWhatIsTyped) {
    const TerminalCase c = GetParam();
    std::istringstream in(c.typed);
    std::ostringstream out;
    TerminalMessageBoxes terminal(in, out);
    EXPECT_EQ(terminal.Answer({nullptr, "Clear cache?", "lumireset", c.type}), c.answer);
    EXPECT_NE(out.str().find("lumireset: Clear cache?"), std::string::npos);
}

// An unknown word is passed over and the next line read, so "maybe" then "no" gives IDNO.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalMessageBoxesTest,
    testing::Values(TerminalCase{MB_YESNO, "y\n", IDYES}, TerminalCase{MB_YESNO, "YES\n", IDYES},
                    TerminalCase{MB_YESNO, "n\n", IDNO},
                    TerminalCase{MB_YESNO, "maybe\nno\n", IDNO},
                    TerminalCase{MB_YESNO, "", IDNO},  // end of input: the safe answer
                    TerminalCase{MB_OKCANCEL, "", IDCANCEL},
                    TerminalCase{MB_OK, "", IDOK}));

}  // namespace
