// Starting and closing Gifloom in-process for tests.
#include "tests/gifloom/shell/StartedGifloom.h"

#include <QCoreApplication>
#include <QEvent>

#include "framework/SingleDocTemplate.h"

namespace test {

// Runs the application object in-process: the constructors pass it the command line and call
// InitInstance, and the destructor closes a window still open. Frame, Doc and View look their
// object up afresh on each call and return null once it is gone.
StartedGifloom::StartedGifloom(const std::string& commandLine) {
    AfxWinInit(&app, commandLine);
    started = app.InitInstance();
}

StartedGifloom::StartedGifloom(std::vector<std::string> arguments) {
    AfxWinInit(&app, std::move(arguments));
    started = app.InitInstance();
}

StartedGifloom::~StartedGifloom() {
    if (Frame()) Close();
    DrainEvents();
}

void StartedGifloom::RunUntilStarted() {
    // Gives up silently after 1000 passes, so a caller has to check StartupPending itself.
    for (int i = 0; i < 1000 && View() && View()->StartupPending; ++i)
        QCoreApplication::processEvents();
}

void StartedGifloom::Close() {
    if (CFrameWnd* frame = app.MainWnd()) frame->close();
    DrainEvents();
}

CMainFrame* StartedGifloom::Frame() const {
    return dynamic_cast<CMainFrame*>(app.MainWnd());
}

CGifloomDoc* StartedGifloom::Doc() const {
    return app.DocTemplate() ? dynamic_cast<CGifloomDoc*>(app.DocTemplate()->Document()) : nullptr;
}

CGifloomView* StartedGifloom::View() const {
    return Frame() ? dynamic_cast<CGifloomView*>(Frame()->GetActiveView()) : nullptr;
}

void DrainEvents() {
    QCoreApplication::processEvents();
    // Outside a running event loop processEvents leaves deferred deletions waiting, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace test
