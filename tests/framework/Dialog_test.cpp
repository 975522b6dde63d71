// The modal dialog: made from its template, set up before it shows, ended by buttons and keys.
#include "framework/Dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/DataExchange.h"
#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "framework/resources.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

using Log = std::vector<std::string>;

enum : int { IDC_NAME = 101, IDC_COUNT, IDC_APPLY };
constexpr unsigned kSettings = 500;
constexpr unsigned kHiddenDefault = 501;  // OK is the default button but not shown

// Apply stands before OK, so the default button is the one marked BS_DEFPUSHBUTTON and not the
// first in the list.
const DialogControl kSettingsControls[] = {
    {IDC_STATIC, ControlKind::Label, "Name:", 4, 6, 30, 8},
    {IDC_NAME, ControlKind::Edit, nullptr, 36, 4, 80, 12, WS_BORDER},
    {IDC_COUNT, ControlKind::Edit, nullptr, 36, 20, 30, 12, WS_BORDER},
    {IDC_APPLY, ControlKind::PushButton, "Apply", 4, 60, 40, 14},
    {IDOK, ControlKind::PushButton, "OK", 60, 60, 40, 14, BS_DEFPUSHBUTTON},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 104, 60, 40, 14},
};
// There is no IDC_COUNT here, so the exchange in SettingsDialog has to stop after the name for
// this template.
const DialogControl kHiddenDefaultControls[] = {
    {IDC_NAME, ControlKind::Edit, nullptr, 4, 4, 80, 12, WS_BORDER},
    {IDOK, ControlKind::PushButton, "OK", 60, 60, 40, 14, BS_DEFPUSHBUTTON | WS_HIDDEN},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 104, 60, 40, 14},
};
// The layout test takes its expected sizes from kDialogs[0], so kSettings must stay first.
const DialogTemplate kDialogs[] = {
    {kSettings, 150, 80, "Sans Serif", 8, kSettingsControls, "Settings"},
    {kHiddenDefault, 150, 80, "Sans Serif", 8, kHiddenDefaultControls},
};

// A dialog with a text and a number member, an Apply button of its own, and a log of what
// ran; it can be told to fail or to resize itself while it is set up.
class SettingsDialog : public CDialog {
public:
    explicit SettingsDialog(QWidget* parent = nullptr, unsigned id = kSettings)
        : CDialog(id, parent) {}

    bool OnInitDialog() override {
        // Logged before anything can throw, so even a failed set-up leaves its entry.
        log.push_back(std::string("init ") + (isVisible() ? "shown" : "hidden"));
        if (failInit) throw std::runtime_error("Set-up failed");
        // Passes the current position back, so just the size changes and the dialog should still
        // be centred. MovingDialog below changes the position as well.
        if (resizeTo) MoveWindow(x(), y(), resizeTo->width(), resizeTo->height());
        return CDialog::OnInitDialog();
    }
    void OnCommand(int id, unsigned code) override {
        // The other ids go to the base class, which gives OK and Cancel their meaning. Without
        // this call those buttons would not end the dialog.
        if (id != IDC_APPLY) return CDialog::OnCommand(id, code);
        log.push_back("apply");
        if (failApply) throw std::runtime_error("Apply failed");
    }

    std::string name = "clip";
    unsigned count = 3;
    QLineEdit* nameEdit = nullptr;
    Log log;
    bool failInit = false;
    bool failApply = false;
    std::optional<QSize> resizeTo;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_NAME, nameEdit);
        DDX_Text(dx, IDC_NAME, name);
        // Exchanging with an id that the template lacks throws std::logic_error, so the dialog
        // made from kHiddenDefault must not get as far as IDC_COUNT.
        if (TemplateId() != kSettings) return;
        DDX_Text(dx, IDC_COUNT, count);
        DDV_MinMaxUInt(dx, count, 1, 9);
    }
};

QLineEdit* Edit(const CDialog& dialog, int id) {
    return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id));
}

void Click(const CDialog& dialog, int id) {
    auto* button = qobject_cast<QPushButton*>(dialog.GetDlgItem(id));
    // A failed ASSERT returns from this function alone and the caller goes on. RunModal then ends
    // the dialog if it is still open.
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A key as the user presses it: to the focused control, from where it reaches the dialog.
void Press(CDialog& dialog, Qt::Key key) {
    // With no focused control the key goes to the dialog itself.
    QWidget* focused = dialog.focusWidget();
    QTest::keyClick(focused ? focused : &dialog, key);
}

void TypeInto(QLineEdit* edit, const char* text) {
    edit->setFocus();
    // Selecting the old text makes the typed keys replace it: "clip" becomes "movie" and not
    // "clipmovie".
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Runs dialog modally; whileShown acts on it once it is the application's modal window. A
// dialog still open afterwards is a failure and is ended, so that no test hangs.
int RunModal(CDialog& dialog, const std::function<void(CDialog&)>& whileShown) {
    // The timer has to be set before DoModal, which does not return until the dialog ends. Its
    // callback then runs inside the modal loop, with the dialog already shown.
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget() != &dialog) {
            ADD_FAILURE() << "the dialog is not the modal window";
        } else {
            whileShown(dialog);
        }
        // Reached even when an ASSERT has cut whileShown short, because that returns from
        // whileShown alone. The result -2 differs from IDOK, IDCANCEL and the -1 of a dialog that
        // could not open, so the test's check of the result fails too.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog.EndDialog(-2);
        }
    });
    return dialog.DoModal();
}

