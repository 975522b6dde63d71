// The document's flag, path name and views.
#include "framework/Document.h"

#include <algorithm>
#include <filesystem>

#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/View.h"
#include "framework/WinApp.h"

CDocument::~CDocument() {
    for (CView* view : views_) view->SetDocument(nullptr);
}

bool CDocument::OnNewDocument() {
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const std::string& /*path*/) {
    SetModifiedFlag(false);
    return true;
}

// Nothing here can be written to a file, so a modified document can only be dropped; the
// user says whether that is fine.
bool CDocument::SaveModified() {
    if (!IsModified()) return true;
    const std::string name = title_.empty() ? "the document" : title_;
    return AfxMessageBox("Close " + name + " without keeping its changes?",
                         MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void CDocument::SetPathName(const std::string& path, bool /*addToMru*/) {
    pathName_ = path;
    title_ = std::filesystem::path(path).filename().string();
    for (CView* view : views_) {
        if (auto* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle();
    }
}

void CDocument::AddView(CView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CDocument::RemoveView(CView* view) {
    std::erase(views_, view);
}
