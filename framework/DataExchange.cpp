// The exchange functions and the standard validation messages.
#include "framework/DataExchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>

#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "framework/number_text.h"

namespace {

// A missing control or one of another kind is a mistake in the program, so it throws logic_error,
// not the DataExchangeFailure that stands for bad input.
QLineEdit* EditOf(CDataExchange* dx, int id) {
    auto* edit = qobject_cast<QLineEdit*>(dx->PrepareEditCtrl(id));
    if (!edit) throw std::logic_error("control " + std::to_string(id) + " is not an edit");
    return edit;
}

// Setting the same text again would still move the cursor and drop the selection, so an unchanged
// edit is left alone.
void SetEditText(QLineEdit* edit, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (edit->text() != wanted) edit->setText(wanted);
}

// The message comes first, and Fail moves the focus once the box is closed. Since this never
// returns, callers may read their parsed value right after the check.
[[noreturn]] void FailWith(CDataExchange* dx, const std::string& message) {
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
}

}  // namespace

// The id is remembered for Fail, which has no other way to know which control the value came from.
QWidget* CDataExchange::PrepareCtrl(int id) {
    QWidget* control = form_.GetDlgItem(id);
    if (!control) throw std::logic_error("the form has no control " + std::to_string(id));
    lastControl_ = id;
    return control;
}

QWidget* CDataExchange::PrepareEditCtrl(int id) {
    return PrepareCtrl(id);
}

// Throws in both directions, but only when saving does it first return the user to the last
// prepared control, with an edit's text selected so that typing replaces it. An id of 0 means no
// control has been prepared yet.
void CDataExchange::Fail() {
    if (m_bSaveAndValidate && lastControl_ != 0) {
        if (QWidget* control = form_.GetDlgItem(lastControl_)) {
            control->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
        }
    }
    throw DataExchangeFailure();
}

void DDX_Check(CDataExchange* dx, int id, bool& value) {
    auto* box = qobject_cast<QAbstractButton*>(dx->PrepareCtrl(id));
    if (!box) throw std::logic_error("control " + std::to_string(id) + " is not a check box");
    if (dx->m_bSaveAndValidate)
        value = box->isChecked();
    else
        box->setChecked(value);
}

// The value is a position in the group, not a control id: with three buttons, 0 to 2 name one and
// -1 means none is chosen. When loading, a value outside that range clears them all.
void DDX_Radio(CDataExchange* dx, int firstId, int& value) {
    // Called for its effects: it throws if the first button is missing and makes it the control
    // that Fail returns to.
    dx->PrepareCtrl(firstId);
    const std::vector<QAbstractButton*> group = dx->Form().RadioGroup(firstId);
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (group[i]->isChecked()) value = static_cast<int>(i);
        }
        return;
    }
    // An exclusive group cannot be left empty by unchecking, only with its exclusivity off:
    // the button group's when the buttons have one, each button's own otherwise.
    QButtonGroup* buttons = group.empty() ? nullptr : group.front()->group();
    const bool groupExclusive = buttons && buttons->exclusive();
    if (buttons) buttons->setExclusive(false);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const bool exclusive = group[i]->autoExclusive();
        group[i]->setAutoExclusive(false);
        group[i]->setChecked(static_cast<int>(i) == value);
        group[i]->setAutoExclusive(exclusive);
    }
    // Exclusivity comes back only after every button is set; restored earlier, the group would
    // refuse to uncheck its last checked button.
    if (buttons) buttons->setExclusive(groupExclusive);
}

// On unreadable text FailWith throws before the assignment, so value keeps what it had.
void DDX_Text(CDataExchange* dx, int id, unsigned& value) {
    QLineEdit* edit = EditOf(dx, id);
    if (!dx->m_bSaveAndValidate) return SetEditText(edit, FormatUnsigned(value));
    const std::optional<unsigned> parsed = ParseUnsignedText(edit->text().toStdString());
    if (!parsed) FailWith(dx, "Please enter a positive integer.");
    value = *parsed;
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
    QLineEdit* edit = EditOf(dx, id);
    if (!dx->m_bSaveAndValidate) return SetEditText(edit, FormatDouble(value));
    const std::optional<double> parsed = ParseDoubleText(edit->text().toStdString());
    if (!parsed) FailWith(dx, "Please enter a number.");
    value = *parsed;
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
    QLineEdit* edit = EditOf(dx, id);
    if (!dx->m_bSaveAndValidate) return SetEditText(edit, value);
    value = edit->text().toStdString();
}

// Takes no control id, so it must directly follow the DDX call for its value; otherwise Fail would
// focus another control. Both limits are allowed, and by this time the variable already holds the
// rejected number.
void DDV_MinMaxUInt(CDataExchange* dx, unsigned value, unsigned min, unsigned max) {
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    FailWith(dx, "Please enter an integer between " + FormatUnsigned(min) + " and " +
                     FormatUnsigned(max) + ".");
}

// A value that is not a number lies in no range.
void DDV_MinMaxDouble(CDataExchange* dx, double value, double min, double max) {
    // NaN fails both comparisons and so reaches the message. Turned round into value < min ||
    // value > max, the test would let it through.
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    FailWith(dx, "Please enter a number between " + FormatDouble(min) + " and " +
                     FormatDouble(max) + ".");
}
