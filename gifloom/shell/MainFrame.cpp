// The main frame's shape and its connection to the UI library object.
#include "gifloom/shell/MainFrame.h"

#include <unistd.h>

#include "platform/registry/Registry.h"

namespace {

constexpr const char* kUiLibClassId = "{14A55B35-246A-11D3-B1D5-00105A1F4184}";
constexpr DISPID kAttach = 1;

// Off only when the value is there as a 4-byte number and that number is 0.
bool UiLibSwitchedOff() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Veltro Corporation\\Lumicrate\\", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 1;
    DWORD size = sizeof value;
    const LONG result =
        RegQueryValueExA(key, "UseUILib", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && size == sizeof value && value == 0;
}

}  // namespace

CMainFrame::CMainFrame() {
    if (!uiLib_.CreateDispatch(kUiLibClassId)) return;
    if (UiLibSwitchedOff()) {
        uiLib_.ReleaseDispatch();
        return;
    }
    // The process stands for the program's instance, and the thread running the user
    // interface is this one.
    const DispatchArgument args[] = {static_cast<std::int32_t>(getpid()),
                                     static_cast<std::int32_t>(gettid()), std::string("Lumicrate")};
    if (uiLib_.InvokeMethod(kAttach, args) == 0)
        UiLibAttached = true;
    else
        uiLib_.ReleaseDispatch();
}

CMainFrame::~CMainFrame() {
    if (UiLibAttached) uiLib_.ReleaseDispatch();
}

bool CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.hMenu = 0;
    cs.cx = 617;
    cs.cy = 511;
    cs.style = WS_CAPTION | WS_SYSMENU;
    return CFrameWnd::PreCreateWindow(cs);
}
