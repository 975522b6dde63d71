// The idle driver: a zero-interval timer that runs while the hook wants more passes.
#include "framework/IdleDriver.h"

#include <QApplication>
#include <QEvent>

#include "framework/WinApp.h"
#include "framework/command_report.h"

namespace {

// Events that say nothing new happened: timers (a caret blinking, the driver itself) and
// painting, which an idle pass itself may cause.
bool IsIdleEvent(const QEvent* event) {
    switch (event->type()) {
        case QEvent::Timer:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::DeferredDelete:
            return true;
        default:
            return false;
    }
}

}  // namespace

IdleDriver::IdleDriver(CWinApp& app) : app_(app) {
    timer_.setInterval(0);
    timer_.callOnTimeout([this] { Pass(); });
    QCoreApplication::instance()->installEventFilter(this);
    timer_.start();
}

IdleDriver::~IdleDriver() {
    if (QCoreApplication* core = QCoreApplication::instance()) core->removeEventFilter(this);
}

bool IdleDriver::eventFilter(QObject* /*watched*/, QEvent* event) {
    // What a pass does itself (a window fitted, a box shown) is no news from outside.
    if (!inPass_ && !IsIdleEvent(event)) {
        count_ = 0;
        if (!timer_.isActive()) timer_.start();
    }
    return false;
}

void IdleDriver::Pass() {
    if (inPass_) return;
    if (QApplication::activeModalWidget()) {
        timer_.stop();  // the modal window's own events start the driver again when it goes
        return;
    }
    // Whatever was posted meanwhile comes first; it counts as news like any other event.
    QCoreApplication::sendPostedEvents();
    inPass_ = true;
    bool more = false;
    if (!RunHandler([&] { more = app_.OnIdle(count_++); })) more = true;
    inPass_ = false;
    if (!more) timer_.stop();
}
