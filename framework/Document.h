// The document: what the program holds, its path name and its modified flag.
#pragma once

#include <string>
#include <vector>

class CView;

class CDocument {
public:
    CDocument() = default;
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    // A new, empty document: clears the modified flag.
    virtual bool OnNewDocument();
    // Takes a file as the document. With no file format of its own this only clears the flag.
    virtual bool OnOpenDocument(const std::string& path);
    // Asked before the document is closed or replaced: true lets that go on.
    virtual bool SaveModified();
    virtual bool IsModified() const { return modified_; }
    virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // There is no list of recently used files, so addToMru changes nothing.
    void SetPathName(const std::string& path, bool addToMru = true);
    const std::string& GetPathName() const { return pathName_; }
    const std::string& GetTitle() const { return title_; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return views_; }

private:
    bool modified_ = false;
    std::string pathName_;
    std::string title_;
    std::vector<CView*> views_;
};
