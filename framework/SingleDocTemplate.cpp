// Making the document, frame and view, and handing a file to the document.
#include "framework/SingleDocTemplate.h"

#include <sstream>

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "framework/resources.h"

CSingleDocTemplate::CSingleDocTemplate(unsigned resourceId, CRuntimeClass<CDocument> documentClass,
                                       CRuntimeClass<CFrameWnd> frameClass,
                                       CRuntimeClass<CView> viewClass)
    : resourceId_(resourceId),
      documentClass_(std::move(documentClass)),
      frameClass_(std::move(frameClass)),
      viewClass_(std::move(viewClass)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    CloseAllDocuments();
}

std::string CSingleDocTemplate::GetDocString(DocStringIndex index) const {
    std::istringstream fields(LoadString(resourceId_));
    std::string field;
    for (int i = 0; std::getline(fields, field, '\n'); ++i) {
        if (i == index) return field;
    }
    return {};
}

bool CSingleDocTemplate::CreateTrio() {
    document_.reset(documentClass_());
    frame_ = frameClass_();
    if (!frame_->LoadFrame(*this, *document_, viewClass_ ? viewClass_() : nullptr)) {
        CloseAllDocuments();
        return false;
    }
    return true;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, bool makeVisible) {
    if (path) return OpenFile(path);
    const bool created = !document_;
    if (created && !CreateTrio()) return nullptr;
    if (!created && !document_->SaveModified()) return nullptr;
    if (!document_->OnNewDocument()) {
        if (created) CloseAllDocuments();
        return nullptr;
    }
    CWinApp* app = AfxGetApp();
    if (created && app && !app->MainWnd()) app->SetMainWnd(frame_);
    frame_->InitialUpdateFrame(makeVisible);
    return document_.get();
}

// A file that is already the document's path name is not opened again.
CDocument* CSingleDocTemplate::OpenFile(const std::string& path) {
    if (!document_) return nullptr;
    if (document_->GetPathName() == path) {
        frame_->SetForegroundWindow();
        return document_.get();
    }
    if (!document_->SaveModified()) return nullptr;
    if (!document_->OnOpenDocument(path)) return nullptr;
    document_->SetPathName(path);
    frame_->InitialUpdateFrame(true);
    return document_.get();
}

// The frame and view go before the document they show; the frame itself is deleted once
// control is back in the event loop, since this may run inside its own close event.
void CSingleDocTemplate::CloseAllDocuments() {
    CFrameWnd* frame = frame_;
    frame_ = nullptr;
    if (frame) {
        if (CWinApp* app = AfxGetApp(); app && app->MainWnd() == frame) app->SetMainWnd(nullptr);
        frame->hide();
        if (CView* view = frame->GetActiveView()) view->SetDocument(nullptr);
        frame->deleteLater();
    }
    document_.reset();
}
