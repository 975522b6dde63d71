// Data exchange and validation between a form view's controls and its members.
#include "framework/DataExchange.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/FormView.h"
#include "framework/FrameWnd.h"
#include "framework/ListBox.h"
#include "framework/MessageBox.h"
#include "framework/SliderCtrl.h"
#include "framework/resources.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

using Log = std::vector<std::string>;

// The ids run on from 201, so IDC_R0, IDC_R1 and IDC_R2 are 204, 205 and 206. DDX_Radio is given
// just the first of them and the member counts from there: rule 2 stands for IDC_R2. Keep the
// three adjacent and in this order.
enum : int { IDC_WIDTH = 201, IDC_DELAY, IDC_LOOP, IDC_R0, IDC_R1, IDC_R2, IDC_TITLE, IDC_LIST };
constexpr unsigned kSettingsForm = 400;

// WS_GROUP on IDC_R0 opens the radio group and WS_GROUP on IDC_TITLE opens the next one, which
// closes it after IDC_R2. The exchange of rule depends on the group being exactly these three
// buttons.
const DialogControl kControls[] = {
    {IDC_WIDTH, ControlKind::Edit, nullptr, 4, 4, 40, 12, WS_BORDER},
    {IDC_DELAY, ControlKind::Edit, nullptr, 4, 18, 40, 12, WS_BORDER},
    {IDC_LOOP, ControlKind::CheckBox, "Loop", 4, 32, 40, 10},
    {IDC_R0, ControlKind::RadioButton, "Keep", 4, 44, 40, 10, WS_GROUP},
    {IDC_R1, ControlKind::RadioButton, "Fit", 4, 56, 40, 10},
    {IDC_R2, ControlKind::RadioButton, "Custom", 4, 68, 40, 10},
    {IDC_TITLE, ControlKind::Edit, nullptr, 4, 80, 60, 12, WS_BORDER | WS_GROUP},
    {IDC_LIST, ControlKind::ListBox, nullptr, 70, 4, 60, 60},
};
const DialogTemplate kDialogs[] = {{kSettingsForm, 140, 100, "Sans Serif", 8, kControls}};

// A form with one member of each kind the exchange moves, and the commands it is told of.
class SettingsView : public CFormView {
public:
    SettingsView() : CFormView(kSettingsForm) {}

    // Logs a notification as "id code", such as "207 " followed by the value of EN_CHANGE, and
    // handles nothing, so a test can compare the whole log.
    void OnCommand(int id, unsigned code) override {
        commands.push_back(std::to_string(id) + " " + std::to_string(code));
    }

    unsigned width = 320;
    double delay = 0.5;
    bool loop = true;
    int rule = 2;
    std::string title = "clip";
    CListBox* list = nullptr;
    Log commands;

protected:
    // Runs in both directions, from top to bottom, and ends at the first value that fails. Each
    // DDV call therefore comes straight after the DDX call for the same member: a bad width is
    // caught before delay is touched. The tests rely on loop, rule and title coming after both
    // checks.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_LIST, list);
        DDX_Text(dx, IDC_WIDTH, width);
        DDV_MinMaxUInt(dx, width, 16, 1280);
        DDX_Text(dx, IDC_DELAY, delay);
        DDV_MinMaxDouble(dx, delay, 0.1, 10);
        DDX_Check(dx, IDC_LOOP, loop);
        DDX_Radio(dx, IDC_R0, rule);
        DDX_Text(dx, IDC_TITLE, title);
    }
};

class DataExchangeTest : public testing::Test {
protected:
    DataExchangeTest() {
        // The template must be installed before Create, which makes the form from it.
        // OnInitialUpdate is left to the tests, so the controls start without the members' values
        // and no radio button is checked.
        AfxSetResources({{}, kDialogs, {}});
        EXPECT_TRUE(view.Create(&frame));
        view.show();
    }
    ~DataExchangeTest() override { AfxSetResources({}); }

