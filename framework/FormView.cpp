// The form view: the form built from its template, inside a scroll area.
#include "framework/FormView.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "framework/exchange_data.h"
#include "framework/resources.h"

bool CFormView::Create(CFrameWnd* frame) {
    CView::Create(frame);
    const DialogTemplate* dialog = FindDialogTemplate(templateId_);
    // On this path controls_ stays null, so UpdateData answers false and GetDlgItem null.
    if (!dialog) return false;
    totalSize_ = DialogSizeInPixels(*dialog);

    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget;
    form_->setFont(DialogFont(*dialog));
    // The scroll area leaves its widget's size alone by default, so this fixed size is what brings
    // up scroll bars in a smaller frame.
    form_->setFixedSize(totalSize_);
    controls_ = new ControlForm(*this, form_, *dialog);
    // The form was made without a parent; from here the scroll area owns it.
    scroller->setWidget(form_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    return true;
}

void CFormView::OnInitialUpdate() {
    UpdateData(false);
}

bool CFormView::UpdateData(bool saveAndValidate) {
    return controls_ && ExchangeData(*controls_, saveAndValidate,
                                     [this](CDataExchange* dx) { DoDataExchange(dx); });
}

void CFormView::EnableToolTips(bool enable) {
    // Before Create the request is dropped, not remembered for later.
    if (controls_) controls_->EnableToolTips(enable);
}
