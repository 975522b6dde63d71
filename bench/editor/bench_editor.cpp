// Benchmark of the editor in the window: the preview of one big photo, and Test over many.
//   bench_editor PHOTO...      (the first photo should be the largest; prints milliseconds)
// Runs the real program in-process on Qt's offscreen platform with its own settings store.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/DragListBox.h"
#include "framework/FrameWnd.h"
#include "framework/SingleDocTemplate.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/shell/GifloomApp.h"

namespace {

// Time until the preview shows its current page at least once, drawn as on screen.
double Showing(CLead& preview, QElapsedTimer& clock) {
    preview.grab();
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_editor PHOTO...\n", stderr);
        return 2;
    }
    const std::string temp = "/tmp/bench-editor-" + std::to_string(::getpid());
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LUMICRATE_REGISTRY_DIR", (temp + "/registry").c_str(), 1);
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);
    CGifloomApp app;
    AfxWinInit(&app, "");
    if (!app.InitInstance()) return 1;
    auto* view = dynamic_cast<CGifloomView*>(app.MainWnd()->GetActiveView());
    view->StartupPending = false;
    view->DeferredStartup();
    CLead& preview = *view->PreviewControl;

    std::vector<double> previews;
    for (int run = 0; run < 5; ++run) {
        view->ImageList->ResetContent();
        view->LastPreviewedIndex = -1;
        view->InsertEntry(argv[1], view->MakeEntryName(argv[1], 0));
        view->ImageList->SetCurSel(0);
        QElapsedTimer clock;
        clock.start();
        view->ShowPreview();
        previews.push_back(Showing(preview, clock));
    }
    for (int i = 2; i < argc; ++i) {
        view->ImageList->SetCurSel(-1);
        view->InsertEntry(argv[i], view->MakeEntryName(argv[i], 0));
    }
    QElapsedTimer clock;
    clock.start();
    view->OnTest();
    const double test = clock.nsecsElapsed() / 1e6;
    // Playing draws each page once at the preview's size; time the whole first round.
    for (int page = 0; page < preview.PageCount(); ++page) {
        preview.SetActivePage(static_cast<short>(page));
        preview.grab();
    }
    const double round = clock.nsecsElapsed() / 1e6;
    std::sort(previews.begin(), previews.end());
    std::printf("preview of %s: median %.1f ms (5 runs)\n", argv[1], previews[2]);
    std::printf(
        "Test over %d photos: %.1f ms to start playing, %.1f ms until every page was "
        "drawn once\n",
        argc - 1, test, round);
    app.CloseAllDocuments();
    return 0;
}
