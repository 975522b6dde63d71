// The controls a dialog template makes on a widget, and what they report to their host.
#include "framework/ControlForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ListBox.h"
#include "framework/MessageBox.h"
#include "framework/SliderCtrl.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

using Log = std::vector<std::string>;

// Builds a ControlForm on a shown window from one template and checks the controls it makes and
// the calls it sends to its host. The tests act on the controls with simulated mouse, key, focus
// and tooltip events; RecordingHost turns the resulting calls into text, which is compared with
// the expected log. Each test gets a fixture of its own, so its log starts empty. The ids count up
// from 101 in the order written here.
enum : int {
    IDC_GO = 101,
    IDC_A1,  // the first radio group: A1 to A3
    IDC_A2,
    IDC_A3,
    IDC_B1,  // the second: B1 and B2
    IDC_B2,
    IDC_NAME,
    IDC_SHOWN,
    IDC_OFF,
    IDC_PICTURE,
    IDC_LIST,
    IDC_SPEED,
};

// The order of the rows matters: the tests expect the host to be asked, and the Tab key to move,
// in this order. WS_GROUP starts a new group, so A1 and B1 each open one and IDC_NAME ends the
// second.
const DialogControl kControls[] = {
    {IDC_GO, ControlKind::PushButton, "Go", 4, 4, 40, 14},
    {IDC_A1, ControlKind::RadioButton, "A1", 4, 22, 40, 10, WS_GROUP},
    {IDC_A2, ControlKind::RadioButton, "A2", 4, 34, 40, 10},
    {IDC_A3, ControlKind::RadioButton, "A3", 4, 46, 40, 10},
    {IDC_STATIC, ControlKind::GroupBox, "B", 50, 18, 60, 44},
    {IDC_B1, ControlKind::RadioButton, "B1", 54, 28, 40, 10, WS_GROUP},
    {IDC_B2, ControlKind::RadioButton, "B2", 54, 40, 40, 10},
    {IDC_STATIC, ControlKind::Label, "Name:", 4, 66, 30, 8},
    {IDC_NAME, ControlKind::Edit, nullptr, 36, 64, 60, 12, WS_BORDER | WS_GROUP},
    {IDC_SHOWN, ControlKind::Edit, nullptr, 36, 78, 60, 12, ES_READONLY},
    {IDC_OFF, ControlKind::Edit, nullptr, 36, 92, 60, 12, WS_DISABLED | WS_BORDER},
    {IDC_PICTURE, ControlKind::Custom, nullptr, 120, 4, 60, 60, WS_HIDDEN},
    {IDC_LIST, ControlKind::ListBox, nullptr, 120, 66, 60, 50, WS_VSCROLL | LBS_NOTIFY},
    {IDC_SPEED, ControlKind::Trackbar, nullptr, 4, 108, 100, 14, TBS_AUTOTICKS | TBS_TOP},
};
const DialogTemplate kDialog{300, 190, 130, "Sans Serif", 8, kControls};

// A window that records what its controls report, and can be told to fail.
class RecordingHost : public ControlHost {
public:
    // Notes each offer, and makes a widget for the Custom kind alone; null for the other kinds
    // leaves the form to make the control itself.
    QWidget* CreateControl(const DialogControl& control, QWidget* parent) override {
        asked.push_back(control.id);
        return control.kind == ControlKind::Custom ? new QWidget(parent) : nullptr;
    }
    void OnCommand(int id, unsigned code) override {
        // Runs before the entry is written, so a handler that throws leaves nothing in the log.
        if (fail) fail();
        log.push_back("command " + std::to_string(id) + " " + std::to_string(code));
    }
    void OnHScroll(unsigned code, unsigned pos, CSliderCtrl* slider) override {
        if (fail) fail();
        log.push_back("hscroll " + std::to_string(code) + " " + std::to_string(pos) +
                      (slider ? "" : " without slider"));
    }
    bool OnNeedToolTipText(ToolTipRequest& request) override {
        // Noted before the answer is known, so a request counts even when there is no text to
        // show.
        tools.push_back(request.tool);
        request.text = toolTipText;
        return !toolTipText.empty();
    }

    std::vector<int> asked;
    Log log;
    std::vector<QWidget*> tools;
    std::string toolTipText;
    std::function<void()> fail;  // called first by each handler when set
};

// Must form the same text as RecordingHost::OnCommand, since the tests compare the two as strings.
std::string Command(int id, unsigned code) {
    return "command " + std::to_string(id) + " " + std::to_string(code);
}

