// Message boxes shown as QMessageBox, or handed to the responder that stands in for them.
#include "framework/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <iostream>

namespace {

// Null while no responder is set. It is never deleted here, so whoever sets one must keep it alive
// until it is replaced.
MessageBoxResponder* g_responder = nullptr;

// The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x4 and gives Yes
// and No. A set not listed gets a lone OK.
QMessageBox::StandardButtons ButtonsOf(unsigned type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_YESNOCANCEL:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MB_YESNO:
            return QMessageBox::Yes | QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Qt numbers its buttons differently from the ID values callers compare with; a button not listed
// counts as IDOK.
int AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Cancel:
            return IDCANCEL;
        default:
            return IDOK;
    }
}

int ShowWindow(const MessageBoxRequest& r) {
    QMessageBox box(IconOf(r.type), QString::fromStdString(r.caption),
                    QString::fromStdString(r.text), ButtonsOf(r.type), r.owner);
    // exec() runs its own event loop, so other handlers may run before the answer is back.
    return AnswerOf(box.exec());
}

}  // namespace

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned type) {
    const MessageBoxRequest request{owner, text, caption, type};
    if (g_responder) return g_responder->Answer(request);
    // The cast also yields null when no application object exists, so that case and a plain
    // QCoreApplication both end at the terminal.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return ShowWindow(request);
    TerminalMessageBoxes terminal(std::cin, std::cout);
    return terminal.Answer(request);
}

MessageBoxResponder* SetMessageBoxResponder(MessageBoxResponder* responder) {
    // Handing back the old responder lets a caller put it back afterwards.
    MessageBoxResponder* previous = g_responder;
    g_responder = responder;
    return previous;
}
