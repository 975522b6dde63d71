// The editor form and its settings, driven through the real controls.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTest>
#include <QToolTip>

#include "framework/FrameWnd.h"
#include "framework/SingleDocTemplate.h"
#include "framework/SliderCtrl.h"
#include "framework/resources.h"
#include "gifloom/document/GifloomDoc.h"
#include "gifloom/resources/gifloom_resources.h"
#include "tests/gifloom/editor/EditorFixture.h"
#include "tests/support/TempFolder.h"

namespace {

using test::EditorTest;

// Runs the editor form through its real controls and checks both ends of each path: what a control
// shows and what the view has stored. A click, key or edit reaches the view as a notification,
// which updates a setting and may set RebuildNeeded; edits are checked when they lose the focus,
// and UpdateData(true) reads the settings back from the controls as a whole. Tests clear
// RebuildNeeded just before the action they measure. The last test builds its own frame, because
// it needs a view that throws.
class EditorForm : public EditorTest {};

// Every button that the manual page names ("its Add button") is a button of the form.
TEST_F(EditorForm, TheManualNamesOnlyButtonsTheFormHas) {
    Start();
    QStringList captions;
    // Captions are cut down to bare words in lower case, so "&Add..." compares as "add" with a
    // name taken from running text.
    for (const QAbstractButton* button : View().Form()->findChildren<QPushButton*>())
        captions << button->text().remove('&').remove("...").trimmed().toLower();
    const QString manual = QString::fromStdString(test::ReadFile(GIFLOOM_MANUAL));
    // Matches a single word between "the" or "its" and "button", and captures it. The white space
    // may include a line break, so a name split over two lines of the manual is still found.
    const QRegularExpression named(R"(\b(?:the|its)\s+(\w+)\s+button\b)");
    int found = 0;
    for (const QRegularExpressionMatch& match : named.globalMatch(manual)) {
        ++found;
        EXPECT_TRUE(captions.contains(match.captured(1).toLower()))
            << match.captured(0).toStdString() << " is not on the form";
    }
    EXPECT_GT(found, 0);  // the page still names the buttons it describes
}

TEST_F(EditorForm, EveryControlStandsWhereTheTemplatePutsIt) {
    Start();
    const DialogTemplate* form = FindDialogTemplate(IDD_GIFLOOM_FORM);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(View().GetTotalSize(), DialogSizeInPixels(*form));
    std::vector<QWidget*> templateOrder;
    for (const DialogControl& entry : form->controls) {
        SCOPED_TRACE(entry.id);
        QWidget* control = nullptr;
        // Controls carry their id as object name, and several may share one. The rectangle then
        // decides which of them belongs to this template entry.
        for (QWidget* child : View().Form()->findChildren<QWidget*>(QString::number(entry.id),
                                                                    Qt::FindDirectChildrenOnly)) {
            if (child->geometry() ==
                DialogUnitsToPixels(*form, entry.x, entry.y, entry.width, entry.height))
                control = child;
        }
        ASSERT_NE(control, nullptr) << "no control at the template's rectangle";
        if (entry.caption && *entry.caption && entry.kind != ControlKind::Custom) {
            QString text;
            // Push buttons, group boxes and labels keep their text in different properties. At
            // most one of the three casts fits, and a control of any other kind leaves the text
            // empty and fails the comparison.
            if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
            if (auto* box = qobject_cast<QGroupBox*>(control)) text = box->title();
            if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
            EXPECT_EQ(text.toStdString(), entry.caption);
        }
        templateOrder.push_back(control);
    }
    // Tab order is template order: the focus chain meets the controls in that order.
    std::vector<QWidget*> chainOrder;
    // The focus chain is a ring, so the walk starts after the form and ends on coming back to it.
    for (QWidget* w = View().Form()->nextInFocusChain(); w != View().Form();
         w = w->nextInFocusChain()) {
        // Widgets inside a control, such as the parts of a list, are in the chain too. They have
        // no template entry, so only direct children of the form count.
        if (w->parentWidget() == View().Form()) chainOrder.push_back(w);
    }
    EXPECT_EQ(chainOrder, templateOrder);
}

// A few rectangles worked out here from the form's dialog units, apart from the conversion
// the form uses: x * cx / 4 and y * cy / 8 for each corner, cx the font's average character
// width by the Windows rule and cy its height, the far corner one pixel inside.
TEST_F(EditorForm, ControlsStandAtTheirDialogUnitsConvertedByHand) {
    Start();
    const QFontMetrics metrics(View().Form()->font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing the width of 52 letters by 26 gives twice the average, and adding 1 before halving
    // rounds it. A width of 390 gives 15, then 16 / 2 = 8, for an average of 7.5.
    const int cx = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int cy = metrics.height();
    ASSERT_GT(cx, 0);
    struct Placed {
        int id, x, y, width, height;
    };
    const Placed placed[] = {
        {IDC_ADD, 10, 169, 55, 15},      {IDC_IMAGE_LIST, 7, 7, 170, 142},
        {IDC_PREVIEW, 184, 7, 156, 142}, {IDC_SPEED, 260, 168, 60, 21},
        {IDC_EXIT, 285, 270, 55, 15},
    };
    for (const Placed& p : placed) {
        // Each corner is converted by itself, not the size. With cx = 7 the Exit button runs from
        // 285 * 7 / 4 = 498 to 340 * 7 / 4 - 1 = 594, which is 97 pixels; converting its width
        // alone, 55 * 7 / 4, would give 96.
        const QRect expected(QPoint(p.x * cx / 4, p.y * cy / 8),
                             QPoint((p.x + p.width) * cx / 4 - 1, (p.y + p.height) * cy / 8 - 1));
        EXPECT_EQ(Control(p.id)->geometry(), expected) << "control " << p.id;
    }
    EXPECT_EQ(View().GetTotalSize(), QSize(347 * cx / 4, 292 * cy / 8));
}

TEST_F(EditorForm, ControlsHaveTheirKindsAndStates) {
    Start();
    EXPECT_NE(qobject_cast<QPushButton*>(Control(IDC_ADD)), nullptr);
    EXPECT_NE(qobject_cast<QRadioButton*>(Control(IDC_RULE_CUSTOM)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(Control(IDC_REPEAT)), nullptr);
    EXPECT_TRUE(Preview().isVisible());
    EXPECT_FALSE(View().WorkControl->isVisible());
    EXPECT_FALSE(View().OutputControl->isVisible());
    EXPECT_EQ(View().SpeedSlider->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(List().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(List().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The interval is set with the slider; this edit just displays it, so it can't be typed into
    // and has no frame.
    EXPECT_TRUE(Edit(IDC_INTERVAL)->isReadOnly());
    EXPECT_FALSE(Edit(IDC_INTERVAL)->hasFrame());
    EXPECT_TRUE(Edit(IDC_TIMES)->hasFrame());
}

TEST_F(EditorForm, StartsWithTheStringTableDefaults) {
    Start();
    EXPECT_TRUE(View().Repeat);
    EXPECT_EQ(View().CustomWidth, 320u);
    EXPECT_EQ(View().CustomHeight, 240u);
    EXPECT_EQ(View().SizeRule, 0);
    EXPECT_DOUBLE_EQ(View().SizeMultiplier, 0.5);
    EXPECT_EQ(View().PageInterval, 0);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(Control(IDC_REPEAT))->isChecked());
    EXPECT_TRUE(qobject_cast<QRadioButton*>(Control(IDC_RULE_FIRST_PICTURE))->isChecked());
    EXPECT_EQ(Edit(IDC_TIMES)->text(), "0.5");
    EXPECT_EQ(Edit(IDC_WIDTH)->text(), "320");
    EXPECT_EQ(Edit(IDC_HEIGHT)->text(), "240");
    EXPECT_EQ(Edit(IDC_INTERVAL)->text(), "0.0");
    // Rule 0 sizes the animation by the multiplier, so that edit is open while the two custom size
    // edits are closed.
    EXPECT_TRUE(Edit(IDC_TIMES)->isEnabled());
    EXPECT_FALSE(Edit(IDC_WIDTH)->isEnabled());
    EXPECT_FALSE(Edit(IDC_HEIGHT)->isEnabled());
    EXPECT_EQ(View().SpeedSlider->GetRangeMin(), 0);
    // One slider position stands for 100 in PageInterval, so the range of 0 to 20 covers 0 to
    // 2000, shown as "0.0" to "2.0".
    EXPECT_EQ(View().SpeedSlider->GetRangeMax(), 20);
    EXPECT_EQ(View().SpeedSlider->GetTicFreq(), 2);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(EditorForm, TheWindowIsFittedAroundTheForm) {
    Start();
    EXPECT_EQ(View().size(), View().GetTotalSize());
    EXPECT_EQ(gifloom->Doc()->GetPathName(), "DummyString.gif");
}

// An edit's text when it loses the focus, what it then shows, and the message on the way.
struct KillFocusCase {
    int edit;
    const char* typed;
    const char* shown;
    const char* message;  // "" for none
};

class EditorKillFocus : public EditorTest, public testing::WithParamInterface<KillFocusCase> {};

TEST_P(EditorKillFocus, ClampsIntoTheRangeAndFocusesTheEdit) {
    const KillFocusCase& c = GetParam();
    Start();
    // The width and height edits are disabled under the default rule and couldn't take the focus
    // that this test has them lose.
    if (c.edit != IDC_TIMES) Click(IDC_RULE_CUSTOM);
    TypeAndLeave(c.edit, c.typed);
    EXPECT_EQ(Edit(c.edit)->text().toStdString(), c.shown);
    if (*c.message) {
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
        // After a message the focus goes back to the edit, so the user can correct the value that
        // was put in.
        EXPECT_TRUE(Edit(c.edit)->hasFocus());
    } else {
        EXPECT_TRUE(boxes.shown.empty());
    }
    // The edit must be left with a value that the full exchange accepts; otherwise the next
    // command that reads the form would complain again.
    EXPECT_TRUE(View().UpdateData(true));  // every setting valid again
}

// A number outside the range moves to the nearer limit, while text that is no number brings back
// the stored value, 0.5 or 320. The exception is -5, which ends at the maximum of 1280 like a
// number that is too large, not at 16.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditorKillFocus,
    testing::Values(
        KillFocusCase{IDC_TIMES, "0.05", "0.1", "Please enter a number between 0.1 and 10."},
        KillFocusCase{IDC_TIMES, "25", "10", "Please enter a number between 0.1 and 10."},
        KillFocusCase{IDC_TIMES, "2.5", "2.5", ""},
        KillFocusCase{IDC_TIMES, "abc", "0.5", "Please enter a number."},
        KillFocusCase{IDC_WIDTH, "8", "16", "Please enter an integer between 16 and 1280."},
        KillFocusCase{IDC_WIDTH, "5000", "1280", "Please enter an integer between 16 and 1280."},
        KillFocusCase{IDC_WIDTH, "-5", "1280", "Please enter an integer between 16 and 1280."},
        KillFocusCase{IDC_WIDTH, "", "320", "Please enter a positive integer."},
        KillFocusCase{IDC_HEIGHT, "2000", "1024", "Please enter an integer between 16 and 1024."},
        KillFocusCase{IDC_HEIGHT, "15", "16", "Please enter an integer between 16 and 1024."},
        KillFocusCase{IDC_HEIGHT, "600", "600", ""}));

TEST_F(EditorForm, ClampedValuesAreTheSettings) {
    Start();
    TypeAndLeave(IDC_TIMES, "25");
    EXPECT_DOUBLE_EQ(View().SizeMultiplier, 10.0);
    // The multiplier is typed first, while its rule is in force; this click then closes that edit
    // and opens the two for the custom size.
    Click(IDC_RULE_CUSTOM);
    TypeAndLeave(IDC_WIDTH, "5000");
    TypeAndLeave(IDC_HEIGHT, "9");
    EXPECT_EQ(View().CustomWidth, 1280u);
    EXPECT_EQ(View().CustomHeight, 16u);
}

TEST_F(EditorForm, AFailingExchangeStopsAtTheFirstBadValue) {
    Start();
    Click(IDC_RULE_CUSTOM);
    Edit(IDC_WIDTH)->setText("5000");  // before the rule and the multiplier in the exchange
    // Setting the text from code doesn't move the focus, so neither value is clamped and 5000 is
    // still there when the exchange reads it.
    Edit(IDC_TIMES)->setText("3");
    {
        // Changed without telling the editor: a change of the box is a notification now.
        const QSignalBlocker quiet(Control(IDC_REPEAT));
        qobject_cast<QCheckBox*>(Control(IDC_REPEAT))->setChecked(false);
    }
    EXPECT_FALSE(View().UpdateData(true));
    EXPECT_FALSE(View().Repeat);                   // before the failure: stored
    // The value is stored before its range is checked, so a failed exchange can leave a setting
    // out of range. Code that calls UpdateData(true) must look at the result before it uses the
    // settings.
    EXPECT_EQ(View().CustomWidth, 5000u);          // parsed but out of range: stored too
    EXPECT_DOUBLE_EQ(View().SizeMultiplier, 0.5);  // after it: untouched
    // One message, not one for each edit: the exchange gives up at the width and doesn't go on to
    // the rest.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(Edit(IDC_WIDTH)->hasFocus());
}

TEST_F(EditorForm, TypingMarksTheAnimationOnlyForTheRuleThatUsesTheEdit) {
    Start();
    View().RebuildNeeded = false;
    Edit(IDC_WIDTH)->setText("400");  // custom size is not the rule
    EXPECT_FALSE(View().RebuildNeeded);
    QTest::keyClicks(Edit(IDC_TIMES), "1");
    EXPECT_TRUE(View().RebuildNeeded);

    Click(IDC_RULE_CUSTOM);
    View().RebuildNeeded = false;
    // The edit is disabled now, but setText still changes it and sends the notification. The rule
    // in force, not the source of the change, decides whether the animation is marked.
    Edit(IDC_TIMES)->setText("2");
    EXPECT_FALSE(View().RebuildNeeded);
    Edit(IDC_HEIGHT)->setText("300");
    EXPECT_TRUE(View().RebuildNeeded);
}

// A rule's button, the rule it stores, and which edits it enables.
struct RuleCase {
    int button;
    int rule;
    // The multiplier edit on its own, and the width and height edits as a pair.
    bool times, customSize;
};

class EditorRules : public EditorTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(EditorRules, StoreTheRuleAndEnableItsEdits) {
    const RuleCase& c = GetParam();
    Start();
    // Start can leave the flag set, so it is cleared here to show the effect of the click alone.
    View().RebuildNeeded = false;
    Click(c.button);
    EXPECT_EQ(View().SizeRule, c.rule);
    EXPECT_EQ(View().RebuildNeeded, c.rule != 0);  // the default rule's button changes nothing
    EXPECT_EQ(Edit(IDC_TIMES)->isEnabled(), c.times);
    EXPECT_EQ(Edit(IDC_WIDTH)->isEnabled(), c.customSize);
    EXPECT_EQ(Edit(IDC_HEIGHT)->isEnabled(), c.customSize);

    View().RebuildNeeded = false;
    Click(c.button);  // the rule already chosen
    EXPECT_FALSE(View().RebuildNeeded);
}

// The multiplier goes with rule 0 and the custom size with rule 3. Rules 1 and 2 take the size
// from the pictures, so all three edits are closed.
INSTANTIATE_TEST_SUITE_P(Buttons, EditorRules,
                         testing::Values(RuleCase{IDC_RULE_FIRST_PICTURE, 0, true, false},
                                         RuleCase{IDC_RULE_MAXIMUM, 1, false, false},
                                         RuleCase{IDC_RULE_MINIMUM, 2, false, false},
                                         RuleCase{IDC_RULE_CUSTOM, 3, false, true}));

TEST_F(EditorForm, RepeatIsStoredWhenClicked) {
    Start();
    View().RebuildNeeded = false;
    Click(IDC_REPEAT);
    EXPECT_FALSE(View().Repeat);
    EXPECT_TRUE(View().RebuildNeeded);
    Click(IDC_REPEAT);
    EXPECT_TRUE(View().Repeat);
}

TEST_F(EditorForm, TheSliderSetsTheIntervalAndItsDisplay) {
    Start();
    CSliderCtrl& slider = *View().SpeedSlider;
    slider.setFocus();
    // The steps build on each other and can't be reordered: Home goes to 0, Right adds 100, Page
    // Up then adds 400 to reach 500, and two more Rights give 600 and 700.
    const struct {
        Qt::Key key;
        int interval;
        const char* shown;
    } steps[] = {{Qt::Key_End, 2000, "2.0"},  {Qt::Key_Home, 0, "0.0"},
                 {Qt::Key_Right, 100, "0.1"}, {Qt::Key_PageUp, 500, "0.5"},
                 {Qt::Key_Right, 600, "0.6"}, {Qt::Key_Right, 700, "0.7"}};
    for (const auto& step : steps) {
        View().RebuildNeeded = false;
        // The key goes through the slider's own handling, so this covers the notification to the
        // view as well as the arithmetic.
        QTest::keyClick(&slider, step.key);
        EXPECT_EQ(View().PageInterval, step.interval);
        EXPECT_EQ(Edit(IDC_INTERVAL)->text().toStdString(), step.shown);
        EXPECT_TRUE(View().RebuildNeeded);  // every speed change asks for a new assembly
    }
}

TEST_F(EditorForm, ToolTipsComeFromTheStringTable) {
    Start();
    const std::pair<int, const char*> cases[] = {
        {IDC_IMAGE_LIST, "File list that construct Animation"},
        {IDC_ADD, "Add Image"},
        {IDC_SAVE, "Save Animation image"},
        {IDC_DIVIDE4, "Divide an image taken by Clickmate Gridburst into 4 images"},
        {IDC_TIMES, "Set Animation size multiple of the first image"},
        {IDC_SPEED, "Set Animation page interval time"},
        {IDC_REPEAT, "Set Animation Play repeatedly or not"},
        {IDC_INTERVAL, "Show Animation page interval time"},
    };
    for (const auto& [id, text] : cases) {
        // The request names a control and starts with an empty text, which the view fills in. True
        // means that a text was found.
        ToolTipRequest request{Control(id), {}};
        EXPECT_TRUE(View().OnNeedToolTipText(request)) << id;
        EXPECT_EQ(request.text, text) << id;
    }
    // A request without a control has to be turned down, not looked up.
    ToolTipRequest unnamed{nullptr, {}};
    EXPECT_FALSE(View().OnNeedToolTipText(unnamed));
    for (QLabel* label : View().Form()->findChildren<QLabel*>()) {
        ToolTipRequest request{label, {}};
        // The result is ignored here; what matters is that the text stays empty, so labels show no
        // tip.
        View().OnNeedToolTipText(request);
        EXPECT_EQ(request.text, "") << label->text().toStdString();
    }
}

TEST_F(EditorForm, AToolTipEventShowsTheText) {
    Start();
    QWidget* add = Control(IDC_ADD);
    QHelpEvent help(QEvent::ToolTip, add->rect().center(), add->mapToGlobal(add->rect().center()));
    // Sent straight to the button, the event shows the tip at once, without the wait of a real
    // hover.
    QApplication::sendEvent(add, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Add Image");
    // The tip belongs to the whole application, so it is hidden before another test can find it.
    QToolTip::hideText();
}

TEST_F(EditorForm, ExitClosesTheMainWindow) {
    Start();
    Click(IDC_EXIT);
    // The window may still be there when the click returns; pending events have to run before the
    // main window is gone.
    test::DrainEvents();
    EXPECT_EQ(gifloom->app.MainWnd(), nullptr);
}

// A view whose Add command fails with an error nobody catches.
class FailingAddView : public CGifloomView {
public:
    void OnCommand(int id, unsigned code) override {
        // Just the click on Add throws. Everything else goes on to the real view, which the second
        // half of the test depends on.
        if (id == IDC_ADD && code == BN_CLICKED) throw std::runtime_error("The disk went away.");
        CGifloomView::OnCommand(id, code);
    }
};

TEST(EditorErrors, AnErrorThatEscapesAHandlerIsShownAndTheProgramGoesOn) {
    // Put together by hand in place of the fixture's Start, in the order the parts need each
    // other: resources first, then frame and document, then the view loaded into the frame and
    // given its initial update.
    test::IsolatedEnvironment env;
    // Records the error box. A real one would wait for an answer and stop the test.
    test::ScriptedMessageBoxes boxes;
    AfxSetResources(GifloomResources());
    CFrameWnd frame;
    CGifloomDoc doc;
    auto* view = new FailingAddView;
    CSingleDocTemplate docTemplate(IDR_MAINFRAME, {}, {}, {});
    ASSERT_TRUE(frame.LoadFrame(docTemplate, doc, view));
    view->OnInitialUpdate();
    frame.show();
    QTest::mouseClick(view->GetDlgItem(IDC_ADD), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "The disk went away.");
    // The mask keeps the icon bits, so the check doesn't depend on which buttons the box has.
    EXPECT_EQ(boxes.shown[0].type & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    // The program goes on: the next command is handled.
    QTest::mouseClick(view->GetDlgItem(IDC_REPEAT), Qt::LeftButton);
    // Repeat starts out true, so false shows that this click was handled after the error.
    EXPECT_FALSE(view->Repeat);
}

}  // namespace