class ControlFormTest : public testing::Test {
protected:
    // The initializer uses window and host, which are declared before form and so already exist.
    // The window is shown because a child of a hidden window never counts as visible.
    ControlFormTest() : form(new ControlForm(host, &window, kDialog)) {
        window.resize(DialogSizeInPixels(kDialog));
        window.show();
    }

    template <class Widget>
    Widget* Item(int id) const {
        // Null for an unknown id and also for a control of another class, so a non-null result
        // confirms the class too.
        return dynamic_cast<Widget*>(form->GetDlgItem(id));
    }
    QLineEdit* Edit(int id) const { return Item<QLineEdit>(id); }
    QAbstractButton* Button(int id) const { return Item<QAbstractButton>(id); }
    CListBox* List() const { return Item<CListBox>(IDC_LIST); }
    CSliderCtrl* Slider() const { return Item<CSliderCtrl>(IDC_SPEED); }
    void Click(int id) const { QTest::mouseClick(Button(id), Qt::LeftButton); }
    void ClickEntry(int index) const {
        // The rectangle is in the coordinates of the list's viewport, so the click has to go there
        // and not to the list itself.
        const QRect rect = List()->visualItemRect(List()->item(index));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // The control's template row (labels and group boxes by their kind).
    static const DialogControl& Row(ControlKind kind) {
        // The first row of a kind wins, so this suits kinds that occur once in the table, as Label
        // and GroupBox do.
        for (const DialogControl& c : kControls)
            if (c.kind == kind) return c;
        throw std::logic_error("no such row");
    }
    // The label and the group box share IDC_STATIC, so their id cannot tell them apart. This walks
    // the window's children instead and takes a QLabel for Label and a widget that is not one for
    // any other kind.
    QWidget* Static(ControlKind kind) const {
        for (QObject* child : window.children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && form->GetDlgCtrlID(widget) == IDC_STATIC &&
                (kind == ControlKind::Label) == (qobject_cast<QLabel*>(widget) != nullptr))
                return widget;
        }
        return nullptr;
    }

    QWidget window;
    RecordingHost host;
    ControlForm* form;  // owned by window
};

TEST_F(ControlFormTest, ControlsTakeTheirPlaceKindAndStyleFromTheTemplate) {
    std::vector<int> ids;
    for (const DialogControl& c : kControls) ids.push_back(c.id);
    EXPECT_EQ(host.asked, ids);  // the host is offered every control, in template order

    for (const DialogControl& c : kControls) {
        // Two rows have this id, so a lookup by id would be ambiguous; the loop below finds them
        // by kind.
        if (c.id == IDC_STATIC) continue;
        QWidget* control = form->GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->parentWidget(), &window);
        EXPECT_EQ(control->geometry(), DialogUnitsToPixels(kDialog, c.x, c.y, c.width, c.height))
            << c.id;
        EXPECT_EQ(form->GetDlgCtrlID(control), c.id);
        EXPECT_EQ(form->IsEdit(c.id), c.kind == ControlKind::Edit) << c.id;
    }
    for (ControlKind kind : {ControlKind::GroupBox, ControlKind::Label}) {
        const DialogControl& c = Row(kind);
        QWidget* control = Static(kind);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), DialogUnitsToPixels(kDialog, c.x, c.y, c.width, c.height));
    }
    // An id that is not in the template gives null, and a widget that is no control of the form
    // gives 0, which the tab order test uses to skip such widgets.
    EXPECT_EQ(form->GetDlgItem(999), nullptr);
    EXPECT_EQ(form->GetDlgCtrlID(&window), 0);

    EXPECT_NE(Item<QPushButton>(IDC_GO), nullptr);
    EXPECT_NE(Item<QRadioButton>(IDC_B2), nullptr);
    EXPECT_EQ(Button(IDC_GO)->text(), "Go");
    EXPECT_TRUE(Edit(IDC_NAME)->hasFrame());
    EXPECT_FALSE(Edit(IDC_NAME)->isReadOnly());
    // The row of IDC_SHOWN has no WS_BORDER, unlike that of IDC_NAME.
    EXPECT_FALSE(Edit(IDC_SHOWN)->hasFrame());
    EXPECT_TRUE(Edit(IDC_SHOWN)->isReadOnly());
    EXPECT_FALSE(Edit(IDC_OFF)->isEnabled());
    EXPECT_TRUE(Edit(IDC_NAME)->isEnabled());
    EXPECT_TRUE(form->GetDlgItem(IDC_PICTURE)->isHidden());
    EXPECT_TRUE(Edit(IDC_NAME)->isVisible());
    EXPECT_EQ(Slider()->tickPosition(), QSlider::TicksAbove);
    // The row asks for WS_VSCROLL alone, so only the vertical bar may appear.
    EXPECT_EQ(List()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(List()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // The group box frames radio buttons without taking their clicks or the focus.
    QWidget* box = Static(ControlKind::GroupBox);
    EXPECT_NE(qobject_cast<QGroupBox*>(box), nullptr);
    EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
}

TEST_F(ControlFormTest, TabOrderFollowsTheTemplate) {
    std::vector<int> order;
    // The focus chain is a ring, so the walk is complete when it comes back to the window.
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        const int id = form->GetDlgCtrlID(w);
        // The test looks at the focus policy and not at whether the control is enabled, so the
        // disabled IDC_OFF is listed, while IDC_PICTURE, a plain QWidget that takes no focus, is
        // not.
        if (id != 0 && (w->focusPolicy() & Qt::TabFocus)) order.push_back(id);
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_GO, IDC_A1, IDC_A2, IDC_A3, IDC_B1, IDC_B2, IDC_NAME,
                                       IDC_SHOWN, IDC_OFF, IDC_LIST, IDC_SPEED}));
}

