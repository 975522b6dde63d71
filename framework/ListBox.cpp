// The list box over QListWidget, with the selection reported only when the user changes it.
#include "framework/ListBox.h"

#include <QMouseEvent>

namespace {

constexpr int kDataRole = Qt::UserRole;

// Counts a change of ours for its lifetime, so that it is not reported as the user's.
class Programmatic {
public:
    explicit Programmatic(int& depth) : depth_(depth) { ++depth_; }
    ~Programmatic() { --depth_; }

private:
    int& depth_;
};

}  // namespace

CListBox::CListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (programmatic_ == 0) SelectionChangedByUser();
    });
}

void CListBox::SelectionChangedByUser() {
    reportedDuringPress_ = true;
    if (onSelChange_) onSelChange_();
}

int CListBox::GetCurSel() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? LB_ERR : rows.first().row();
}

int CListBox::SetCurSel(int index) {
    Programmatic ours(programmatic_);
    if (index == -1) {
        clearSelection();
        return LB_ERR;
    }
    if (index < 0 || index >= count()) {
        clearSelection();
        return LB_ERR;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(index));
    return index;
}

int CListBox::InsertString(int index, const std::string& text) {
    Programmatic ours(programmatic_);
    if (index < 0 || index > count()) index = count();
    insertItem(index, QString::fromStdString(text));
    return index;
}

int CListBox::DeleteString(int index) {
    Programmatic ours(programmatic_);
    if (index < 0 || index >= count()) return LB_ERR;
    const bool wasSelected = GetCurSel() == index;
    delete takeItem(index);
    // The selected entry gone, nothing is selected, as the program expects of a list box.
    if (wasSelected) clearSelection();
    return count();
}

void CListBox::ResetContent() {
    Programmatic ours(programmatic_);
    clear();
}

std::string CListBox::GetText(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry ? entry->text().toStdString() : std::string();
}

std::uintptr_t CListBox::GetItemData(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry ? entry->data(kDataRole).value<qulonglong>() : 0;
}

int CListBox::SetItemData(int index, std::uintptr_t data) {
    QListWidgetItem* entry = item(index);
    if (!entry) return LB_ERR;
    entry->setData(kDataRole, QVariant::fromValue<qulonglong>(data));
    return 0;
}

// A click on the entry that is already selected reports a selection change as well, as
// every click on a list box entry does.
void CListBox::mousePressEvent(QMouseEvent* event) {
    reportedDuringPress_ = false;
    const int before = GetCurSel();
    QListWidget::mousePressEvent(event);
    const QListWidgetItem* clicked = itemAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && clicked && !reportedDuringPress_ &&
        row(clicked) == before && GetCurSel() == before)
        SelectionChangedByUser();
}
