// The single-document template: one document, one frame and one view for the whole run.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CDocument;
class CFrameWnd;
class CView;

// How the template makes an object of a class, given by RuntimeClass<T>().
template <class Base>
using CRuntimeClass = std::function<Base*()>;

template <class T>
auto RuntimeClass() {
    return [] { return new T; };
}

class CSingleDocTemplate {
public:
    // The fields of the template string (resource resourceId), separated by line feeds.
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName,
    };

    CSingleDocTemplate(unsigned resourceId, CRuntimeClass<CDocument> documentClass,
                       CRuntimeClass<CFrameWnd> frameClass, CRuntimeClass<CView> viewClass);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    // Null path: a new document, which makes the document, frame and view the first time.
    // A path: the document takes that file, unless it is already the document's path name;
    // its view then has its initial update. Null when the document was not made or not taken.
    CDocument* OpenDocumentFile(const char* path, bool makeVisible = true);
    void CloseAllDocuments();

    unsigned ResourceId() const { return resourceId_; }
    std::string GetDocString(DocStringIndex index) const;
    CDocument* Document() const { return document_.get(); }
    CFrameWnd* Frame() const { return frame_; }

private:
    bool CreateTrio();
    CDocument* OpenFile(const std::string& path);

    unsigned resourceId_;
    CRuntimeClass<CDocument> documentClass_;
    CRuntimeClass<CFrameWnd> frameClass_;
    CRuntimeClass<CView> viewClass_;
    std::unique_ptr<CDocument> document_;
    CFrameWnd* frame_ = nullptr;  // deletes itself with its view when it is closed
};