class DialogTest : public testing::Test {
protected:
    DialogTest() { AfxSetResources({{}, kDialogs, {}}); }
    ~DialogTest() override { AfxSetResources({}); }

    test::ScriptedMessageBoxes boxes;
};

TEST_F(DialogTest, TakesCaptionSizeAndControlsFromItsTemplateAndCentresOverItsOwner) {
    // Declared before the dialog and so destroyed after it. A Qt parent deletes the children it
    // still has, which must not happen to a dialog on the stack.
    QWidget owner;
    owner.setGeometry(100, 80, 500, 400);
    owner.show();
    SettingsDialog dialog(&owner);
    EXPECT_EQ(dialog.GetDlgItem(IDC_NAME), nullptr);  // no controls before DoModal

    const int result = RunModal(dialog, [&](CDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), "Settings");
        EXPECT_EQ(shown.size(), DialogSizeInPixels(kDialogs[0]));
        EXPECT_TRUE(shown.isModal());
        for (const DialogControl& c : kSettingsControls) {
            // The label has the shared id IDC_STATIC, which does not single out a control to look
            // up.
            if (c.id == IDC_STATIC) continue;
            ASSERT_NE(shown.GetDlgItem(c.id), nullptr) << c.id;
            EXPECT_EQ(shown.GetDlgItem(c.id)->geometry(),
                      DialogUnitsToPixels(kDialogs[0], c.x, c.y, c.width, c.height))
                << c.id;
        }
        // The centre of a QRect is rounded to whole pixels, so two centred windows may differ by a
        // pixel on each axis. manhattanLength adds the two distances, hence the limit of 2.
        const QPoint offset = shown.frameGeometry().center() - owner.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        Click(shown, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogTest, WithoutAParentTheMainWindowOwnsIt) {
    CWinApp app("Sample");
    CFrameWnd frame;
    app.SetMainWnd(&frame);
    frame.show();
    // Made without a parent, it gets the application's main window as its owner when it is run. It
    // is declared after the frame so that it is destroyed first.
    SettingsDialog dialog;
    EXPECT_EQ(RunModal(dialog, [](CDialog& shown) { Click(shown, IDCANCEL); }), IDCANCEL);
    EXPECT_EQ(dialog.parentWidget(), &frame);
}

TEST_F(DialogTest, WithoutItsTemplateItDoesNotOpen) {
    // 999 is not in kDialogs. DoModal then answers -1, which is neither IDOK nor IDCANCEL, and
    // makes no controls.
    CDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.GetDlgItem(IDOK), nullptr);
}

