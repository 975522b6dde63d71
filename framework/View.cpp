// The view's link to its document and frame.
#include "framework/View.h"

#include "framework/Document.h"
#include "framework/FrameWnd.h"

CView::~CView() {
    // Pairs with the AddView call in SetDocument, so the document is told before this view is
    // gone.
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
    // Setting the same document again must not remove and re-add the view.
    if (document_ == document) return;
    if (document_) document_->RemoveView(this);
    document_ = document;
    if (document_) document_->AddView(this);
}
