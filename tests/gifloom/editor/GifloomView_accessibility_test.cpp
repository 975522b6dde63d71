// The editor's form as a screen reader reads and works it.
#include "gifloom/editor/GifloomView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>

#include "gifloom/editor/AnimationDlg.h"
#include "tests/gifloom/editor/EditorFixture.h"

namespace {

class Accessibility : public test::EditorTest {
protected:
    static std::string NameOf(QWidget* control) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        return accessible ? accessible->text(QAccessible::Name).toStdString() : "(none)";
    }
};

// A control without a caption takes the label or group box beside it; the picture
// controls say what they show.
TEST_F(Accessibility, EachControlIsNamedAsASightedUserReadsIt) {
    Start();
    const std::pair<int, const char*> names[] = {
        {IDC_TIMES, "Times"},      {IDC_WIDTH, "Width"},
        {IDC_HEIGHT, "Height"},    {IDC_INTERVAL, "Second Intervals"},
        {IDC_SPEED, "Play Speed"}, {IDC_IMAGE_LIST, "Picture list"},
        {IDC_PREVIEW, "Preview"},  {IDC_ADD, "Add"},
        {IDC_REPEAT, "Repeat"},    {IDC_RULE_CUSTOM, "Custom"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(NameOf(Control(id)), name) << id;

    Add(Picture("a.png", 40, 30));
    std::string player;
    EXPECT_TRUE(WhileModal([this] { Click(IDC_PLAY_AT_SET_SIZE); },
                           [&](QWidget& modal) {
                               auto* dialog = dynamic_cast<CAnimationDlg*>(&modal);
                               ASSERT_NE(dialog, nullptr);
                               player = NameOf(dialog->GetDlgItem(IDC_PLAYER));
                           })
                    .acted);
    EXPECT_EQ(player, "Animation");
}

// Assistive technology switches a check box or radio button with its toggle action, which
// is no click; the editor hears of it all the same.
TEST_F(Accessibility, ControlsToggledByAssistiveTechnologyTellTheEditor) {
    Start();
    Add(Picture("a.png", 40, 30));
    Add(Picture("b.png", 50, 30));
    Click(IDC_TEST);
    ASSERT_TRUE(Preview().LoopPlayback());
    Click(IDC_STOP);

    Toggle(IDC_REPEAT);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(Control(IDC_REPEAT))->isChecked());
    EXPECT_FALSE(View().Repeat);
    Click(IDC_TEST);
    EXPECT_FALSE(Preview().LoopPlayback());

    Toggle(IDC_RULE_CUSTOM);
    EXPECT_EQ(View().SizeRule, 3);
    EXPECT_TRUE(Control(IDC_WIDTH)->isEnabled());
    EXPECT_FALSE(Control(IDC_TIMES)->isEnabled());
    EXPECT_TRUE(View().RebuildNeeded);
}

}  // namespace
