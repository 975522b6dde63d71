// The list box: single selection, entries with a text and a number of the program's own.
#pragma once

#include <QListWidget>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr int LB_ERR = -1;

// Only what the user does reports a selection change: a click (on the selected entry too)
// or a key. Changes the program makes through these methods report nothing.
class CListBox : public QListWidget {
public:
    explicit CListBox(QWidget* parent = nullptr);

    int GetCount() const { return count(); }
    // The selected entry's index, or LB_ERR when none is selected.
    int GetCurSel() const;
    // Selects index; -1 clears the selection. LB_ERR when index is out of range.
    int SetCurSel(int index);
    // Inserts text before index (-1: at the end); the index it went to.
    int InsertString(int index, const std::string& text);
    int AddString(const std::string& text) { return InsertString(-1, text); }
    // The number of entries left, or LB_ERR when there is no such entry.
    int DeleteString(int index);
    void ResetContent();
    std::string GetText(int index) const;
    std::uintptr_t GetItemData(int index) const;
    int SetItemData(int index, std::uintptr_t data);

    // Called for each selection change the user makes.
    void SetSelChangeHandler(std::function<void()> handler) { onSelChange_ = std::move(handler); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void SelectionChangedByUser();

private:
    std::function<void()> onSelChange_;
    int programmatic_ = 0;  // > 0 while a method of ours changes the selection
    bool reportedDuringPress_ = false;
};
