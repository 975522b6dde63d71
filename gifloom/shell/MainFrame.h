// The main frame: a fixed window of 617 x 511 with no menu, and the suite's UI library.
#pragma once

#include "framework/FrameWnd.h"
#include "platform/component/OleDispatchDriver.h"

class CMainFrame : public CFrameWnd {
public:
    // Attaches the UI library object when it is installed, switched on and accepts.
    CMainFrame();
    ~CMainFrame() override;

    bool PreCreateWindow(CREATESTRUCT& cs) override;

    // The UI library object accepted Attach and is held for the frame's lifetime.
    bool UiLibAttached = false;

private:
    COleDispatchDriver uiLib_;
};
