// The list box: entries with their data, the selection, and which changes are reported.
#include "framework/ListBox.h"

#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class ListBoxTest : public testing::Test {
protected:
    ListBoxTest() {
        list.SetSelChangeHandler([this] { ++changes; });
        list.resize(120, 200);
        list.show();
    }
    // Fills the list with these entries, each with its index + 100 as its data.
    void Fill(const Texts& texts) {
        for (const std::string& text : texts) {
            const int at = list.AddString(text);
            // The data records the index at filling time, so it still identifies an entry after
            // others are inserted or deleted around it.
            list.SetItemData(at, 100 + at);
        }
    }
    Texts Entries() const {
        Texts texts;
        for (int i = 0; i < list.GetCount(); ++i) texts.push_back(list.GetText(i));
        return texts;
    }
    void ClickEntry(int index) {
        // visualItemRect gives viewport coordinates, so the click has to go to the viewport and
        // not to the list itself.
        const QRect rect = list.visualItemRect(list.item(index));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    }

    CListBox list;
    int changes = 0;
};

TEST_F(ListBoxTest, EntriesGoWhereTheyAreInsertedAndKeepTheirData) {
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    Fill({"a", "b", "c"});
    EXPECT_EQ(list.GetCurSel(), LB_ERR);  // adding selects nothing
    // An index of -1 appends, and the result is the index where the entry landed. The three
    // insertions put "a" at 1, "b" at 3 and "c" at 4, which is where their data is looked for
    // below.
    EXPECT_EQ(list.InsertString(-1, "end"), 3);
    EXPECT_EQ(list.InsertString(1, "ins"), 1);
    EXPECT_EQ(list.InsertString(0, "first"), 0);
    EXPECT_EQ(Entries(), (Texts{"first", "a", "ins", "b", "c", "end"}));
    EXPECT_EQ(list.GetItemData(1), 100u);
    EXPECT_EQ(list.GetItemData(3), 101u);
    EXPECT_EQ(list.GetItemData(4), 102u);
    EXPECT_EQ(list.GetItemData(2), 0u);  // none given
    // With six entries, 6 is the first index past the end: setting data fails and reading the text
    // gives an empty string.
    EXPECT_EQ(list.SetItemData(6, 1), LB_ERR);
    EXPECT_EQ(list.GetText(6), "");

    // The result is the number of entries left, not an index.
    EXPECT_EQ(list.DeleteString(0), 5);
    EXPECT_EQ(list.DeleteString(5), LB_ERR);
    EXPECT_EQ(list.GetItemData(2), 101u);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(ListBoxTest, TheSelectionFollowsItsEntryAndGoesWithIt) {
    Fill({"a", "b", "c", "d"});
    EXPECT_EQ(list.SetCurSel(2), 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.DeleteString(0), 3);  // an entry above: the selection moves up with "c"
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(list.InsertString(0, "z"), 0);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.GetText(list.GetCurSel()), "c");

    EXPECT_EQ(list.DeleteString(2), 3);  // the selected entry: nothing is selected
    EXPECT_EQ(list.GetCurSel(), LB_ERR);

    // Three entries are left, so 3 is the first index past the end. Each round selects entry 0
    // first, to show that a failed call also clears the selection.
    for (int outside : {3, 99, -2}) {
        list.SetCurSel(0);
        EXPECT_EQ(list.SetCurSel(outside), LB_ERR) << outside;
        EXPECT_EQ(list.GetCurSel(), LB_ERR) << outside;
    }
    list.SetCurSel(1);
    // Clearing the selection with -1 also returns LB_ERR, so that result alone does not tell a
    // failure from a clearing.
    EXPECT_EQ(list.SetCurSel(-1), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(changes, 0);  // none of it was the user's
}

TEST_F(ListBoxTest, EveryClickOnAnEntryAndEveryKeyThatMovesReportsOnce) {
    Fill({"a", "b", "c"});
    ClickEntry(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.GetCurSel(), 1);
    // The selection does not change here, so a report tied to a change of selection would miss
    // this click.
    ClickEntry(1);  // the selected entry again
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list.GetCurSel(), 1);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(list.GetCurSel(), 2);
    // A right click on the entry that is already selected must not count as a choice.
    QTest::mouseClick(list.viewport(), Qt::RightButton, {},
                      list.visualItemRect(list.item(2)).center());
    EXPECT_EQ(changes, 3);
}

}  // namespace
