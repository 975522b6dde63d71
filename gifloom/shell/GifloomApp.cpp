// Start-up of Gifloom: help path, the document template, the new document, and drops.
#include "gifloom/shell/GifloomApp.h"

#include <QCoreApplication>

#include "framework/FrameWnd.h"
#include "framework/SingleDocTemplate.h"
#include "gifloom/document/GifloomDoc.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/resources/gifloom_resources.h"
#include "gifloom/resources/resource_ids.h"
#include "gifloom/resources/version_block.h"
#include "gifloom/shell/MainFrame.h"
#include "gifloom/shell/help_path.h"

CGifloomApp::CGifloomApp() {
    AfxSetResources(GifloomResources());
    QCoreApplication::setOrganizationName(kGifloomVersion.companyName);
    QCoreApplication::setApplicationVersion(kGifloomVersion.fileVersion);
}

// Hosting the imaging control and the components needs no set-up of its own here.
bool CGifloomApp::InitInstance() {
    if (const std::string folder = ReadHelpPath(); !folder.empty())
        SetHelpFilePath(HelpFileIn(folder));

    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RuntimeClass<CGifloomDoc>(),
                                          RuntimeClass<CMainFrame>(),
                                          RuntimeClass<CGifloomView>()));

    // Names on the command line are pictures for the document, never a file to open.
    CCommandLineInfo info;
    ParseCommandLine(info);
    info.m_nShellCommand = CCommandLineInfo::FileNew;
    if (!ProcessShellCommand(info)) return false;

    MainWnd()->DragAcceptFiles(true);
    return true;
}

bool CGifloomApp::OnIdle(long count) {
    const bool more = CWinApp::OnIdle(count);
    if (count == 0) {
        CFrameWnd* frame = MainWnd();
        auto* view = frame ? dynamic_cast<CGifloomView*>(frame->GetActiveView()) : nullptr;
        if (view && view->StartupPending) {
            view->StartupPending = false;
            view->DeferredStartup();
        }
        return true;
    }
    if (count == 1000) return more;
    return true;
}

void CGifloomApp::WinHelp(unsigned long data, unsigned command) {
    CWinApp::WinHelp(data, command);
}
