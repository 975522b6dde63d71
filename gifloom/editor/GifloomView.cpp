// The editor view on form 101.
#include "gifloom/editor/GifloomView.h"

#include "gifloom/document/GifloomDoc.h"
#include "gifloom/resources/resource_ids.h"

CGifloomView::CGifloomView() : CFormView(IDD_GIFLOOM_FORM) {}

CGifloomDoc* CGifloomView::GetDocument() const {
    return static_cast<CGifloomDoc*>(CFormView::GetDocument());
}

void CGifloomView::DeferredStartup() {}

void CGifloomView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    if (!StartupPending) TakeOverHandOffList();
}

// A file dropped later arrives here. The document's path name then stops matching any real
// file, so dropping the same file again is not ignored as already open.
void CGifloomView::TakeOverHandOffList() {
    if (CGifloomDoc* document = GetDocument()) document->SetPathName("DummyString", false);
}
