// The form view: a view that shows a dialog template's form, scrolling when it must.
#pragma once

#include <QSize>

#include "framework/View.h"

// Shows the form of a dialog template; it scrolls when the frame is smaller.
class CFormView : public CView {
public:
    explicit CFormView(unsigned templateId) : templateId_(templateId) {}

    bool Create(CFrameWnd* frame) override;
    // The form's full size in pixels.
    QSize GetTotalSize() const { return totalSize_; }
    // The widget that holds the form's controls; null before Create.
    QWidget* Form() const { return form_; }
    unsigned TemplateId() const { return templateId_; }

private:
    unsigned templateId_;
    QWidget* form_ = nullptr;
    QSize totalSize_;
};
