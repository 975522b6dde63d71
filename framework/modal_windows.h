// Whether a window waits behind a modal one: a dialog, a message box or a progress indicator.
#pragma once

class QWidget;

// True while a modal window other than widget's own window (or one inside it) is open.
// Qt keeps the mouse and keyboard away from such a widget, but assistive technology can
// still press its buttons and change its values.
bool BlockedByModalWindow(const QWidget* widget);
