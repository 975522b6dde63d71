// Message boxes: the one facility through which every program asks and notifies.
#pragma once

#include <iosfwd>
#include <string>

class QWidget;

// A box's type combines one button set and one icon, as the programs write them.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONMASK = 0xF0,
};

// The answer: the button that closed the box.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QWidget* owner = nullptr;  // may be null: the box then has no owner window
    std::string text;
    std::string caption;
    unsigned type = MB_OK;
};

// Whatever answers boxes instead of a window: the terminal, or a test's script.
class MessageBoxResponder {
public:
    virtual ~MessageBoxResponder() = default;
    virtual int Answer(const MessageBoxRequest& request) = 0;
};

// Shows a modal box and returns the button chosen. Without a responder set and with a
// QApplication running, the box is a QMessageBox; without either, it asks on the terminal.
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned type);

// Routes every later box to responder (null: back to windows). Returns the one replaced.
MessageBoxResponder* SetMessageBoxResponder(MessageBoxResponder* responder);

// Asks on a terminal: the caption and text, then a prompt for the buttons. End of input
// answers with the box's safe button (No, Cancel), so nothing is done without consent.
class TerminalMessageBoxes : public MessageBoxResponder {
public:
    TerminalMessageBoxes(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
    int Answer(const MessageBoxRequest& request) override;

private:
    std::istream& in_;
    std::ostream& out_;
};