TEST_F(ControlFormTest, RadioGroupsAreExclusiveWithinAndIndependentOfEachOther) {
    // The first group has to stop at B1's WS_GROUP, although the group box row stands between A3
    // and B1.
    const std::vector<QAbstractButton*> a = form->RadioGroup(IDC_A1);
    const std::vector<QAbstractButton*> b = form->RadioGroup(IDC_B1);
    EXPECT_EQ(a, (std::vector<QAbstractButton*>{Button(IDC_A1), Button(IDC_A2), Button(IDC_A3)}));
    EXPECT_EQ(b, (std::vector<QAbstractButton*>{Button(IDC_B1), Button(IDC_B2)}));

    Click(IDC_A2);
    Click(IDC_B1);
    EXPECT_TRUE(Button(IDC_A2)->isChecked());
    EXPECT_TRUE(Button(IDC_B1)->isChecked());
    Click(IDC_A3);
    EXPECT_FALSE(Button(IDC_A2)->isChecked());
    EXPECT_TRUE(Button(IDC_A3)->isChecked());
    EXPECT_TRUE(Button(IDC_B1)->isChecked());
    Click(IDC_B2);
    EXPECT_FALSE(Button(IDC_B1)->isChecked());
    EXPECT_TRUE(Button(IDC_A3)->isChecked());
    // Four clicks give four entries: a button that loses its check because another was clicked
    // reports nothing.
    EXPECT_EQ(host.log, (Log{Command(IDC_A2, BN_CLICKED), Command(IDC_B1, BN_CLICKED),
                             Command(IDC_A3, BN_CLICKED), Command(IDC_B2, BN_CLICKED)}));
}

TEST_F(ControlFormTest, WhatTheUserDoesReachesTheHostAndWhatTheProgramDoesDoesNot) {
    List()->AddString("one");
    List()->AddString("two");
    List()->InsertString(0, "zero");
    List()->SetCurSel(1);
    // Removes the selected "one" and leaves "zero" and "two", so that ClickEntry(1) below lands on
    // "two".
    List()->DeleteString(1);
    Slider()->SetPos(40);
    Slider()->SetRange(0, 20);  // moves the slider back to 20
    Slider()->SetPos(5);
    EXPECT_TRUE(host.log.empty());

    Click(IDC_GO);
    QTest::keyClicks(Edit(IDC_NAME), "ab");
    ClickEntry(1);
    QTest::keyClick(Slider(), Qt::Key_Right);
    // Each typed character reports a change of its own, hence two EN_CHANGE entries for "ab". The
    // slider stood at 5, so one press of the Right key reports position 6.
    EXPECT_EQ(host.log,
              (Log{Command(IDC_GO, BN_CLICKED), Command(IDC_NAME, EN_CHANGE),
                   Command(IDC_NAME, EN_CHANGE), Command(IDC_LIST, LBN_SELCHANGE), "hscroll 8 6"}));
}

