// The controls of a dialog template on a widget: made from the template, found by id, and
// their notifications routed to the window that owns them.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "framework/resources.h"

class QWidget;
class QAbstractButton;
class CSliderCtrl;

// Notification codes, as a control reports what the user did with it.
enum : unsigned {
    BN_CLICKED = 0,
    EN_CHANGE = 0x300,
    EN_KILLFOCUS = 0x200,
    LBN_SELCHANGE = 1,
};

// Horizontal scroll codes of a trackbar.
enum : unsigned { TB_THUMBTRACK = 5, TB_ENDTRACK = 8 };

// What a tooltip asks of the window: the control under the mouse (null when the request
// does not name a control) and the text to show.
struct ToolTipRequest {
    QWidget* tool = nullptr;
    std::string text;
};

// The window a form's controls report to.
class ControlHost {
public:
    virtual ~ControlHost() = default;
    // Makes a control of the template; null: the form makes the standard one.
    virtual QWidget* CreateControl(const DialogControl& control, QWidget* parent) = 0;
    virtual void OnCommand(int id, unsigned code) = 0;
    virtual void OnHScroll(unsigned code, unsigned pos, CSliderCtrl* slider) = 0;
    // True when the request's text is filled.
    virtual bool OnNeedToolTipText(ToolTipRequest& request) = 0;
};

class ControlForm : public QObject {
public:
    ControlForm(ControlHost& host, QWidget* widget, const DialogTemplate& dialog);

    // The control with this id, or null. Labels and group boxes share IDC_STATIC.
    QWidget* GetDlgItem(int id) const;
    // The id of control, 0 when it is not one of the form's.
    int GetDlgCtrlID(const QWidget* control) const;
    // The radio buttons of the group that starts at firstId, in template order.
    std::vector<QAbstractButton*> RadioGroup(int firstId) const;
    bool IsEdit(int id) const;

    // While locked out, nothing the controls report reaches the host: data exchange moves
    // values into controls without their change notifications coming back.
    void SetLockedOut(bool locked) { lockedOut_ = locked; }
    bool LockedOut() const { return lockedOut_; }

    // Tooltips ask the host for their text from now on (or no longer).
    void EnableToolTips(bool enable) { toolTips_ = enable; }

    // Reports a notification to the host as a command handler, unless locked out. While a
    // modal window stands in front of the form (assistive technology still reaches its
    // controls), a push button's click is refused, since the command would run under the
    // modal window's loop; a changed value waits and is reported once that window closes.
    void Notify(int id, unsigned code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control {
        const DialogControl* entry;
        QWidget* widget;
    };
    QWidget* Make(const DialogControl& control, QWidget* parent);
    // Runs report now (after those held), holds it until no modal window blocks the form,
    // or drops it when it is a push button's click.
    void Report(int id, unsigned code, std::function<void()> report);
    void ReportHeld();
    void Connect(const Control& control);
    void ShowToolTip(QWidget* widget, QEvent* event);

    ControlHost& host_;
    QWidget* widget_;
    std::vector<std::function<void()>> held_;
    std::vector<Control> controls_;
    bool lockedOut_ = false;
    bool toolTips_ = false;
};
