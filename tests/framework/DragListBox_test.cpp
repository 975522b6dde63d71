// The drag list box: entries reordered with the mouse, text and data moving together.
#include "framework/DragListBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
using Data = std::vector<std::uintptr_t>;

class DragListBoxTest : public testing::Test {
protected:
    DragListBoxTest() {
        // The data is 100 plus the index, so "e1" carries 101 for good. After a move this shows
        // whether text and data went together.
        for (const char* text : {"e0", "e1", "e2", "e3", "e4"}) {
            const int at = list.AddString(text);
            list.SetItemData(at, 100 + at);
        }
        // Set after the filling, so the counter starts with the user's actions.
        list.SetSelChangeHandler([this] { ++changes; });
        list.resize(120, 200);
        list.show();
    }
    Texts Entries() const {
        Texts texts;
        for (int i = 0; i < list.GetCount(); ++i) texts.push_back(list.GetText(i));
        return texts;
    }
    Data ItemData() const {
        Data data;
        for (int i = 0; i < list.GetCount(); ++i) data.push_back(list.GetItemData(i));
        return data;
    }
    // In the coordinates of the viewport, which is also where the mouse events below are sent.
    QRect Entry(int index) const { return list.visualItemRect(list.item(index)); }
    void Press(QPoint at) { QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at); }
    // Moves the mouse with the left button held down, in small steps as a hand does.
    void DragTo(QPoint from, QPoint to) {
        // The last of the eight steps lands exactly on the target. The events are built by hand so
        // that they state the left button as held, and sendEvent delivers each before the next is
        // made.
        for (int step = 1; step <= 8; ++step) {
            const QPointF at = from + (to - from) * step / 8.0;
            QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list.viewport(), &move);
        }
    }
    void Release(QPoint at) { QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at); }

    CDragListBox list;
    int changes = 0;
};

TEST_F(DragListBoxTest, AnEntryDraggedDownLandsAtTheMarkWithItsData) {
    const QPoint from = Entry(1).center();
    const QPoint to(from.x(), Entry(3).bottom() - 1);  // the lower half of e3: after it
    Press(from);
    EXPECT_EQ(list.GetCurSel(), 1);
    // The press has already selected e1, so the counter starts afresh and the 1 below belongs to
    // the drop.
    changes = 0;
    DragTo(from, to);
    // The mark is counted in the order before the move: 4 means before e4. Taking e1 out shifts
    // the later entries up by one, so it ends at index 3.
    EXPECT_EQ(list.InsertMark(), 4);
    EXPECT_EQ(Entries(), (Texts{"e0", "e1", "e2", "e3", "e4"}));  // nothing moves yet
    Release(to);
    EXPECT_EQ(Entries(), (Texts{"e0", "e2", "e3", "e1", "e4"}));
    EXPECT_EQ(ItemData(), (Data{100, 102, 103, 101, 104}));
    EXPECT_EQ(list.GetCurSel(), 3);
    EXPECT_EQ(list.InsertMark(), -1);
    EXPECT_EQ(changes, 1);
}

TEST_F(DragListBoxTest, AnEntryDraggedUpLandsBeforeTheEntryUnderTheMark) {
    const QPoint from = Entry(3).center();
    // A point in the upper half of e0 puts the mark before it. Nothing above the target is taken
    // out, so here the mark and the final index are both 0.
    const QPoint to(from.x(), Entry(0).top() + 1);
    Press(from);
    DragTo(from, to);
    EXPECT_EQ(list.InsertMark(), 0);
    Release(to);
    EXPECT_EQ(Entries(), (Texts{"e3", "e0", "e1", "e2", "e4"}));
    EXPECT_EQ(ItemData(), (Data{103, 100, 101, 102, 104}));
    EXPECT_EQ(list.GetCurSel(), 0);
}

