// The view's link to its document and frame, and the form built from its template.
#include "framework/View.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/resources.h"

CView::~CView() {
    if (document_) document_->RemoveView(this);
}

bool CView::Create(CFrameWnd* frame) {
    frame_ = frame;
    return true;
}

void CView::OnInitialUpdate() {}

bool CView::UpdateData(bool /*saveAndValidate*/) {
    return true;
}

void CView::SetDocument(CDocument* document) {
    if (document_ == document) return;
    if (document_) document_->RemoveView(this);
    document_ = document;
    if (document_) document_->AddView(this);
}

bool CFormView::Create(CFrameWnd* frame) {
    CView::Create(frame);
    const DialogTemplate* dialog = FindDialogTemplate(templateId_);
    if (!dialog) return false;
    totalSize_ = DialogSizeInPixels(*dialog);

    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget;
    form_->setFont(DialogFont(*dialog));
    form_->setFixedSize(totalSize_);
    scroller->setWidget(form_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    return true;
}
