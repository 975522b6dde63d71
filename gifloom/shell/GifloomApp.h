// Gifloom's application object: start-up, the idle hook and help.
#pragma once

#include "framework/WinApp.h"

class CGifloomApp : public CWinApp {
public:
    // Made without a name, so the title comes from the string table.
    CGifloomApp();

    bool InitInstance() override;
    // Starts the editor's deferred start-up on the first idle pass after the view exists.
    bool OnIdle(long count) override;
    void WinHelp(unsigned long data, unsigned command = HELP_CONTEXT) override;
};
