// A file-dialog responder for tests: records every dialog and answers from a script.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "framework/FileDialog.h"

namespace test {

// Installs itself for its lifetime. Answers come from the script in order: a path is
// chosen, nothing cancels; a dialog shown when the script is empty is cancelled.
class ScriptedFileDialogs : public FileDialogResponder {
public:
    explicit ScriptedFileDialogs(std::initializer_list<std::optional<std::string>> answers = {});
    ~ScriptedFileDialogs() override;
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    std::optional<std::string> Answer(const FileDialogRequest& request) override;
    void Script(std::initializer_list<std::optional<std::string>> answers) {
        script_.insert(script_.end(), answers);
    }

    std::vector<FileDialogRequest> shown;

private:
    std::deque<std::optional<std::string>> script_;
    FileDialogResponder* previous_;
};

}  // namespace test
