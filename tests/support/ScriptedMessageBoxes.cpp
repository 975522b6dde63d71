// Scripted message boxes for tests.
#include "tests/support/ScriptedMessageBoxes.h"

namespace test {

// Stands in for the current message-box responder and restores the former one at the end, so
// nested instances must end in reverse order.
ScriptedMessageBoxes::ScriptedMessageBoxes(std::initializer_list<int> answers)
    : script_(answers), previous_(SetMessageBoxResponder(this)) {}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxResponder(previous_); }

int ScriptedMessageBoxes::Answer(const MessageBoxRequest& request) {
    shown.push_back(request);
    if (!script_.empty()) {
        const int answer = script_.front();
        script_.pop_front();
        return answer;
    }
    // Masking leaves only the button set: MB_YESNO with an icon flag still gives IDYES.
    const unsigned buttons = request.type & MB_TYPEMASK;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

}  // namespace test
