// The wait cursor, shown for as long as the object lives.
#pragma once

#include <QGuiApplication>

class CWaitCursor {
public:
    CWaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor), shown_ = true;
    }
    ~CWaitCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool shown_ = false;
};
