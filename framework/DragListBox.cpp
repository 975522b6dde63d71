// Dragging entries of a list box to a new place, with an insertion mark while dragging.
#include "framework/DragListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

CDragListBox::CDragListBox(QWidget* parent) : CListBox(parent) {
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAutoScroll(true);
}

void CDragListBox::DrawInsert(int index) {
    if (insertMark_ == index) return;
    insertMark_ = index;
    viewport()->update();
}

int CDragListBox::ItemFromPt(QPoint point) const {
    if (!viewport()->rect().contains(point)) return -1;
    const QModelIndex under = indexAt(point);
    if (!under.isValid()) return GetCount();
    const QRect rect = visualRect(under);
    // The lower half of an entry puts the mark after it.
    return point.y() < rect.center().y() ? under.row() : under.row() + 1;
}

void CDragListBox::Dropped(int source, int dest) {
    if (source < 0 || source >= GetCount() || dest < 0 || dest > GetCount()) return;
    if (dest == source || dest == source + 1) {
        SetCurSel(source);
        return;
    }
    const std::string text = GetText(source);
    const std::uintptr_t data = GetItemData(source);
    DeleteString(source);
    const int at = InsertString(dest > source ? dest - 1 : dest, text);
    SetItemData(at, data);
    SetCurSel(at);
}

void CDragListBox::mousePressEvent(QMouseEvent* event) {
    CancelDrag();
    cancelled_ = false;
    CListBox::mousePressEvent(event);
    const QModelIndex under = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && under.isValid()) {
        pressedRow_ = under.row();
        pressedAt_ = event->position().toPoint();
    }
}

void CDragListBox::mouseMoveEvent(QMouseEvent* event) {
    if (cancelled_ && (event->buttons() & Qt::LeftButton)) return;
    if (pressedRow_ < 0 || !(event->buttons() & Qt::LeftButton)) {
        CListBox::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (!dragging_ && (at - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    dragging_ = true;
    // Near the top or bottom edge the list scrolls, so that any place can be reached.
    const int edge = 8;
    if (at.y() < edge && verticalScrollBar()->value() > 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (at.y() > viewport()->height() - edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    DrawInsert(ItemFromPt(at));
}

void CDragListBox::mouseReleaseEvent(QMouseEvent* event) {
    // The list would select the entry under a cancelled drag's release.
    if (cancelled_ && event->button() == Qt::LeftButton) {
        cancelled_ = false;
        return;
    }
    const bool dropped = dragging_ && event->button() == Qt::LeftButton;
    const int source = pressedRow_;
    const int dest = insertMark_;
    CancelDrag();
    if (!dropped) {
        CListBox::mouseReleaseEvent(event);
        return;
    }
    if (dest < 0) return;  // released outside the list: nothing moves
    const int before = GetCurSel();
    Dropped(source, dest);
    // The selection now stands at a new index: the program hears of it as of any other
    // selection the user makes, so what it keeps per index stays true.
    if (GetCurSel() != before) SelectionChangedByUser();
}

void CDragListBox::keyPressEvent(QKeyEvent* event) {
    if (dragging_ && event->key() == Qt::Key_Escape) {
        CancelDrag();
        cancelled_ = true;
        return;
    }
    CListBox::keyPressEvent(event);
}

void CDragListBox::CancelDrag() {
    pressedRow_ = -1;
    dragging_ = false;
    DrawInsert(-1);
}

void CDragListBox::paintEvent(QPaintEvent* event) {
    CListBox::paintEvent(event);
    if (insertMark_ < 0) return;
    int y = 0;
    if (insertMark_ < GetCount())
        y = visualRect(model()->index(insertMark_, 0)).top();
    else if (GetCount() > 0)
        y = visualRect(model()->index(GetCount() - 1, 0)).bottom() + 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 2));
    painter.drawLine(0, y, viewport()->width(), y);
    painter.drawLine(0, y - 3, 0, y + 3);
    painter.drawLine(viewport()->width() - 1, y - 3, viewport()->width() - 1, y + 3);
}
