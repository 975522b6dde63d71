// A message-box responder for tests: records every box and answers from a script.
#pragma once

#include <deque>
#include <vector>

#include "framework/MessageBox.h"

namespace test {

// Installs itself for its lifetime. Answers come from the script in order; a box shown
// when the script is empty gets its first button (OK or Yes).
class ScriptedMessageBoxes : public MessageBoxResponder {
public:
    explicit ScriptedMessageBoxes(std::initializer_list<int> answers = {});
    ~ScriptedMessageBoxes() override;
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    int Answer(const MessageBoxRequest& request) override;
    void Script(std::initializer_list<int> answers) { script_.insert(script_.end(), answers); }

    std::vector<MessageBoxRequest> shown;

private:
    std::deque<int> script_;
    MessageBoxResponder* previous_;
};

}  // namespace test
