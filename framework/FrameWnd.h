// The main frame window: its creation parameters, its one view, dropped files and closing.
#pragma once

#include <QWidget>
#include <climits>
#include <string>

class CDocument;
class CView;
class CSingleDocTemplate;

// Window styles, as the creation parameters carry them.
enum : unsigned long {
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    WS_OVERLAPPEDWINDOW =
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
    FWS_ADDTOTITLE = 0x00008000,  // the title shows the document's name
};
inline constexpr int CW_USEDEFAULT = INT_MIN;

// Creation parameters that PreCreateWindow may change. Sizes are the outer size.
struct CREATESTRUCT {
    unsigned hMenu = 0;  // menu resource id; 0: no menu bar (this framework builds none)
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int cx = CW_USEDEFAULT;
    int cy = CW_USEDEFAULT;
    unsigned long style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    std::string title;
};

class CFrameWnd : public QWidget {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    virtual bool PreCreateWindow(CREATESTRUCT& cs);

    // Creates the window from the template's resources and the view inside it.
    bool LoadFrame(CSingleDocTemplate& docTemplate, CDocument& document, CView* view);
    // Runs the view's initial update, then shows the frame.
    void InitialUpdateFrame(bool makeVisible);
    // Shows the document's name in the title, when the style asks for it.
    void OnUpdateFrameTitle();

    CView* GetActiveView() const { return view_; }
    CDocument* GetActiveDocument() const;
    unsigned long Style() const { return style_; }
    void DragAcceptFiles(bool accept = true) { setAcceptDrops(accept); }
    void SetForegroundWindow();
    // Places the window at x, y with this outer size, its decoration included.
    void MoveWindow(int x, int y, int width, int height);
    // The outer size, its decoration included once the window manager has told it.
    QSize OuterSize() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyStyle(const CREATESTRUCT& cs);
    void KeepOuterSize();

    CView* view_ = nullptr;
    unsigned long style_ = 0;
    std::string title_;
    QSize outerSize_;  // empty: the size is the system's choice
};
