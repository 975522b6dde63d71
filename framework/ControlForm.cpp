// Controls made from a dialog template, and what they report routed to their window.
#include "framework/ControlForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>

#include "framework/ListBox.h"
#include "framework/SliderCtrl.h"
#include "framework/command_report.h"
#include "framework/modal_windows.h"

namespace {

QWidget* MakeStandard(const DialogControl& c, QWidget* parent) {
    const QString caption = QString::fromUtf8(c.caption ? c.caption : "");
    switch (c.kind) {
        case ControlKind::PushButton:
            return new QPushButton(caption, parent);
        case ControlKind::RadioButton:
            return new QRadioButton(caption, parent);
        case ControlKind::CheckBox:
            return new QCheckBox(caption, parent);
        case ControlKind::Edit:
            return new QLineEdit(parent);
        case ControlKind::ListBox:
            return new CListBox(parent);
        case ControlKind::Trackbar:
            return new CSliderCtrl(parent);
        case ControlKind::GroupBox:
            return new QGroupBox(caption, parent);
        case ControlKind::Label:
            return new QLabel(caption, parent);
        case ControlKind::Custom:
            return new QWidget(parent);
    }
    return new QWidget(parent);
}

void ApplyStyle(const DialogControl& c, QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setFrame(c.style & WS_BORDER);
        edit->setReadOnly(c.style & ES_READONLY);
        // Without a frame the text may use the whole width, as a template's narrow
        // display fields expect; Qt keeps a margin of its own inside every edit otherwise.
        if (!(c.style & WS_BORDER)) edit->setTextMargins(-2, 0, -2, 0);
    }
    if (auto* list = dynamic_cast<CListBox*>(widget)) {
        const auto policy =
            (c.style & LBS_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        list->setVerticalScrollBarPolicy((c.style & WS_VSCROLL) ? policy : Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy((c.style & WS_HSCROLL) ? policy
                                                                  : Qt::ScrollBarAlwaysOff);
    }
    if (auto* slider = dynamic_cast<CSliderCtrl*>(widget)) {
        if (c.style & TBS_AUTOTICKS)
            slider->setTickPosition((c.style & TBS_TOP) ? QSlider::TicksAbove
                                                        : QSlider::TicksBelow);
    }
    if (c.kind == ControlKind::GroupBox) {
        // A group box is drawn behind the controls it frames and never takes their clicks.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setFocusPolicy(Qt::NoFocus);
    }
    widget->setEnabled(!(c.style & WS_DISABLED));
    widget->setVisible(!(c.style & WS_HIDDEN));
}

}  // namespace

ControlForm::ControlForm(ControlHost& host, QWidget* widget, const DialogTemplate& dialog)
    : QObject(widget), host_(host), widget_(widget) {
    widget->installEventFilter(this);
    QButtonGroup* radios = nullptr;
    for (const DialogControl& entry : dialog.controls) {
        QWidget* control = Make(entry, widget);
        control->setGeometry(
            DialogUnitsToPixels(dialog, entry.x, entry.y, entry.width, entry.height));
        control->setObjectName(QString::number(entry.id));
        const char* name = entry.accessibleName ? entry.accessibleName : entry.caption;
        if (name && *name) control->setAccessibleName(QString::fromUtf8(name));
        ApplyStyle(entry, control);
        if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            // Radio buttons are exclusive within their group, which the template begins.
            if (!radios || (entry.style & WS_GROUP)) radios = new QButtonGroup(this);
            radios->addButton(radio);
        } else if (entry.style & WS_GROUP) {
            radios = nullptr;
        }
        controls_.push_back({&entry, control});
    }
    for (const Control& control : controls_) {
        if (control.entry->kind == ControlKind::GroupBox) control.widget->lower();
        Connect(control);
    }
}

QWidget* ControlForm::Make(const DialogControl& control, QWidget* parent) {
    if (QWidget* made = host_.CreateControl(control, parent)) return made;
    return MakeStandard(control, parent);
}