    // Null if the control is missing or is not a line edit. The tests use the result unchecked, so
    // pass the id of an edit in kControls.
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(view.GetDlgItem(id)); }
    QAbstractButton* Button(int id) const {
        return qobject_cast<QAbstractButton*>(view.GetDlgItem(id));
    }
    std::vector<bool> Radios() const {
        return {Button(IDC_R0)->isChecked(), Button(IDC_R1)->isChecked(),
                Button(IDC_R2)->isChecked()};
    }
    // Fills the edits as the user would, forgetting the notifications that brings.
    void Type(const char* width, const char* delay, const char* title = "typed") {
        // The check box and the radio buttons are left as they are. The log has to be cleared
        // last, since setting the texts may add to it.
        Edit(IDC_WIDTH)->setText(width);
        Edit(IDC_DELAY)->setText(delay);
        Edit(IDC_TITLE)->setText(title);
        view.commands.clear();
    }

    // Members are destroyed in reverse order, so the view goes while the frame it was created with
    // still exists.
    CFrameWnd frame;
    SettingsView view;
    test::ScriptedMessageBoxes boxes;
};

TEST_F(DataExchangeTest, WritingPutsEveryMemberInItsControlWithoutNotifyingTheView) {
    view.OnInitialUpdate();
    EXPECT_EQ(view.list, view.GetDlgItem(IDC_LIST));
    EXPECT_EQ(Edit(IDC_WIDTH)->text(), "320");
    EXPECT_EQ(Edit(IDC_DELAY)->text(), "0.5");
    EXPECT_TRUE(Button(IDC_LOOP)->isChecked());
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Edit(IDC_TITLE)->text(), "clip");

    // 16 and 10 are themselves limits of the two ranges, so this also shows that the limits are
    // allowed. A whole number is written without a decimal point.
    view.width = 16;
    view.delay = 10;
    view.loop = false;
    view.rule = 0;
    EXPECT_TRUE(view.UpdateData(false));
    EXPECT_EQ(Edit(IDC_WIDTH)->text(), "16");
    EXPECT_EQ(Edit(IDC_DELAY)->text(), "10");
    EXPECT_FALSE(Button(IDC_LOOP)->isChecked());
    EXPECT_EQ(Radios(), (std::vector<bool>{true, false, false}));
    // A rule of -1 stands for no choice and must uncheck the whole group, although exclusive
    // buttons normally keep one checked. Going back to 0 afterwards shows that the group can still
    // be set, and leaves IDC_R0 checked for the click below.
    view.rule = -1;
    EXPECT_TRUE(view.UpdateData(false));
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, false}));
    view.rule = 0;
    EXPECT_TRUE(view.UpdateData(false));
    // Lets anything still queued arrive, so that a late notification would be in the log before it
    // is checked.
    QApplication::processEvents();
    EXPECT_TRUE(view.commands.empty());
    EXPECT_TRUE(boxes.shown.empty());

    // The controls report again once the exchange is over, and the radio buttons are still
    // one group.
    EXPECT_FALSE(view.Controls()->LockedOut());
    QTest::mouseClick(Button(IDC_R2), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, true}));
    QTest::keyClicks(Edit(IDC_TITLE), "s");
    // The click also unchecks IDC_R0, but just the clicked button reports. One typed letter gives
    // one EN_CHANGE.
    EXPECT_EQ(view.commands, (Log{std::to_string(IDC_R2) + " " + std::to_string(BN_CLICKED),
                                  std::to_string(IDC_TITLE) + " " + std::to_string(EN_CHANGE)}));
    // and a form locked out before stays locked out.
    view.Controls()->SetLockedOut(true);
    EXPECT_TRUE(view.UpdateData(false));
    EXPECT_TRUE(view.Controls()->LockedOut());
}

