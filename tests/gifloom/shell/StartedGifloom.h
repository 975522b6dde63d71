// Gifloom started in-process through its real application object, for tests.
#pragma once

#include <string>

#include "framework/FrameWnd.h"
#include "gifloom/document/GifloomDoc.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/shell/GifloomApp.h"
#include "gifloom/shell/MainFrame.h"

namespace test {

// Starts the program with the given command-line text, as InitInstance does at start-up;
// closes its window, if still open, when it goes.
class StartedGifloom {
public:
    explicit StartedGifloom(const std::string& commandLine);
    // The same with the program's arguments, as its main function receives them.
    explicit StartedGifloom(std::vector<std::string> arguments);
    ~StartedGifloom();
    StartedGifloom(const StartedGifloom&) = delete;
    StartedGifloom& operator=(const StartedGifloom&) = delete;

    // Handles what is queued, and idle passes, until the deferred start-up has begun.
    void RunUntilStarted();
    // Closes the main window as its close box does, and lets the window go.
    void Close();

    CMainFrame* Frame() const;
    CGifloomDoc* Doc() const;
    CGifloomView* View() const;

    CGifloomApp app;
    bool started = false;
};

// Handles every queued event, deleting the windows scheduled for deletion.
void DrainEvents();

}  // namespace test
