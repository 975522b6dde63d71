// System metrics from the primary screen.
#include "platform/metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// A fixed dialog frame's thickness; window managers draw their own, and the programs only
// use it to leave room for one.
constexpr int kDialogFrame = 3;

}  // namespace

int GetSystemMetrics(int metric) {
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen) return 0;
    switch (metric) {
        case SM_CXSCREEN:
            return screen->geometry().width();
        case SM_CYSCREEN:
            return screen->geometry().height();
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return kDialogFrame;
        case SM_CXMAXIMIZED:
            return screen->availableGeometry().width();
        case SM_CYMAXIMIZED:
            return screen->availableGeometry().height();
        default:
            return 0;
    }
}
