// The modal dialog: a dialog template's window and controls, shown until OK or Cancel ends it.
#pragma once

#include <QDialog>
#include <QSize>

#include "framework/ControlForm.h"

class CDataExchange;

// A dialog made from template templateId the way a form view is made from its own: caption,
// client size, font and controls all come from the template, and the controls report to the
// dialog's handlers. Controls whose ids are IDOK and IDCANCEL call OnOK and OnCancel; so do
// Enter (through the default push button) and Esc or the window's close button (Cancel).
// The controls are made by the first DoModal and live as long as the dialog object, so
// members bound to them stay valid after DoModal returns.
class CDialog : public QDialog, public ControlHost {
public:
    explicit CDialog(unsigned templateId, QWidget* parent = nullptr);

    // Makes the dialog (the first time), sizes it to its template, centres it over its
    // owner (the parent, else the main window, else the screen), runs OnInitDialog, then
    // shows it until it ends. A dialog that OnInitDialog resized without moving it is
    // centred again at its new size. Returns the result it ended with (IDOK, IDCANCEL), or
    // -1 when there is no such template.
    int DoModal();

    // Runs before the dialog is shown: the controls exist, the window is not yet visible.
    // Writes the members into the controls. The answer is the framework's convention (true:
    // the first control takes the focus); Qt gives the focus the same way either way.
    virtual bool OnInitDialog();
    // Runs DoDataExchange; false when a value failed (its message shown, its control
    // focused). Notifications of the controls are not handled meanwhile.
    bool UpdateData(bool saveAndValidate = true);
    // Takes the values from the controls and, when all are valid, ends with IDOK.
    virtual void OnOK();
    // Ends with IDCANCEL.
    virtual void OnCancel();
    // Ends the running DoModal, which returns result.
    void EndDialog(int result);

    // The control with this id; null before DoModal or when there is none. Controls are
    // moved and sized in client pixels with their own setGeometry and move.
    QWidget* GetDlgItem(int id) const { return controls_ ? controls_->GetDlgItem(id) : nullptr; }
    ControlForm* Controls() const { return controls_; }
    unsigned TemplateId() const { return templateId_; }

    // The dialog's outer size, decoration included. While hidden the decoration counts once
    // the window system has said how thick it is (the window exists); until then the outer
    // size is the client size.
    QSize OuterSize() const;
    // Places the dialog's outer rectangle at x, y with this size; kept when the window
    // system reports the decoration only once the dialog is shown.
    void MoveWindow(int x, int y, int width, int height);

    // ControlHost: IDOK and IDCANCEL clicks end the dialog; nothing else is handled unless a
    // dialog says so.
    QWidget* CreateControl(const DialogControl&, QWidget*) override { return nullptr; }
    void OnCommand(int id, unsigned code) override;
    void OnHScroll(unsigned, unsigned, CSliderCtrl*) override {}
    bool OnNeedToolTipText(ToolTipRequest&) override { return false; }

    // Esc and the window's close button: the Cancel command.
    void reject() override;

protected:
    virtual void DoDataExchange(CDataExchange*) {}

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool Build();
    void CentreOverOwner();
    QSize Decoration() const;
    void KeepOuterSize();
    int DefaultButtonId() const;

    unsigned templateId_;
    const DialogTemplate* template_ = nullptr;
    ControlForm* controls_ = nullptr;
    QSize outerSize_;  // empty: the client size is the template's
};
