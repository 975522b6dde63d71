// The form view: a view that shows a dialog template's form, scrolling when it must.
#pragma once

#include <QSize>

#include "framework/ControlForm.h"
#include "framework/View.h"

class CDataExchange;

// Shows the form of a dialog template with its controls; it scrolls when the frame is
// smaller. The controls report to the view's handlers; data exchange runs through
// DoDataExchange.
class CFormView : public CView, public ControlHost {
public:
    explicit CFormView(unsigned templateId) : templateId_(templateId) {}

    bool Create(CFrameWnd* frame) override;
    // Writes the members into the controls.
    void OnInitialUpdate() override;
    // Runs DoDataExchange; false when a value failed (its message shown, its control
    // focused). Notifications of the controls are not handled meanwhile.
    bool UpdateData(bool saveAndValidate = true) override;

    // The form's full size in pixels.
    QSize GetTotalSize() const { return totalSize_; }
    // The widget that holds the form's controls; null before Create.
    QWidget* Form() const { return form_; }
    unsigned TemplateId() const { return templateId_; }
    // The control with this id; null before Create or when there is none.
    QWidget* GetDlgItem(int id) const { return controls_ ? controls_->GetDlgItem(id) : nullptr; }
    ControlForm* Controls() const { return controls_; }
    void EnableToolTips(bool enable = true);

    // ControlHost: nothing is made specially and nothing handled unless a view says so.
    QWidget* CreateControl(const DialogControl&, QWidget*) override { return nullptr; }
    void OnCommand(int, unsigned) override {}
    void OnHScroll(unsigned, unsigned, CSliderCtrl*) override {}
    bool OnNeedToolTipText(ToolTipRequest&) override { return false; }

protected:
    virtual void DoDataExchange(CDataExchange*) {}

private:
    unsigned templateId_;
    QWidget* form_ = nullptr;
    ControlForm* controls_ = nullptr;
    QSize totalSize_;
};
