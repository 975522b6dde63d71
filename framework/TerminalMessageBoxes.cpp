// Message boxes asked and answered on a terminal, for programs run without a display.
#include <cctype>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "framework/MessageBox.h"
#include "platform/ascii_case.h"

namespace {

struct Choice {
    const char* word;  // what the user types, or its first letter
    int answer;
};

std::string Lowered(const std::string& s) {
    return LowerAscii(s);
}

// The buttons of a box in the order shown; the last one is the safe answer at end of input.
std::span<const Choice> ChoicesOf(unsigned type) {
    static const Choice yesNo[] = {{"yes", IDYES}, {"no", IDNO}};
    static const Choice yesNoCancel[] = {{"yes", IDYES}, {"no", IDNO}, {"cancel", IDCANCEL}};
    static const Choice okCancel[] = {{"ok", IDOK}, {"cancel", IDCANCEL}};
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
            return {yesNo, 2};
        case MB_YESNOCANCEL:
            return {yesNoCancel, 3};
        case MB_OKCANCEL:
            return {okCancel, 2};
        default:
            return {};
    }
}

}  // namespace

int TerminalMessageBoxes::Answer(const MessageBoxRequest& request) {
    if (!request.caption.empty()) out_ << request.caption << ": ";
    out_ << request.text << '\n';
    const auto choices = ChoicesOf(request.type);
    if (choices.empty()) return IDOK;  // a notice waits for no one

    std::string prompt = "[";
    for (const Choice& c : choices) {
        if (prompt.size() > 1) prompt += '/';
        prompt += c.word;
    }
    prompt += "] ";
    std::string line;
    while (true) {
        out_ << prompt << std::flush;
        if (!std::getline(in_, line)) {
            out_ << '\n';
            return choices.back().answer;
        }
        const std::string typed = Lowered(line);
        for (const Choice& c : choices) {
            if (typed == c.word || (typed.size() == 1 && typed[0] == c.word[0])) return c.answer;
        }
    }
}