TEST_F(ControlFormTest, NothingReachesTheHostWhileLockedOut) {
    List()->AddString("one");
    List()->AddString("two");
    form->SetLockedOut(true);
    EXPECT_TRUE(form->LockedOut());
    Click(IDC_GO);
    QTest::keyClicks(Edit(IDC_NAME), "ab");
    ClickEntry(1);
    QTest::keyClick(Slider(), Qt::Key_Right);
    // A notification sent directly through the form is held back as well, not just those that
    // start at a control.
    form->Notify(IDC_GO, BN_CLICKED);
    EXPECT_TRUE(host.log.empty());

    form->SetLockedOut(false);
    Click(IDC_GO);
    // The single entry is the new click: what happened during the lockout was dropped, not kept
    // for later.
    EXPECT_EQ(host.log, (Log{Command(IDC_GO, BN_CLICKED)}));
}

TEST_F(ControlFormTest, AnEditIsToldItLostTheFocusOnceTheFocusHasSettled) {
    // Without an active window no widget gets the focus, and the checks below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Edit(IDC_NAME)->setFocus();
    ASSERT_TRUE(Edit(IDC_NAME)->hasFocus());
    List()->setFocus();
    ASSERT_TRUE(List()->hasFocus());
    EXPECT_TRUE(host.log.empty());  // not while the focus is still moving
    // The notice is delivered from the event loop, so it can arrive only here.
    QApplication::processEvents();
    EXPECT_EQ(host.log, (Log{Command(IDC_NAME, EN_KILLFOCUS)}));

    host.log.clear();
    Edit(IDC_SHOWN)->setFocus();
    // The lock covers just the moment the focus leaves and is lifted before events run. The form
    // must therefore decide at the loss itself, not when the notice would be delivered.
    form->SetLockedOut(true);
    Button(IDC_GO)->setFocus();
    form->SetLockedOut(false);
    QApplication::processEvents();
    EXPECT_TRUE(host.log.empty());  // a loss caused by the program itself
}

TEST_F(ControlFormTest, AnErrorInAHandlerIsShownAndTheProgramGoesOn) {
    // One case each for a standard exception, whose own text is shown, for running out of memory,
    // and for a thrown value that is no exception class; the last two get fixed texts.
    const struct {
        std::function<void()> fail;
        const char* text;
    } cases[] = {
        {[] { throw std::runtime_error("boom"); }, "boom"},
        {[] { throw std::bad_alloc(); }, "Out of memory."},
        {[] { throw 42; }, "An unknown error occurred."},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the count of two below starts from none.
        test::ScriptedMessageBoxes boxes;
        host.log.clear();
        host.fail = c.fail;
        // The click fails in OnCommand and the key press in OnHScroll, so both routes to the host
        // are tried and each must show one box.
        Click(IDC_GO);
        QTest::keyClick(Slider(), Qt::Key_Right);
        host.fail = nullptr;
        // With the failure switched off, the same button must reach the host again.
        Click(IDC_GO);
        ASSERT_EQ(boxes.shown.size(), 2u) << c.text;
        for (const MessageBoxRequest& box : boxes.shown) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.type, unsigned(MB_OK | MB_ICONEXCLAMATION));
        }
        // The two failed calls threw before they could log, so only the last click is left.
        EXPECT_EQ(host.log, (Log{Command(IDC_GO, BN_CLICKED)})) << c.text;
    }
}

// Sends the event a control gets when the mouse rests on it.
void HoverOver(QWidget* control) {
    const QPoint at = control->rect().center();
    QHelpEvent event(QEvent::ToolTip, at, control->mapToGlobal(at));
    // The event is handled before sendEvent returns, so a test may check the result on its next
    // line.
    QApplication::sendEvent(control, &event);
}

TEST_F(ControlFormTest, TooltipsAskTheHostForTheControlUnderTheMouseOnceEnabled) {
    host.toolTipText = "Starts it";
    HoverOver(Button(IDC_GO));
    // The host has a text ready, but tooltips are off until enabled, so it is not even asked.
    EXPECT_TRUE(host.tools.empty());

    form->EnableToolTips(true);
    HoverOver(Button(IDC_GO));
    HoverOver(Slider());
    HoverOver(form->GetDlgItem(IDC_PICTURE));  // the program's own control asks nothing
    EXPECT_EQ(host.tools, (std::vector<QWidget*>{Button(IDC_GO), Slider()}));
    EXPECT_EQ(QToolTip::text(), "Starts it");

    form->EnableToolTips(false);
    HoverOver(Button(IDC_GO));
    // Still the two requests from before: switching tooltips off stops the questions again.
    EXPECT_EQ(host.tools.size(), 2u);
    // The tip belongs to the whole application, so it is taken down here and not left to outlive
    // the test.
    QToolTip::hideText();
}

}  // namespace
