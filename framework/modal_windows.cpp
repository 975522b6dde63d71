// Whether a window waits behind a modal one.
#include "framework/modal_windows.h"

#include <QApplication>
#include <QWidget>

bool BlockedByModalWindow(const QWidget* widget) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !widget) return false;
    const QWidget* window = widget->window();
    return window != modal && !modal->isAncestorOf(window);
}