void ControlForm::Connect(const Control& control) {
    const int id = control.entry->id;
    QWidget* widget = control.widget;
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
        // A check box or radio button changed by assistive technology is toggled, not
        // clicked; it tells its window all the same. A radio button tells only when it
        // becomes the chosen one, as a click on it does.
        const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
        connect(button, &QAbstractButton::toggled, this, [this, id, radio](bool checked) {
            if (checked || !radio) Notify(id, BN_CLICKED);
        });
    } else if (button) {
        connect(button, &QAbstractButton::clicked, this, [this, id] { Notify(id, BN_CLICKED); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        connect(edit, &QLineEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
    } else if (auto* list = dynamic_cast<CListBox*>(widget)) {
        list->SetSelChangeHandler([this, id] { Notify(id, LBN_SELCHANGE); });
    } else if (auto* slider = dynamic_cast<CSliderCtrl*>(widget)) {
        slider->SetScrollHandler([this, id, slider](unsigned code) {
            if (lockedOut_) return;
            Report(id, code, [this, slider, code] {
                RunHandler([&] { host_.OnHScroll(code, slider->GetPos(), slider); });
            });
        });
    }
    // The imaging control and other controls of the program's own report no id to
    // tooltips, so they ask for no text.
    if (control.entry->kind != ControlKind::Custom) widget->installEventFilter(this);
}

QWidget* ControlForm::GetDlgItem(int id) const {
    for (const Control& control : controls_) {
        if (control.entry->id == id) return control.widget;
    }
    return nullptr;
}

int ControlForm::GetDlgCtrlID(const QWidget* widget) const {
    for (const Control& control : controls_) {
        if (control.widget == widget) return control.entry->id;
    }
    return 0;
}

std::vector<QAbstractButton*> ControlForm::RadioGroup(int firstId) const {
    std::vector<QAbstractButton*> group;
    bool inGroup = false;
    for (const Control& control : controls_) {
        if (control.entry->id == firstId) {
            inGroup = true;
        } else if (inGroup && (control.entry->style & WS_GROUP)) {
            break;
        }
        if (!inGroup) continue;
        if (auto* radio = qobject_cast<QRadioButton*>(control.widget)) group.push_back(radio);
    }
    return group;
}

bool ControlForm::IsEdit(int id) const {
    return qobject_cast<QLineEdit*>(GetDlgItem(id)) != nullptr;
}

void ControlForm::Notify(int id, unsigned code) {
    if (lockedOut_) return;
    Report(id, code, [this, id, code] { RunHandler([&] { host_.OnCommand(id, code); }); });
}

void ControlForm::Report(int id, unsigned code, std::function<void()> report) {
    if (!BlockedByModalWindow(widget_)) {
        ReportHeld();
        report();
        return;
    }
    if (code == BN_CLICKED && qobject_cast<QPushButton*>(GetDlgItem(id))) return;
    held_.push_back(std::move(report));
}

void ControlForm::ReportHeld() {
    while (!held_.empty() && !BlockedByModalWindow(widget_)) {
        const std::function<void()> report = std::move(held_.front());
        held_.erase(held_.begin());
        report();
    }
}

bool ControlForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::WindowUnblocked && !held_.empty()) {
            // Reported from the event loop, after the code that closed the modal window.
            QPointer<ControlForm> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) self->ReportHeld();
            });
        }
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(widget)) {
        // Told once the focus has settled on its new owner, as a handler may show a box or
        // move the focus itself; a loss caused by data exchange is not reported.
        if (!lockedOut_) {
            const int id = GetDlgCtrlID(widget);
            QPointer<ControlForm> self(this);
            QTimer::singleShot(0, this, [self, id] {
                if (self) self->Notify(id, EN_KILLFOCUS);
            });
        }
        return false;
    }
    if (event->type() == QEvent::ToolTip) {
        ShowToolTip(widget, event);
        return true;
    }
    return false;
}

void ControlForm::ShowToolTip(QWidget* widget, QEvent* event) {
    ToolTipRequest request{widget, {}};
    bool supplied = false;
    if (toolTips_) RunHandler([&] { supplied = host_.OnNeedToolTipText(request); });
    if (supplied && !request.text.empty())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           QString::fromStdString(request.text), widget);
    else
        QToolTip::hideText();
}