// A way of ending the dialog and the result DoModal gives for it.
struct EndCase {
    // Also becomes the name of the test, so it may hold just letters, digits and underscores.
    const char* name;
    unsigned dialog;
    // A plain function pointer: the lambdas given for it cannot capture anything and get the
    // dialog as their argument.
    void (*act)(CDialog&);
    int result;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter.
// Otherwise it would print the bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class DialogEnds : public DialogTest, public testing::WithParamInterface<EndCase> {};

// No message box may appear in any of these cases. For OK that means the unchanged members pass
// their own validation: the count of 3 lies between 1 and 9.
TEST_P(DialogEnds, WithTheResultOfTheCommand) {
    SettingsDialog dialog(nullptr, GetParam().dialog);
    EXPECT_EQ(RunModal(dialog, GetParam().act), GetParam().result);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(boxes.shown.empty());
}

// Three ways cancel and three accept. The last one shows that the default button answers Enter
// even when it is hidden, and it uses the keypad's Enter where the case before uses Return.
INSTANTIATE_TEST_SUITE_P(
    Ways, DialogEnds,
    testing::Values(
        EndCase{"CancelButton", kSettings, [](CDialog& d) { Click(d, IDCANCEL); }, IDCANCEL},
        EndCase{"Escape", kSettings, [](CDialog& d) { Press(d, Qt::Key_Escape); }, IDCANCEL},
        EndCase{"WindowCloseButton", kSettings, [](CDialog& d) { d.close(); }, IDCANCEL},
        EndCase{"OKButton", kSettings, [](CDialog& d) { Click(d, IDOK); }, IDOK},
        EndCase{"EnterInAnEdit", kSettings,
                [](CDialog& d) {
                    Edit(d, IDC_NAME)->setFocus();
                    QTest::keyClick(Edit(d, IDC_NAME), Qt::Key_Return);
                },
                IDOK},
        EndCase{"EnterWithTheDefaultButtonHidden", kHiddenDefault,
                [](CDialog& d) { QTest::keyClick(Edit(d, IDC_NAME), Qt::Key_Enter); }, IDOK}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, SetsUpBeforeShowingAndBindsAndExchangesItsMembers) {
    SettingsDialog dialog;
    // The callback gets a plain CDialog, so the log and the bound pointer are reached through the
    // captured dialog.
    const int result = RunModal(dialog, [&](CDialog& shown) {
        // A single entry, made while the dialog was hidden: the set-up ran once and before
        // showing.
        EXPECT_EQ(dialog.log, (Log{"init hidden"}));
        EXPECT_EQ(dialog.nameEdit, shown.GetDlgItem(IDC_NAME));
        EXPECT_EQ(Edit(shown, IDC_NAME)->text(), "clip");
        EXPECT_EQ(Edit(shown, IDC_COUNT)->text(), "3");
        TypeInto(Edit(shown, IDC_NAME), "movie");
        TypeInto(Edit(shown, IDC_COUNT), "7");
        // OK reads the controls back into the members before the dialog ends. The checks after
        // RunModal depend on that.
        Click(shown, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.name, "movie");
    EXPECT_EQ(dialog.count, 7u);
}

TEST_F(DialogTest, OKWithAnInvalidValueKeepsTheDialogOpenOnThatControl) {
    SettingsDialog dialog;
    const int result = RunModal(dialog, [&](CDialog& shown) {
        // 12 is above the limit of 9, so the exchange behind OK fails and OK must not end the
        // dialog. The scripted message box answers by itself, so Click returns and the checks can
        // follow.
        TypeInto(Edit(shown, IDC_COUNT), "12");
        Click(shown, IDOK);
        EXPECT_TRUE(shown.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Please enter an integer between 1 and 9.");
        EXPECT_EQ(shown.focusWidget(), Edit(shown, IDC_COUNT));
        // Cancelling does not check the values, so the dialog can be left while the count is still
        // 12.
        Press(shown, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, EnterOnAFocusedButtonClicksThatButtonAndNotTheDefault) {
    SettingsDialog dialog;
    const int result = RunModal(dialog, [&](CDialog& shown) {
        shown.GetDlgItem(IDC_APPLY)->setFocus();
        // Had the key reached OK, the dialog would have closed. The log checked at the end shows
        // that Apply ran, and ran once.
        Press(shown, Qt::Key_Return);
        EXPECT_TRUE(shown.isVisible());
        Click(shown, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.log, (Log{"init hidden", "apply"}));
}

TEST_F(DialogTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled) {
    SettingsDialog dialog;
    const int result = RunModal(dialog, [&](CDialog& shown) {
        // Unlike a hidden default button, a disabled one must not be set off by Enter.
        shown.GetDlgItem(IDOK)->setEnabled(false);
        Edit(shown, IDC_NAME)->setFocus();
        QTest::keyClick(Edit(shown, IDC_NAME), Qt::Key_Return);
        EXPECT_TRUE(shown.isVisible());
        Press(shown, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, AnErrorInAHandlerIsShownAndTheDialogGoesOn) {
    SettingsDialog dialog;
    // The exception leaves OnInitDialog before the base class is called, yet the dialog still has
    // to open and its buttons have to work.
    dialog.failInit = true;
    dialog.failApply = true;
    const int result = RunModal(dialog, [&](CDialog& shown) {
        // The first box came up during the set-up, before this callback ran, so the error from
        // Apply is the second.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Set-up failed");
        Click(shown, IDC_APPLY);
        EXPECT_TRUE(shown.isVisible());
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(boxes.shown[1].text, "Apply failed");
        Click(shown, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, ResizedDuringSetUpItIsCentredAtItsNewSize) {
    QWidget owner;
    owner.setGeometry(100, 80, 600, 500);
    owner.show();
    SettingsDialog dialog(&owner);
    dialog.resizeTo = QSize(400, 300);
    const int result = RunModal(dialog, [&](CDialog& shown) {
        // The size asked of MoveWindow is the outer one, frame included, so it is compared with
        // frameGeometry and not with size().
        EXPECT_EQ(shown.frameGeometry().size(), QSize(400, 300));
        EXPECT_EQ(shown.OuterSize(), QSize(400, 300));
        const QPoint offset = shown.frameGeometry().center() - owner.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        // A control moved by hand stays there: the layout from the template is not applied again.
        shown.GetDlgItem(IDCANCEL)->move(10, 250);
        EXPECT_EQ(shown.GetDlgItem(IDCANCEL)->geometry().topLeft(), QPoint(10, 250));
        Click(shown, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, MovedDuringSetUpItStaysWhereItWent) {
    class MovingDialog : public SettingsDialog {
    public:
        bool OnInitDialog() override {
            // Moves the dialog before the base set-up runs. A position chosen here has to win over
            // the centring that the other tests see.
            MoveWindow(30, 40, 350, 250);
            return SettingsDialog::OnInitDialog();
        }
    } dialog;
    const int result = RunModal(dialog, [&](CDialog& shown) {
        EXPECT_EQ(shown.frameGeometry(), QRect(30, 40, 350, 250));
        Click(shown, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
