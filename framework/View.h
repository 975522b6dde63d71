// The view: the window that shows a document inside the frame.
#pragma once

#include <QWidget>

class CDocument;
class CFrameWnd;

class CView : public QWidget {
public:
    CView() = default;
    ~CView() override;

    // Makes the view's own windows once it sits in its frame; false stops the frame's creation.
    virtual bool Create(CFrameWnd* frame);
    // Called when the document is first attached and each time it takes a new file.
    virtual void OnInitialUpdate();
    // Moves values between the view's controls and its members; true when all were valid.
    virtual bool UpdateData(bool saveAndValidate = true);

    CDocument* GetDocument() const { return document_; }
    void SetDocument(CDocument* document);
    CFrameWnd* GetParentFrame() const { return frame_; }

private:
    CDocument* document_ = nullptr;
    CFrameWnd* frame_ = nullptr;
};
