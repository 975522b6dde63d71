// The drag list box: the user reorders entries by dragging them with the mouse.
#pragma once

#include "framework/ListBox.h"

// Pressing on an entry selects it; moving the mouse with the button down past the drag
// distance starts a drag that shows an insertion mark; releasing moves the entry, text and
// data together, to the mark and selects it there. Esc or leaving the list cancels.
class CDragListBox : public CListBox {
public:
    explicit CDragListBox(QWidget* parent = nullptr);

    // Shows the insertion mark before entry index (GetCount(): after the last); -1 hides it.
    void DrawInsert(int index);
    int InsertMark() const { return insertMark_; }
    // The insertion index for a point in the list's viewport: before the entry under it,
    // or after the last entry below them; -1 outside the list.
    int ItemFromPt(QPoint point) const;
    // Moves entry source to stand before index dest and selects it there.
    void Dropped(int source, int dest);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void CancelDrag();

    int pressedRow_ = -1;
    QPoint pressedAt_;
    bool dragging_ = false;
    bool cancelled_ = false;  // Esc ended the drag: the rest of that press does nothing
    int insertMark_ = -1;
};