TEST_F(DataExchangeTest, SavingReadsEveryControlIntoItsMember) {
    // The blanks around 640 are ignored when the number is read.
    Type(" 640 ", "2.5", "new title");
    Button(IDC_LOOP)->setChecked(false);
    EXPECT_TRUE(view.UpdateData());
    EXPECT_EQ(view.width, 640u);
    EXPECT_EQ(view.delay, 2.5);
    EXPECT_FALSE(view.loop);
    EXPECT_EQ(view.rule, -1);  // no radio button checked yet
    EXPECT_EQ(view.title, "new title");

    Button(IDC_R1)->setChecked(true);
    Type("16", "0.1");
    EXPECT_TRUE(view.UpdateData(true));
    EXPECT_EQ(view.width, 16u);
    // An exact comparison works because the text "0.1" has to be read as the same double that the
    // literal gives.
    EXPECT_EQ(view.delay, 0.1);
    EXPECT_EQ(view.rule, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DataExchangeTest, TheFirstValueThatFailsIsShownFocusedAndEndsTheExchange) {
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below need this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const std::string uintRange = "Please enter an integer between 16 and 1280.";
    const std::string doubleRange = "Please enter a number between 0.1 and 10.";
    // No case types these values into the matching edit, so finding one in a member afterwards
    // means that nothing was stored there.
    constexpr unsigned kUntouchedWidth = 1;
    constexpr double kUntouchedDelay = -1;
    // A text that can be read is stored before its range is checked, so the member keeps the
    // rejected value: "1281" leaves width at 1281. A text that cannot be read leaves the member
    // alone. "-1" counts as readable: it wraps to 4294967295, which is 2^32 - 1, and so fails with
    // the range message. A comma is not taken as a decimal point.
    const struct {
        const char* width;
        const char* delay;
        std::string message;
        int failing;
        unsigned width_after;
        double delay_after;  // NaN: a NaN is stored
    } cases[] = {
        {"8", "0.5", uintRange, IDC_WIDTH, 8, kUntouchedDelay},
        {"1281", "0.5", uintRange, IDC_WIDTH, 1281, kUntouchedDelay},
        {"-1", "0.5", uintRange, IDC_WIDTH, 4294967295u, kUntouchedDelay},
        {"abc", "0.5", "Please enter a positive integer.", IDC_WIDTH, kUntouchedWidth,
         kUntouchedDelay},
        {"", "0.5", "Please enter a positive integer.", IDC_WIDTH, kUntouchedWidth,
         kUntouchedDelay},
        {"320", "20", doubleRange, IDC_DELAY, 320, 20},
        {"320", "0.05", doubleRange, IDC_DELAY, 320, 0.05},
        {"320", "nan", doubleRange, IDC_DELAY, 320, NAN},
        {"320", "x", "Please enter a number.", IDC_DELAY, 320, kUntouchedDelay},
        {"320", "0,5", "Please enter a number.", IDC_DELAY, 320, kUntouchedDelay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " / " + c.delay);
        view.width = kUntouchedWidth;
        view.delay = kUntouchedDelay;
        view.loop = true;
        // 7 is no button's index, and loop is true while its box is unchecked, so an exchange that
        // ran past the failing value would visibly change them.
        view.rule = 7;
        view.title = "untouched";
        Button(IDC_LOOP)->setChecked(false);
        // Starting the focus on a control that never fails here proves that the exchange moved it.
        // The events are processed before Type, which then clears whatever they logged.
        Edit(IDC_TITLE)->setFocus();
        QApplication::processEvents();
        Type(c.width, c.delay);
        boxes.shown.clear();

        EXPECT_FALSE(view.UpdateData(true));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(view.width, c.width_after);
        // NaN is unequal to itself, so EXPECT_EQ could not match it.
        if (std::isnan(c.delay_after))
            EXPECT_TRUE(std::isnan(view.delay));
        else
            EXPECT_EQ(view.delay, c.delay_after);
        EXPECT_TRUE(view.loop);  // the members after the failing one keep their values
        EXPECT_EQ(view.rule, 7);
        EXPECT_EQ(view.title, "untouched");
        QLineEdit* failing = Edit(c.failing);
        EXPECT_EQ(QApplication::focusWidget(), failing);
        EXPECT_EQ(failing->selectedText(), failing->text());
        EXPECT_FALSE(view.Controls()->LockedOut());
        QApplication::processEvents();
        EXPECT_TRUE(view.commands.empty());  // the focus moved by the exchange is not news
    }
}

TEST_F(DataExchangeTest, ControlsOfTheWrongClassOrIdAreTheProgramsMistake) {
    // The exchange is built by hand, without UpdateData, so the exceptions reach the test
    // directly. Each call names a control of another class than the function needs, except 999,
    // which is in no template.
    CDataExchange dx(*view.Controls(), false);
    CSliderCtrl* slider = nullptr;
    EXPECT_THROW(DDX_Control(&dx, IDC_LIST, slider), std::logic_error);
    unsigned number = 0;
    EXPECT_THROW(DDX_Text(&dx, IDC_LOOP, number), std::logic_error);
    EXPECT_THROW(DDX_Text(&dx, 999, number), std::logic_error);
    bool on = false;
    EXPECT_THROW(DDX_Check(&dx, IDC_WIDTH, on), std::logic_error);

    // Create was never called, so there are no controls to exchange with, and UpdateData reports
    // that by its result instead of throwing.
    SettingsView unmade;
    EXPECT_FALSE(unmade.UpdateData(false));  // no form yet
}

}  // namespace