TEST_F(DragListBoxTest, ASmallMoveIsAClickAndEscCancelsADrag) {
    const QPoint from = Entry(1).center();
    // Half the distance at which Qt starts a drag, so no mark may appear and the release leaves
    // the order alone.
    const QPoint near = from + QPoint(0, QApplication::startDragDistance() / 2);
    Press(from);
    DragTo(from, near);
    EXPECT_EQ(list.InsertMark(), -1);
    Release(near);
    EXPECT_EQ(Entries(), (Texts{"e0", "e1", "e2", "e3", "e4"}));
    EXPECT_EQ(list.GetCurSel(), 1);

    const QPoint to(from.x(), Entry(3).bottom() - 1);
    Press(from);
    DragTo(from, to);
    ASSERT_EQ(list.InsertMark(), 4);
    // Reset after the press, so that a report from the cancelled drag would show.
    changes = 0;
    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_EQ(list.InsertMark(), -1);
    // The button is still down after Esc. A Qt list normally moves its selection along with a held
    // button, so the moves left over from this press have to be swallowed.
    const QPoint further(from.x(), Entry(4).center().y());
    DragTo(to, further);  // the rest of that press selects and marks nothing
    EXPECT_EQ(list.InsertMark(), -1);
    Release(further);
    EXPECT_EQ(Entries(), (Texts{"e0", "e1", "e2", "e3", "e4"}));
    EXPECT_EQ(ItemData(), (Data{100, 101, 102, 103, 104}));
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(changes, 0);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, Entry(2).center());
    EXPECT_EQ(list.GetCurSel(), 2);  // the next press is the list's again
    EXPECT_EQ(changes, 1);
}

TEST_F(DragListBoxTest, TheMarkStandsBeforeTheEntryUnderThePointOrAfterTheLast) {
    // The middle of an entry decides: just below the top of e2 gives 2, just above its bottom
    // gives 3. Empty space under the entries gives the count, 5, while a point outside the
    // viewport gives -1.
    EXPECT_EQ(list.ItemFromPt(Entry(2).topLeft() + QPoint(2, 1)), 2);
    EXPECT_EQ(list.ItemFromPt(Entry(2).bottomLeft() + QPoint(2, -1)), 3);
    EXPECT_EQ(list.ItemFromPt(QPoint(2, Entry(4).bottom() + 20)), 5);  // below the entries
    EXPECT_EQ(list.ItemFromPt(QPoint(-5, 5)), -1);
    EXPECT_EQ(list.ItemFromPt(QPoint(2, list.viewport()->height() + 5)), -1);
}

TEST_F(DragListBoxTest, DroppedMovesTheEntryToStandBeforeDest) {
    // dest counts in the order before the move. When it is greater than source the entry ends at
    // dest - 1, as with 1 to 4, which selects 3. Otherwise it ends at dest, as with 4 to 0. So
    // from source 1, both 1 and 2 leave the order unchanged.
    const struct {
        int source;
        int dest;
        Texts order;
        int selected;
    } cases[] = {
        {1, 0, {"e1", "e0", "e2", "e3", "e4"}, 0}, {1, 4, {"e0", "e2", "e3", "e1", "e4"}, 3},
        {1, 1, {"e0", "e1", "e2", "e3", "e4"}, 1},  // before itself
        {1, 2, {"e0", "e1", "e2", "e3", "e4"}, 1},  // before the next one: the same place
        {1, 5, {"e0", "e2", "e3", "e4", "e1"}, 4},  // the end of the list
        {0, 5, {"e1", "e2", "e3", "e4", "e0"}, 4}, {4, 0, {"e4", "e0", "e1", "e2", "e3"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.dest));
        // A new list for each case, so no move builds on another. It is never shown: Dropped needs
        // no mouse and no window.
        CDragListBox fresh;
        for (const char* text : {"e0", "e1", "e2", "e3", "e4"}) {
            const int at = fresh.AddString(text);
            fresh.SetItemData(at, 100 + at);
        }
        fresh.Dropped(c.source, c.dest);
        Texts order;
        for (int i = 0; i < fresh.GetCount(); ++i) {
            order.push_back(fresh.GetText(i));
            // The digit in the text gives the data it started with: "e3" must still carry 103,
            // wherever it stands now.
            EXPECT_EQ(fresh.GetItemData(i), 100u + (order.back()[1] - '0'));
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(fresh.GetCurSel(), c.selected);
    }
}

}  // namespace
