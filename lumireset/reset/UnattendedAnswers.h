// Answers for a run without questions: Yes to go on, the clearing chosen by options.
#pragma once

#include <ostream>

#include "framework/MessageBox.h"

// Stands in for every box: answers Yes to the confirmation, and Yes or No to the two
// clearing questions as chosen; prints a notice on out instead of showing it, and a warning
// on err. Any other question gets No, so nothing unasked-for is done.
class UnattendedAnswers : public MessageBoxResponder {
public:
    UnattendedAnswers(bool clearUserSettings, bool clearCache, std::ostream& out, std::ostream& err)
        : clearUserSettings_(clearUserSettings), clearCache_(clearCache), out_(out), err_(err) {}
    int Answer(const MessageBoxRequest& request) override;

private:
    bool clearUserSettings_;
    bool clearCache_;
    std::ostream& out_;
    std::ostream& err_;
};
