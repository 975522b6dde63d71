// Scripted file dialogs for tests.
#include "tests/support/ScriptedFileDialogs.h"

namespace test {

// Stands in for the current dialog responder while the object lives, then puts the former one
// back. Nested instances must therefore end in reverse order, or a destroyed one could be
// reinstalled.
ScriptedFileDialogs::ScriptedFileDialogs(std::initializer_list<std::optional<std::string>> answers)
    : script_(answers), previous_(SetFileDialogResponder(this)) {}

ScriptedFileDialogs::~ScriptedFileDialogs() {
    SetFileDialogResponder(previous_);
}

std::optional<std::string> ScriptedFileDialogs::Answer(const FileDialogRequest& request) {
    shown.push_back(request);
    if (script_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(script_.front());
    script_.pop_front();
    return answer;
}

}  // namespace test
