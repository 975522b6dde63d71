// The frame window over a QWidget: style, outer size, title, drops and closing.
#include "framework/FrameWnd.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

#include "framework/Document.h"
#include "framework/SingleDocTemplate.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "framework/command_report.h"
#include "framework/modal_windows.h"
#include "framework/resources.h"

namespace {

Qt::WindowFlags FlagsOf(unsigned long style) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    if (!(style & WS_THICKFRAME)) flags |= Qt::MSWindowsFixedSizeDialogHint;
    return flags;
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    }
    return files;
}

}  // namespace

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    if (CWinApp* app = AfxGetApp(); app && app->MainWnd() == this) app->SetMainWnd(nullptr);
}

bool CFrameWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) {
    return true;
}

bool CFrameWnd::LoadFrame(CSingleDocTemplate& docTemplate, CDocument& document, CView* view) {
    if (view) view->setParent(this);  // the frame owns the view from here on, made or not
    CREATESTRUCT cs;
    cs.hMenu = docTemplate.ResourceId();
    cs.title = docTemplate.GetDocString(CSingleDocTemplate::windowTitle);
    if (!PreCreateWindow(cs)) return false;
    ApplyStyle(cs);
    setWindowIcon(LoadIcon(docTemplate.ResourceId()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (view) {
        view_ = view;
        view->SetDocument(&document);
        layout->addWidget(view);
        if (!view->Create(this)) return false;
    }
    OnUpdateFrameTitle();
    return true;
}

void CFrameWnd::ApplyStyle(const CREATESTRUCT& cs) {
    style_ = cs.style;
    title_ = cs.title;
    setWindowFlags(FlagsOf(cs.style));
    if (cs.x != CW_USEDEFAULT && cs.y != CW_USEDEFAULT) move(cs.x, cs.y);
    if (cs.cx != CW_USEDEFAULT && cs.cy != CW_USEDEFAULT) {
        outerSize_ = QSize(cs.cx, cs.cy);
        KeepOuterSize();
    }
}

// Qt sizes the client area; the outer size wanted is reached once the window manager has
// told us how thick its decoration is, which is known only after the window is shown.
void CFrameWnd::KeepOuterSize() {
    if (outerSize_.isEmpty()) return;
    const QSize decoration = isVisible() ? frameGeometry().size() - geometry().size() : QSize();
    const QSize client = outerSize_ - decoration;
    if (style_ & WS_THICKFRAME)
        resize(client);
    else
        setFixedSize(client);
}

void CFrameWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    KeepOuterSize();
    QTimer::singleShot(0, this, [this] { KeepOuterSize(); });
}

void CFrameWnd::InitialUpdateFrame(bool makeVisible) {
    if (view_) view_->OnInitialUpdate();
    if (makeVisible) {
        show();
        SetForegroundWindow();
    }
    OnUpdateFrameTitle();
}

void CFrameWnd::OnUpdateFrameTitle() {
    std::string title = title_;
    if (style_ & FWS_ADDTOTITLE) {
        if (CDocument* document = GetActiveDocument(); document && !document->GetTitle().empty())
            title = document->GetTitle() + " - " + title_;
    }
    setWindowTitle(QString::fromStdString(title));
}

CDocument* CFrameWnd::GetActiveDocument() const {
    return view_ ? view_->GetDocument() : nullptr;
}

void CFrameWnd::SetForegroundWindow() {
    raise();
    activateWindow();
}

void CFrameWnd::MoveWindow(int x, int y, int width, int height) {
    move(x, y);
    outerSize_ = QSize(width, height);
    KeepOuterSize();
}

QSize CFrameWnd::OuterSize() const {
    return isVisible() ? frameGeometry().size() : (outerSize_.isEmpty() ? size() : outerSize_);
}

void CFrameWnd::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

// Each file is opened on its own, in the order the desktop lists them, so that the view's
// initial update takes each one over before the next arrives.
void CFrameWnd::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = LocalFiles(event->mimeData());
    if (files.empty() || BlockedByModalWindow(this)) return;
    event->acceptProposedAction();
    SetForegroundWindow();
    CWinApp* app = AfxGetApp();
    if (!app) return;
    for (const std::string& file : files) RunHandler([&] { app->OpenDocumentFile(file); });
}

// The document decides whether the frame may close; the document then goes with it. A
// modal window open in front of the frame is one of its children and lives in a running
// loop of some handler, so the frame stays until it has closed.
void CFrameWnd::closeEvent(QCloseEvent* event) {
    if (BlockedByModalWindow(this)) {
        event->ignore();
        return;
    }
    CDocument* document = GetActiveDocument();
    if (document && !document->SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
    if (CWinApp* app = AfxGetApp()) app->CloseAllDocuments();
}
